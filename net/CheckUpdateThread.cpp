/*
 * Makes one blocking GET on the worker thread and turns the answer into two mutex-guarded
 * properties, which other threads can read while run() is still working. run() writes them through
 * the public setters, so the change signals are emitted from the worker. Until an answer contains
 * a download path, run() leaves both as they were.
 */
#include "CheckUpdateThread.h"

#include "CURLHelper.h"
#include "app/prodinfo.h"
#include "app/settings.h"
#include "platform/host_tools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <unistd.h>

CheckUpdateThread::CheckUpdateThread(QObject *parent)
    : QThread(parent)
{
}

CheckUpdateThread::~CheckUpdateThread()
{
    // A QThread must not be destroyed while it runs; kTotalSeconds limits how long the transfer
    // can hold this up.
    wait();
}

QString CheckUpdateThread::downloadUrl() const
{
    QMutexLocker lock(&m_mutex);
    return m_downloadUrl;
}

bool CheckUpdateThread::requireUpdate() const
{
    QMutexLocker lock(&m_mutex);
    return m_requireUpdate;
}

// The signal goes out after the lock is released: a directly connected slot that calls
// downloadUrl() would otherwise deadlock on the non-recursive mutex.
void CheckUpdateThread::setDownloadUrl(const QString &v)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_downloadUrl == v)
            return;
        m_downloadUrl = v;
    }
    emit downloadUrlChanged();
}

void CheckUpdateThread::setRequireUpdate(bool v)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_requireUpdate == v)
            return;
        m_requireUpdate = v;
    }
    emit requireUpdateChanged();
}

bool CheckUpdateThread::downloadUrlIsWeb() const
{
    const QUrl u(downloadUrl().trimmed(), QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty() &&
           (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"));
}

QByteArray CheckUpdateThread::requestUrl(const QString &base)
{
    return (base + QStringLiteral("check_update.php?pid=%1&ver=%2&q=1")
                       .arg(QLatin1String(prodinfo::PROD_UID))
                       .arg(prodinfo::PROD_VERID))
        .toUtf8();
}

void CheckUpdateThread::run()
{
    // An update check that fails changes nothing and says nothing.
    CURLHelper helper;
    if (!helper.request(requestUrl(settings::updateUrl()), QByteArray(), {}))
        return;
    helper.setConnectTimeout(kConnectSeconds);
    curl_easy_setopt(helper.handle(), CURLOPT_TIMEOUT, long(kTotalSeconds));
    const platform::Result<QByteArray> answer = helper.responseBytes();
    if (!answer)
        return;
    const QString text = QString::fromLatin1(answer.value());
    if (text.contains(QLatin1String("/download/"))) {
        // The address is stored first, so whoever reacts to requireUpdateChanged already finds it.
        setDownloadUrl(text);
        setRequireUpdate(true);
    }
}

void CheckUpdateThread::exitApp()
{
    const QStringList args = QCoreApplication::arguments();
    if (args.isEmpty())
        return;
    platform::runTool(QStringLiteral("killall"), {QFileInfo(args.first()).fileName()});
}

void CheckUpdateThread::exitProcess(int code)
{
    ::_exit(code);
}
