#include "HandleImgUrlsThread.h"
#include "platform/error_qt.h"

#include "app/pathutil.h"
#include "ocr/tesseract_ocr.h"
#include "platform/alloc_tuning.h"
#include "platform/host_tools.h"
#include "platform/private_temp.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The tool's child process, limited before it starts: memory, written file size, CPU time and
// no core files; and it ends with the converter: the kernel kills it when the thread that
// started it goes (also when the converter is killed), so no tool renders on for nobody.
// (setupChildProcess runs in the child between fork and exec.)
class LimitedProcess : public QProcess
{
public:
    LimitedProcess()
        : m_parent(::getpid())
    {
    }

protected:
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The converter may have gone before the line above took effect.
        if (::getppid() != m_parent)
            ::_exit(127);
        auto limit = [](int resource, rlim_t value) {
            struct rlimit rl
            {
                value, value
            };
            ::setrlimit(resource, &rl);
        };
        limit(RLIMIT_AS, rlim_t(HandleImgUrlsThread::kMaxToolMemory));
        limit(RLIMIT_FSIZE, rlim_t(HandleImgUrlsThread::kMaxToolFileSize));
        limit(RLIMIT_CPU, rlim_t(HandleImgUrlsThread::kMaxSeconds));
        limit(RLIMIT_CORE, 0);
    }

private:
    pid_t m_parent;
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
    // Rendered PDF pages are kept with the project, so a reopened project still shows them
    // after the temporary folder has been emptied. Asked here, on the model's thread.
    if (auto *model = qobject_cast<OcrImgModel *>(v))
        m_pagesDir = model->pagesFolder();
    emit imgmodelChanged();
}

QString HandleImgUrlsThread::pdfToolPath()
{
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/mutool");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = platform::findTool(QStringLiteral("mutool"));
    return onPath.isEmpty() ? QStringLiteral("mutool") : onPath;
}

QList<ImgUrlInputItem> HandleImgUrlsThread::pdfInputs(const QString &url) const
{
    const QString local = QUrl(url, QUrl::TolerantMode).toLocalFile();
    const QString pdfUrl = QUrl::fromLocalFile(local).toString();
    auto failed = [&pdfUrl](const QString &why,
                            platform::ErrorCode code = platform::ErrorCode::PdfFailed) {
        ImgUrlInputItem in;
        in.src = pdfUrl;
        in.orgSrc = pdfUrl;
        in.hasErr = true;
        in.errStr = QStringLiteral("pdf2img failed. ") + why;
        in.errCode = code;
        return QList<ImgUrlInputItem>{in};
    };

    const QString base = m_pagesDir.isEmpty() ? platform::privateTempDir() : m_pagesDir;
    if (base.isEmpty())
        return failed(QStringLiteral("No private temporary folder."),
                      platform::ErrorCode::NoPrivateTemp);
    // A folder of this intake's own: the same PDF added again, or by another process at the
    // same time, never touches the pages earlier intakes rendered.
    QByteArray templ = QFile::encodeName(
        base + QLatin1Char('/') +
        QString::fromLatin1(
            QCryptographicHash::hash(local.toUtf8(), QCryptographicHash::Md5).toHex()) +
        QStringLiteral("-XXXXXX"));
    if (::mkdtemp(templ.data()) == nullptr)
        return failed(QStringLiteral("No folder for the rendered pages could be made in %1 (%2).")
                          .arg(base, QString::fromLocal8Bit(std::strerror(errno))),
                      platform::writeErrorCode(errno, platform::ErrorCode::PdfFailed));
    const QString dir = QFile::decodeName(templ);
    const QString pattern =
        dir + QLatin1Char('/') + QFileInfo(local).fileName() + QStringLiteral("-page.png");

    const QString name = QFileInfo(local).fileName();
    const int pageCount = pdfPageCount(local);
    auto report = [this, name, pageCount](int done) {
        auto *self = const_cast<HandleImgUrlsThread *>(this);
        QMetaObject::invokeMethod(
            self,
            [self, name, done, pageCount] { emit self->renderProgress(name, done, pageCount); },
            Qt::QueuedConnection);
    };
    report(0);

    LimitedProcess tool;
    tool.setProgram(pdfToolPath());
    tool.setArguments({QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("PNG"),
                       QStringLiteral("-O"), QStringLiteral("resolution=%1").arg(kRenderDpi),
                       QStringLiteral("-o"), pattern, local});
    tool.setStandardOutputFile(QProcess::nullDevice());
    // Each page's picture is allocated afresh; kept mapped, the tool spends less time in the
    // kernel on page faults.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GLIBC_TUNABLES"),
               QString::fromLatin1(platform::allocatorTunablesFor(
                   env.value(QStringLiteral("GLIBC_TUNABLES")).toLatin1())));
    tool.setProcessEnvironment(env);
    tool.start();
    if (!tool.waitForStarted(10000))
        return failed(tool.errorString());

    // Wait as long as the tool makes progress: each new page resets the stall limit.
    QElapsedTimer total, stall;
    total.start();
    stall.start();
    int pages = 0;
    bool tooMany = false;
    while (!tool.waitForFinished(250)) {
        const int now = countFiles(dir);
        if (now != pages) {
            pages = now;
            stall.restart();
            report(pages);
        }
        // One page more than taken (the last may be half-written): the rest is not rendered.
        if (now > kMaxPages + 1) {
            tooMany = true;
            tool.kill();
            tool.waitForFinished(5000);
            break;
        }
        if (stall.elapsed() > kStallSeconds * 1000 || total.elapsed() > kMaxSeconds * 1000) {
            tool.kill();
            tool.waitForFinished(5000);
            return failed(QStringLiteral("The conversion took too long and was stopped."),
                          platform::ErrorCode::PdfTooLong);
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
    // Errors the tool reported (a damaged or cut-off file): the pages it rendered may be blank
    // or incomplete, so they fail with what the tool said; --retry-failed reads them as they are.
    QStringList toolErrors;
    for (const QByteArray &line : errors.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.startsWith(QLatin1String("error: ")) && !toolErrors.contains(text.mid(7)) &&
            toolErrors.size() < 5)
            toolErrors << text.mid(7);
    }
    QList<ImgUrlInputItem> inputs;
    for (const QFileInfo &fi : files) {
        if (inputs.size() == kMaxPages)
            break;
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
        in.orgSrc = pdfUrl;
        if (!toolErrors.isEmpty()) {
            in.hasErr = true;
            in.errStr =
                QStringLiteral("pdf2img failed. The PDF tool reported errors on this file, so "
                               "the page may be blank or incomplete: %1")
                    .arg(toolErrors.join(QStringLiteral("; ")));
            in.errCode = platform::ErrorCode::PdfDamaged;
        }
        inputs << in;
    }
    if (tooMany || files.size() > kMaxPages)
        return inputs << failed(
                   QStringLiteral("The PDF has more than %1 pages; only the first %1 were taken.")
                       .arg(kMaxPages));
    // A tool that crashed, ran out of its limits or could not read the file is reported, with
    // whatever pages it did render.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || inputs.isEmpty()) {
        QString why = toolErrors.isEmpty()
                          ? QString::fromLocal8Bit(errors.split('\n').last()).trimmed()
                          : toolErrors.join(QStringLiteral("; "));
        if (tool.exitStatus() != QProcess::NormalExit)
            why = QStringLiteral("The PDF tool stopped unexpectedly (it may have run out of "
                                 "memory on a very large page).");
        else if (why.isEmpty())
            why = QStringLiteral("No page could be rendered from this PDF.");
        inputs << failed(why);
    }
    return inputs;
}

QList<ImgUrlInputItem> HandleImgUrlsThread::tiffInputs(const QString &url) const
{
    const QString local = QUrl(url, QUrl::TolerantMode).toLocalFile();
    const QString tiffUrl = QUrl::fromLocalFile(local).toString();
    auto failed = [&tiffUrl](const QString &why, platform::ErrorCode code) {
        ImgUrlInputItem in;
        in.src = tiffUrl;
        in.orgSrc = tiffUrl;
        in.hasErr = true;
        in.errStr = QStringLiteral("tiff split failed. ") + why;
        in.errCode = code;
        return in;
    };
    ImgUrlInputItem whole;
    whole.src = url;
    whole.orgSrc = url;

    // A file the library cannot open, or of one page, is one input as it is: recognition reads
    // it (and reports what is wrong with it).
    std::unique_ptr<TIFF, void (*)(TIFF *)> tif(TIFFOpen(QFile::encodeName(local).constData(), "r"),
                                                [](TIFF *t) {
                                                    if (t)
                                                        TIFFClose(t);
                                                });
    if (!tif)
        return {whole};
    const int count = int(TIFFNumberOfDirectories(tif.get()));
    if (count <= 1)
        return {whole};

    // Kept with the project, like rendered PDF pages.
    const QString base = m_pagesDir.isEmpty() ? platform::privateTempDir() : m_pagesDir;
    QByteArray dirTemplate = QFile::encodeName(base + QStringLiteral("/tiff-XXXXXX"));
    if (base.isEmpty() || !::mkdtemp(dirTemplate.data()))
        return {failed(QStringLiteral("No private temporary folder."),
                       platform::ErrorCode::NoPrivateTemp)};
    const QString dir = QFile::decodeName(dirTemplate);
    const QString stem =
        dir + QLatin1Char('/') + QFileInfo(local).fileName() + QStringLiteral("-page");

    QList<ImgUrlInputItem> inputs;
    const int taken = std::min(count, kMaxPages);
    for (int i = 0; i < taken; ++i) {
        const QString page = QStringLiteral("page %1: ").arg(i + 1);
        uint32_t w = 0, h = 0;
        if (!TIFFSetDirectory(tif.get(), tdir_t(i)) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
            inputs << failed(page + QStringLiteral("cannot be read."),
                             platform::ErrorCode::ImageUnreadable);
            continue;
        }
        const ocr::Problem size =
            ocr::image_size_problem(int(std::min<uint32_t>(w, INT32_MAX)),
                                    int(std::min<uint32_t>(h, INT32_MAX)), ocr::kMinEngineSide);
        if (!size.empty()) {
            inputs << failed(page + QString::fromStdString(size.text), size.code);
            continue;
        }
        uint16_t spp = 1;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
        cv::Mat rgba(int(h), int(w), CV_8UC4);
        if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t *>(rgba.data),
                                       ORIENTATION_TOPLEFT, 0)) {
            inputs << failed(page + QStringLiteral("cannot be decoded."),
                             platform::ErrorCode::ImageUnreadable);
            continue;
        }
        // Packed as R, G, B, A bytes. Grey and black-and-white pages stay one channel.
        cv::Mat out;
        cv::cvtColor(rgba, out, spp >= 3 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGBA2GRAY);
        rgba.release();
        const QString path = stem + QString::number(i + 1) + QStringLiteral(".png");
        std::vector<uchar> png;
        bool encoded = false;
        try {
            encoded = cv::imencode(".png", out, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
        } catch (const cv::Exception &) {
            encoded = false;
        }
        const platform::Result<QString> written =
            encoded ? platform::writeFileSafely(
                          path,
                          QByteArray::fromRawData(reinterpret_cast<const char *>(png.data()),
                                                  int(png.size())),
                          platform::Placement::NoReplace, platform::ErrorCode::WorkCopyNotWritten)
                    : platform::Result<QString>::fail(
                          platform::ErrorCode::WorkCopyNotWritten,
                          QStringLiteral("%1 could not be written: the page could not be encoded.")
                              .arg(path));
        if (!written) {
            inputs << failed(page + QStringLiteral("cannot be written to the temporary folder. ") +
                                 platform::qText(written.error()),
                             written.error().code);
            continue;
        }
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(path).toString();
        in.orgSrc = tiffUrl;
        inputs << in;
    }
    if (count > kMaxPages)
        inputs << failed(QStringLiteral("The TIFF has %1 pages; only the first %2 were taken.")
                             .arg(count)
                             .arg(kMaxPages),
                         platform::ErrorCode::Unknown);
    return inputs;
}

int HandleImgUrlsThread::pdfPageCount(const QString &localPath)
{
    LimitedProcess tool;
    tool.setProgram(pdfToolPath());
    tool.setArguments(
        {QStringLiteral("show"), localPath, QStringLiteral("trailer/Root/Pages/Count")});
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
        // A named pipe, device or socket would make the reader wait for ever (or read without
        // end): refused here, before anything opens it.
        const QString special = platform::qProblem(
            platform::checkRegularFile(QUrl(t, QUrl::TolerantMode).toLocalFile()));
        if (!special.isEmpty()) {
            ImgUrlInputItem in;
            in.src = t;
            in.orgSrc = t;
            in.hasErr = true;
            in.errStr = QStringLiteral("The file cannot be read: %1.").arg(special);
            // A link to no file is a file gone; anything else here is not an ordinary file.
            in.errCode = QFileInfo(QUrl(t, QUrl::TolerantMode).toLocalFile()).isSymLink() &&
                                 !QFileInfo::exists(QUrl(t, QUrl::TolerantMode).toLocalFile())
                             ? platform::ErrorCode::FileGone
                             : platform::ErrorCode::NotAFile;
            inputs << in;
            continue;
        }
        const QString name = fileNameOf(t);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? name.mid(dot + 1) : QString();
        if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
            inputs << pdfInputs(t);
        } else if (suffix.compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 ||
                   suffix.compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0) {
            inputs << tiffInputs(t);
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
