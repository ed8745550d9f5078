#include "HandleImgUrlsThread.h"

#include "app/pathutil.h"
#include "platform/host_tools.h"
#include "platform/private_temp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <sys/resource.h>

namespace {

// The tool's child process, limited before it starts: memory, written file size, CPU time and
// no core files. (setupChildProcess runs in the child between fork and exec.)
class LimitedProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        auto limit = [](int resource, rlim_t value) {
            struct rlimit rl {value, value};
            ::setrlimit(resource, &rl);
        };
        limit(RLIMIT_AS, rlim_t(HandleImgUrlsThread::kMaxToolMemory));
        limit(RLIMIT_FSIZE, rlim_t(HandleImgUrlsThread::kMaxToolFileSize));
        limit(RLIMIT_CPU, rlim_t(HandleImgUrlsThread::kMaxSeconds));
        limit(RLIMIT_CORE, 0);
    }
};

QString fileNameOf(const QString &text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

int pageNumber(const QString &path)
{
    static const QRegularExpression rx(QStringLiteral("(\\d+)\\.png$"));
    const QRegularExpressionMatch m = rx.match(path);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int countFiles(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files).size();
}

} // namespace

HandleImgUrlsThread::HandleImgUrlsThread(QObject *parent)
    : QThread(parent)
{
}

HandleImgUrlsThread::~HandleImgUrlsThread()
{
    wait();
}

QStringList HandleImgUrlsThread::urlTexts(const QVariant &v)
{
    auto text = [](const QVariant &e) {
        return e.userType() == QMetaType::QUrl ? e.toUrl().toString() : e.toString();
    };
    QStringList urls;
    // A file dialog hands over a QList<QUrl>, which QVariant::toList() does not convert.
    if (v.userType() == qMetaTypeId<QList<QUrl>>()) {
        for (const QUrl &u : v.value<QList<QUrl>>())
            urls << u.toString();
    } else if (v.userType() == QMetaType::QUrl || v.userType() == QMetaType::QString) {
        if (!text(v).isEmpty())
            urls << text(v);
    } else if (v.canConvert(qMetaTypeId<QtMetaTypePrivate::QSequentialIterableImpl>())) {
        for (const QVariant &e : v.value<QSequentialIterable>())
            urls << text(e);
    } else {
        // Script arrays (QJSValue) convert through the engine's registered conversion.
        for (const QVariant &e : v.toList())
            urls << text(e);
    }
    urls.removeAll(QString());
    return urls;
}

void HandleImgUrlsThread::setVfileurls(const QVariant &v)
{
    const QStringList urls = urlTexts(v);
    if (m_urls == urls)
        return;
    m_urls = urls;
    m_vfileurls = QVariant(urls);
    emit vfileurlsChanged();
}

void HandleImgUrlsThread::setPageDewarp(bool v)
{
    if (m_pageDewarp == v)
        return;
    m_pageDewarp = v;
    emit pageDewarpChanged();
}

void HandleImgUrlsThread::setDetectTables(bool v)
{
    if (m_detectTables == v)
        return;
    m_detectTables = v;
    emit detectTablesChanged();
}

void HandleImgUrlsThread::setImgmodel(QObject *v)
{
    if (m_imgmodel == v)
        return;
    m_imgmodel = v;
    emit imgmodelChanged();
}

QString HandleImgUrlsThread::pdfToolPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/mutool");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = platform::findTool(QStringLiteral("mutool"));
    return onPath.isEmpty() ? QStringLiteral("mutool") : onPath;
}

QList<ImgUrlInputItem> HandleImgUrlsThread::pdfInputs(const QString &url) const
{
    const QString local = QUrl(url, QUrl::TolerantMode).toLocalFile();
    const QString pdfUrl = QUrl::fromLocalFile(local).toString();
    auto failed = [&pdfUrl](const QString &why) {
        ImgUrlInputItem in;
        in.src = pdfUrl;
        in.orgSrc = pdfUrl;
        in.hasErr = true;
        in.errStr = QStringLiteral("pdf2img failed. ") + why;
        return QList<ImgUrlInputItem>{in};
    };

    const QString base = platform::privateTempDir();
    if (base.isEmpty())
        return failed(QStringLiteral("No private temporary folder."));
    const QString dir = base + QLatin1Char('/')
                        + QString::fromLatin1(
                            QCryptographicHash::hash(local.toUtf8(), QCryptographicHash::Md5).toHex());
    pathutil::rmpath(dir);
    QDir().mkpath(dir);
    const QString pattern = dir + QLatin1Char('/') + QFileInfo(local).fileName()
                            + QStringLiteral("-page.png");

    const QString name = QFileInfo(local).fileName();
    const int pageCount = pdfPageCount(local);
    auto report = [this, name, pageCount](int done) {
        auto *self = const_cast<HandleImgUrlsThread *>(this);
        QMetaObject::invokeMethod(self, [self, name, done, pageCount] {
            emit self->renderProgress(name, done, pageCount);
        }, Qt::QueuedConnection);
    };
    report(0);

    LimitedProcess tool;
    tool.setProgram(pdfToolPath());
    tool.setArguments({QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("PNG"),
                       QStringLiteral("-O"), QStringLiteral("resolution=%1").arg(kRenderDpi),
                       QStringLiteral("-o"), pattern, local});
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start();
    if (!tool.waitForStarted(10000))
        return failed(tool.errorString());

    // Wait as long as the tool makes progress: each new page resets the stall limit.
    QElapsedTimer total, stall;
    total.start();
    stall.start();
    int pages = 0;
    while (!tool.waitForFinished(250)) {
        const int now = countFiles(dir);
        if (now != pages) {
            pages = now;
            stall.restart();
            report(pages);
        }
        if (stall.elapsed() > kStallSeconds * 1000 || total.elapsed() > kMaxSeconds * 1000) {
            tool.kill();
            tool.waitForFinished(5000);
            return failed(QStringLiteral("The conversion took too long and was stopped."));
        }
    }
    const QByteArray errors = tool.readAllStandardError().trimmed();

    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const int na = pageNumber(a.absoluteFilePath()), nb = pageNumber(b.absoluteFilePath());
        if (na != nb)
            return na < nb;
        return a.lastModified() < b.lastModified();
    });
    QList<ImgUrlInputItem> inputs;
    for (const QFileInfo &fi : files) {
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
        in.orgSrc = pdfUrl;
        inputs << in;
    }
    // A tool that crashed, ran out of its limits or could not read the file is reported, with
    // whatever pages it did render.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || inputs.isEmpty()) {
        QString why = QString::fromLocal8Bit(errors.split('\n').last()).trimmed();
        if (tool.exitStatus() != QProcess::NormalExit)
            why = QStringLiteral("The PDF tool stopped unexpectedly (it may have run out of "
                                 "memory on a very large page).");
        else if (why.isEmpty())
            why = QStringLiteral("No page could be rendered from this PDF.");
        inputs << failed(why);
    }
    return inputs;
}

int HandleImgUrlsThread::pdfPageCount(const QString &localPath)
{
    LimitedProcess tool;
    tool.setProgram(pdfToolPath());
    tool.setArguments({QStringLiteral("show"), localPath, QStringLiteral("trailer/Root/Pages/Count")});
    tool.start();
    if (!tool.waitForStarted(10000) || !tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return 0;
    }
    bool ok = false;
    const int n = QString::fromLatin1(tool.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QList<ImgUrlInputItem> HandleImgUrlsThread::makeInputs(const QStringList &urlsIn) const
{
    QStringList urls = urlsIn;
    std::stable_sort(urls.begin(), urls.end(), [](const QString &a, const QString &b) {
        return fileNameOf(a) < fileNameOf(b);
    });
    QList<ImgUrlInputItem> inputs;
    for (const QString &t : urls) {
        const QString name = fileNameOf(t);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? name.mid(dot + 1) : QString();
        if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
            inputs << pdfInputs(t);
        } else {
            ImgUrlInputItem in;
            in.src = t;
            in.orgSrc = t;
            inputs << in;
        }
    }
    for (ImgUrlInputItem &in : inputs) {
        in.pageDewarp = m_pageDewarp;
        in.detectTables = m_detectTables;
    }
    return inputs;
}

void HandleImgUrlsThread::run()
{
    const QList<ImgUrlInputItem> inputs = makeInputs(m_urls);
    if (QObject *model = m_imgmodel.data())
        QMetaObject::invokeMethod(model, "addItems", Qt::QueuedConnection,
                                  Q_ARG(QList<ImgUrlInputItem>, inputs));
}
