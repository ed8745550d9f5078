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
#include <QThreadPool>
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
    if (auto *model = qobject_cast<OcrImgModel *>(v)) {
        m_pagesDir = model->pagesFolder();
        m_workers = model->pool()->maxThreadCount();
    }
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

int HandleImgUrlsThread::renderersFor(int workers, int pages)
{
    const int byWorkers = workers > 0 ? (workers + 3) / 4 : 1;
    return std::max(1, std::min({byWorkers, kMaxRenderers, std::max(1, pages)}));
}

namespace {

// One `mutool draw` process and the pages it renders, in its order. For each page the tool
// creates the page's file, writes "page FILE N" to its standard error, draws and writes the
// picture, ends that line, writes the file's last bytes and closes it; then it loads the next
// page (reporting what is wrong with it) and begins it the same way. So a page is complete once
// the next page of the same process has begun, or the process has ended. An error line belongs
// to the page whose line it interrupts, else to the page begun after it; what comes before the
// first page (the file as a whole, or the first page as the tool loads it) to every page.
struct Renderer
{
    std::unique_ptr<LimitedProcess> tool;
    QVector<int> pages; // page numbers, ascending
    bool open = false;  // the page count is not known: `pages` grows as the tool begins them
    int begun = 0;      // how many of `pages` the tool has begun
    bool ended = false;
    QByteArray pending;    // standard error not yet split into lines
    bool beganAny = false; // a page line has been seen
    QStringList docErrors; // before the first page
    QStringList waiting;   // errors since the last page line, for the page begun next
    QHash<int, QStringList> pageErrors;
};

void noteError(QStringList &errors, const QString &text)
{
    if (!errors.contains(text) && errors.size() < 5)
        errors << text;
}

// A page line "page FILE N", possibly cut short (the rest not written yet) or interrupted by
// the tool's messages: N, and in `rest` what follows it; 0 when `line` is none.
int pageOfLine(const QString &line, QString *rest)
{
    static const QRegularExpression marker(
        QStringLiteral("^page .* (\\d+)((?:error|warning): .*)?$"));
    const QRegularExpressionMatch m = marker.match(line);
    if (!m.hasMatch())
        return 0;
    *rest = m.captured(2);
    return m.captured(1).toInt();
}

void beginPage(Renderer &r, int page)
{
    if (r.open && !r.pages.contains(page))
        r.pages << page;
    const int at = r.pages.indexOf(page, std::max(0, r.begun - 1));
    if (at >= 0)
        r.begun = std::max(r.begun, at + 1);
}

// Takes in what the tool wrote to its standard error since the last call.
void readProgress(Renderer &r)
{
    r.pending += r.tool->readAllStandardError();
    int eol;
    while ((eol = r.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(r.pending.left(eol)).trimmed();
        r.pending.remove(0, eol + 1);
        QString rest;
        if (const int page = pageOfLine(line, &rest); page > 0) {
            beginPage(r, page);
            QStringList &errors = r.pageErrors[page];
            for (const QString &e : qAsConst(r.waiting))
                noteError(errors, e);
            r.waiting.clear();
            if (rest.startsWith(QLatin1String("error: ")))
                noteError(errors, rest.mid(7));
            r.beganAny = true;
            continue;
        }
        if (line.startsWith(QLatin1String("error: ")))
            noteError(r.beganAny ? r.waiting : r.docErrors, line.mid(7));
    }
    // The next page's line, not yet ended, tells that the page before it is complete.
    QString rest;
    if (const int page = pageOfLine(QString::fromLocal8Bit(r.pending).trimmed(), &rest); page > 0)
        beginPage(r, page);
}

// Whether page `index` of the renderer's list is completely written (or will never be).
bool settled(const Renderer &r, int index)
{
    return r.ended || r.begun > index + 1;
}

} // namespace

void HandleImgUrlsThread::pdfInputs(const QString &url, const InputSink &sink) const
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
        return sink(failed(QStringLiteral("No private temporary folder."),
                           platform::ErrorCode::NoPrivateTemp));
    // A folder of this intake's own: the same PDF added again, or by another process at the
    // same time, never touches the pages earlier intakes rendered.
    QByteArray templ = QFile::encodeName(
        base + QLatin1Char('/') +
        QString::fromLatin1(
            QCryptographicHash::hash(local.toUtf8(), QCryptographicHash::Md5).toHex()) +
        QStringLiteral("-XXXXXX"));
    if (::mkdtemp(templ.data()) == nullptr)
        return sink(
            failed(QStringLiteral("No folder for the rendered pages could be made in %1 (%2).")
                       .arg(base, QString::fromLocal8Bit(std::strerror(errno))),
                   platform::writeErrorCode(errno, platform::ErrorCode::PdfFailed)));
    const QString dir = QFile::decodeName(templ);
    const QString name = QFileInfo(local).fileName();
    // The tool writes "r<N>.png" (a name of ours: the PDF's own may hold a '%'); a complete
    // page is renamed to "<PDF name>-page<N>.png" before it is handed on.
    auto drawnPath = [&dir](int page) { return dir + QStringLiteral("/r%1.png").arg(page); };
    auto pagePath = [&dir, &name](int page) {
        return dir + QLatin1Char('/') + name + QStringLiteral("-page%1.png").arg(page);
    };

    const int pageCount = pdfPageCount(local);
    auto report = [this, name, pageCount](int done) {
        auto *self = const_cast<HandleImgUrlsThread *>(this);
        QMetaObject::invokeMethod(
            self,
            [self, name, done, pageCount] { emit self->renderProgress(name, done, pageCount); },
            Qt::QueuedConnection);
    };
    report(0);

    // Every n-th page to each renderer: the pages come out about in order, so the model gets
    // them one after another from the start. A page count the tool cannot tell leaves the whole
    // file to one renderer (which then reports what is wrong with it).
    const int taken = std::min(pageCount, kMaxPages);
    const int n = pageCount > 0 ? (m_renderers > 0 ? std::min(m_renderers, taken)
                                                   : renderersFor(m_workers, taken))
                                : 1;
    std::vector<Renderer> renderers(static_cast<size_t>(n));
    renderers.front().open = pageCount <= 0;
    for (int p = 1; p <= taken; ++p)
        renderers[size_t((p - 1) % n)].pages << p;
    // Each page's picture is allocated afresh; kept mapped, the tool spends less time in the
    // kernel on page faults.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GLIBC_TUNABLES"),
               QString::fromLatin1(platform::allocatorTunablesFor(
                   env.value(QStringLiteral("GLIBC_TUNABLES")).toLatin1())));
    for (Renderer &r : renderers) {
        QStringList list;
        for (int p : qAsConst(r.pages))
            list << QString::number(p);
        r.tool = std::make_unique<LimitedProcess>();
        r.tool->setProgram(pdfToolPath());
        QStringList args{QStringLiteral("draw"),           QStringLiteral("-r"),
                         QString::number(kRenderDpi),      QStringLiteral("-o"),
                         dir + QStringLiteral("/r%d.png"), local};
        if (!list.isEmpty())
            args << list.join(QLatin1Char(','));
        r.tool->setArguments(args);
        r.tool->setStandardOutputFile(QProcess::nullDevice());
        r.tool->setProcessEnvironment(env);
        r.tool->start();
    }
    for (Renderer &r : renderers)
        if (!r.tool->waitForStarted(10000)) {
            const QString why = r.tool->errorString();
            for (Renderer &other : renderers)
                if (other.tool->state() != QProcess::NotRunning) {
                    other.tool->kill();
                    other.tool->waitForFinished(5000);
                }
            return sink(failed(why));
        }

    // The pages handed on so far, and what went wrong.
    int posted = 0;   // pages 1..posted are settled
    int handedOn = 0; // inputs handed on
    int missing = 0;  // pages settled without a file
    bool tooLong = false;
    QElapsedTimer total, stall;
    total.start();
    stall.start();
    for (;;) {
        bool allEnded = true;
        for (Renderer &r : renderers) {
            if (!r.ended) {
                if (r.tool->waitForFinished(std::max(1, 40 / n)) ||
                    r.tool->state() == QProcess::NotRunning)
                    r.ended = true;
                readProgress(r);
                if (r.tool->state() == QProcess::NotRunning)
                    r.ended = true;
            }
            allEnded = allEnded && r.ended;
        }
        // One page more than taken (the last may be half-written): the rest is not rendered.
        if (renderers.front().open && renderers.front().pages.size() > kMaxPages + 1 &&
            !renderers.front().ended) {
            renderers.front().tool->kill();
            renderers.front().tool->waitForFinished(5000);
            renderers.front().ended = true;
            allEnded = true;
        }
        QList<ImgUrlInputItem> ready;
        const int known = pageCount > 0 ? taken : int(renderers.front().pages.size());
        while (posted < std::min(known, kMaxPages)) {
            const int page = posted + 1;
            const Renderer &r = renderers[size_t((page - 1) % n)];
            const int index = (page - 1) / n;
            if (!settled(r, index))
                break;
            ++posted;
            if (!QFileInfo::exists(drawnPath(page)) ||
                !QFile::rename(drawnPath(page), pagePath(page))) {
                ++missing;
                continue;
            }
            ImgUrlInputItem in;
            in.src = QUrl::fromLocalFile(pagePath(page)).toString();
            in.orgSrc = pdfUrl;
            // Errors the tool reported (a damaged or cut-off file): the page may be blank or
            // incomplete, so it fails with what the tool said; --retry-failed reads it as it is.
            const QStringList errors = r.docErrors + r.pageErrors.value(page);
            if (!errors.isEmpty()) {
                in.hasErr = true;
                in.errStr =
                    QStringLiteral("pdf2img failed. The PDF tool reported errors on this file, "
                                   "so the page may be blank or incomplete: %1")
                        .arg(errors.join(QStringLiteral("; ")));
                in.errCode = platform::ErrorCode::PdfDamaged;
            }
            ready << in;
        }
        if (!ready.isEmpty()) {
            stall.restart();
            handedOn += ready.size();
            report(posted);
            sink(ready);
        }
        if (allEnded)
            break;
        if (stall.elapsed() > kStallSeconds * 1000 || total.elapsed() > kMaxSeconds * 1000) {
            for (Renderer &r : renderers) {
                r.tool->kill();
                r.tool->waitForFinished(5000);
            }
            tooLong = true;
            break;
        }
    }
    if (tooLong)
        return sink(failed(QStringLiteral("The conversion took too long and was stopped."),
                           platform::ErrorCode::PdfTooLong));

    const int rendered = pageCount > 0 ? pageCount : int(renderers.front().pages.size());
    if (rendered > kMaxPages)
        return sink(
            failed(QStringLiteral("The PDF has more than %1 pages; only the first %1 were taken.")
                       .arg(kMaxPages)));
    // A tool that crashed, ran out of its limits or could not read the file is reported, with
    // whatever pages it did render.
    QStringList errors;
    bool crashed = false, exitedBadly = false;
    QString lastLine;
    for (Renderer &r : renderers) {
        readProgress(r);
        // A tool ended for too many pages is no failure of the tool.
        const bool cut = r.open && r.pages.size() > kMaxPages;
        crashed = crashed || (!cut && r.tool->exitStatus() != QProcess::NormalExit);
        exitedBadly = exitedBadly || (!cut && r.tool->exitCode() != 0);
        QStringList all = r.docErrors + r.waiting;
        for (const QStringList &e : qAsConst(r.pageErrors))
            all << e;
        for (const QString &e : qAsConst(all))
            if (!errors.contains(e) && errors.size() < 5)
                errors << e;
        if (lastLine.isEmpty())
            lastLine = QString::fromLocal8Bit(r.pending).trimmed();
    }
    if (crashed || exitedBadly || handedOn == 0 || missing > 0) {
        QString why = errors.isEmpty() ? lastLine : errors.join(QStringLiteral("; "));
        if (crashed)
            why = QStringLiteral("The PDF tool stopped unexpectedly (it may have run out of "
                                 "memory on a very large page).");
        else if (why.isEmpty())
            why = QStringLiteral("No page could be rendered from this PDF.");
        if (missing > 0 && handedOn > 0)
            why = QStringLiteral("%1 of %2 pages could not be rendered. %3")
                      .arg(missing)
                      .arg(posted)
                      .arg(why);
        sink(failed(why));
    }
}

void HandleImgUrlsThread::tiffInputs(const QString &url, const InputSink &sink) const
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
        return sink({whole});
    const int count = int(TIFFNumberOfDirectories(tif.get()));
    if (count <= 1)
        return sink({whole});

    // Kept with the project, like rendered PDF pages.
    const QString base = m_pagesDir.isEmpty() ? platform::privateTempDir() : m_pagesDir;
    QByteArray dirTemplate = QFile::encodeName(base + QStringLiteral("/tiff-XXXXXX"));
    if (base.isEmpty() || !::mkdtemp(dirTemplate.data()))
        return sink({failed(QStringLiteral("No private temporary folder."),
                            platform::ErrorCode::NoPrivateTemp)});
    const QString dir = QFile::decodeName(dirTemplate);
    const QString stem =
        dir + QLatin1Char('/') + QFileInfo(local).fileName() + QStringLiteral("-page");

    // Each page goes on as soon as it is written.
    const int taken = std::min(count, kMaxPages);
    for (int i = 0; i < taken; ++i) {
        const QString page = QStringLiteral("page %1: ").arg(i + 1);
        uint32_t w = 0, h = 0;
        if (!TIFFSetDirectory(tif.get(), tdir_t(i)) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
            sink({failed(page + QStringLiteral("cannot be read."),
                         platform::ErrorCode::ImageUnreadable)});
            continue;
        }
        const ocr::Problem size =
            ocr::image_size_problem(int(std::min<uint32_t>(w, INT32_MAX)),
                                    int(std::min<uint32_t>(h, INT32_MAX)), ocr::kMinEngineSide);
        if (!size.empty()) {
            sink({failed(page + QString::fromStdString(size.text), size.code)});
            continue;
        }
        uint16_t spp = 1;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
        cv::Mat rgba(int(h), int(w), CV_8UC4);
        if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t *>(rgba.data),
                                       ORIENTATION_TOPLEFT, 0)) {
            sink({failed(page + QStringLiteral("cannot be decoded."),
                         platform::ErrorCode::ImageUnreadable)});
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
            sink({failed(page + QStringLiteral("cannot be written to the temporary folder. ") +
                             platform::qText(written.error()),
                         written.error().code)});
            continue;
        }
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(path).toString();
        in.orgSrc = tiffUrl;
        sink({in});
    }
    if (count > kMaxPages)
        sink({failed(QStringLiteral("The TIFF has %1 pages; only the first %2 were taken.")
                         .arg(count)
                         .arg(kMaxPages),
                     platform::ErrorCode::Unknown)});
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

QList<ImgUrlInputItem> HandleImgUrlsThread::makeInputs(const QStringList &urls) const
{
    QList<ImgUrlInputItem> inputs;
    makeInputs(urls, [&inputs](const QList<ImgUrlInputItem> &more) { inputs << more; });
    return inputs;
}

void HandleImgUrlsThread::makeInputs(const QStringList &urlsIn, const InputSink &sinkIn) const
{
    // Every input gets the intake's settings; the error of an input stays as it is.
    const InputSink sink = [this, &sinkIn](QList<ImgUrlInputItem> more) {
        for (ImgUrlInputItem &in : more) {
            in.pageDewarp = m_pageDewarp;
            in.detectTables = m_detectTables;
        }
        if (!more.isEmpty())
            sinkIn(more);
    };
    QStringList urls = urlsIn;
    std::stable_sort(urls.begin(), urls.end(), [](const QString &a, const QString &b) {
        return fileNameOf(a) < fileNameOf(b);
    });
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
            sink({in});
            continue;
        }
        const QString name = fileNameOf(t);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? name.mid(dot + 1) : QString();
        if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
            pdfInputs(t, sink);
        } else if (suffix.compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 ||
                   suffix.compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0) {
            tiffInputs(t, sink);
        } else {
            ImgUrlInputItem in;
            in.src = t;
            in.orgSrc = t;
            sink({in});
        }
    }
}

void HandleImgUrlsThread::run()
{
    // Each group reaches the model as soon as it is ready; a model gets one call at least, so
    // an intake of nothing still tells it (it saves its settings).
    bool posted = false;
    const auto post = [this, &posted](const QList<ImgUrlInputItem> &inputs) {
        posted = true;
        if (QObject *model = m_imgmodel.data())
            QMetaObject::invokeMethod(model, "addItems", Qt::QueuedConnection,
                                      Q_ARG(QList<ImgUrlInputItem>, inputs));
    };
    makeInputs(m_urls, post);
    if (!posted)
        post({});
}
