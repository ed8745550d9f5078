#include "DownloadFileThread.h"

#include "CURLHelper.h"
#include "platform/private_temp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <curl/curl.h>

#include <stdexcept>

QString sizeDisplay(qint64 n)
{
    if (n >= 1073741825LL)
        return QStringLiteral("%1 G").arg(n / 1073741824LL);
    if (n >= 1048577LL)
        return QStringLiteral("%1 M").arg(n / 1048576LL);
    if (n >= 1025LL)
        return QStringLiteral("%1 kB").arg(n / 1024LL);
    return QStringLiteral("%1 B").arg(n);
}

namespace {

struct ProgressContext
{
    DownloadFileThread *thread;
    CURL *curl;
};

int downgradeThread_xferinfo(void *p, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *ctx = static_cast<ProgressContext *>(p);
    curl_off_t speed = 0;
    curl_easy_getinfo(ctx->curl, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    const QString status = QStringLiteral("%1/s - %2 of %3")
                               .arg(sizeDisplay(qint64(speed)), sizeDisplay(qint64(now)),
                                    sizeDisplay(qint64(total)));
    const int progress = total > 0 ? int(qint64(now) * 100 / qint64(total)) : 0;
    emit ctx->thread->progressUpdate(progress, status);
    return 0;
}

} // namespace

DownloadFileThread::DownloadFileThread(QObject *parent)
    : QThread(parent)
{
}

DownloadFileThread::~DownloadFileThread()
{
    cancel();
    wait();
}

#define LEXIRO_GUARDED_GET(type, name, member)                                                     \
    type DownloadFileThread::name() const                                                          \
    {                                                                                              \
        QMutexLocker lock(&m_mutex);                                                               \
        return member;                                                                             \
    }
LEXIRO_GUARDED_GET(QString, downloadUrl, m_downloadUrl)
LEXIRO_GUARDED_GET(QString, savePath, m_savePath)
LEXIRO_GUARDED_GET(bool, getHasErr, m_hasErr)
LEXIRO_GUARDED_GET(QString, getLastErr, m_lastErr)
LEXIRO_GUARDED_GET(int, stallSeconds, m_stallSeconds)
#undef LEXIRO_GUARDED_GET

#define LEXIRO_GUARDED_SET(type, name, member, signal)                                             \
    void DownloadFileThread::name(type v)                                                          \
    {                                                                                              \
        {                                                                                          \
            QMutexLocker lock(&m_mutex);                                                           \
            if (member == v)                                                                       \
                return;                                                                            \
            member = v;                                                                            \
        }                                                                                          \
        emit signal();                                                                             \
    }
LEXIRO_GUARDED_SET(const QString &, setDownloadUrl, m_downloadUrl, downloadUrlChanged)
LEXIRO_GUARDED_SET(const QString &, setSavePath, m_savePath, savePathChanged)
LEXIRO_GUARDED_SET(bool, setHasErr, m_hasErr, hasErrChanged)
LEXIRO_GUARDED_SET(const QString &, setLastErr, m_lastErr, lastErrChanged)
LEXIRO_GUARDED_SET(int, setStallSeconds, m_stallSeconds, stallSecondsChanged)
#undef LEXIRO_GUARDED_SET

void DownloadFileThread::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    if (m_helper)
        m_helper->stop();
}

QString DownloadFileThread::workPath(const QString &url)
{
    return platform::privateTempPath(QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex()));
}

void DownloadFileThread::fail(const QString &text)
{
    setHasErr(true);
    setLastErr(text);
}

void DownloadFileThread::run()
{
    const QString url = downloadUrl();
    const QString dest = savePath();
    const QString work = workPath(url);
    QFile file(work);
    if (work.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("create file failed. %1")
                 .arg(work.isEmpty() ? QStringLiteral("no private temporary folder")
                                     : file.errorString()));
        return;
    }

    CURLHelper helper;
    try {
        if (!helper.request(url.toUtf8(), QByteArray(), {}))
            throw std::runtime_error("CURL: cannot create a transfer");
        {
            // Registered after request(), which clears the stop flag of a fresh transfer; a
            // cancel that came earlier is applied here.
            QMutexLocker lock(&m_mutex);
            m_helper = &helper;
            if (m_cancelled)
                helper.stop();
        }
        ProgressContext ctx{this, helper.handle()};
        curl_easy_setopt(helper.handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(helper.handle(), CURLOPT_XFERINFOFUNCTION, downgradeThread_xferinfo);
        curl_easy_setopt(helper.handle(), CURLOPT_XFERINFODATA, &ctx);
        curl_easy_setopt(helper.handle(), CURLOPT_FAILONERROR, 1L);
        // A transfer that stalls fails instead of waiting for ever.
        curl_easy_setopt(helper.handle(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(helper.handle(), CURLOPT_LOW_SPEED_TIME, long(stallSeconds()));
        helper.responseThrow(file);
        file.close();

        const QByteArray header = helper.responseHeaders.value("X-MD5SUM");
        const QString expected = QString::fromLatin1(header.left(header.indexOf('\0') >= 0 ? header.indexOf('\0') : header.size()));
        if (!expected.isEmpty()) {
            QFile check(work);
            if (!check.open(QIODevice::ReadOnly))
                throw std::runtime_error("invalid md5sum.");
            const QString actual = QString::fromLatin1(
                QCryptographicHash::hash(check.readAll(), QCryptographicHash::Md5).toHex());
            if (actual.compare(expected, Qt::CaseInsensitive) != 0)
                throw std::runtime_error("invalid md5sum.");
        }
    } catch (const std::exception &e) {
        {
            QMutexLocker lock(&m_mutex);
            m_helper = nullptr;
        }
        fail(QStringLiteral("error: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_helper = nullptr;
    }

    // Put the checked file in place: never over an existing file, never half-written.
    if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()) {
        fail(QStringLiteral("copy file failed. %1").arg(QStringLiteral("Destination file exists")));
        return;
    }
    QFile src(work);
    QSaveFile out(dest);
    if (!src.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("copy file failed. %1")
                 .arg(src.isOpen() ? out.errorString() : src.errorString()));
        return;
    }
    while (!src.atEnd()) {
        const QByteArray block = src.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size()) {
            out.cancelWriting();
            fail(QStringLiteral("copy file failed. %1").arg(out.errorString()));
            return;
        }
    }
    if (!out.commit()) {
        fail(QStringLiteral("copy file failed. %1").arg(out.errorString()));
        return;
    }
    src.close();
    QFile::remove(work);
}
