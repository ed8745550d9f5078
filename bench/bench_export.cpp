// Export speed: 500 pages of about 300 words each (one page in five with a 4 x 5 table) to
// every format, merged into one file; prints the seconds per format and the file sizes.
// Then, when ocrmypdf is installed, the searchable PDF side by side with `ocrmypdf
// --output-type pdf` on the same pages in the same run: eight drawn A4 scans (bilevel PNG and
// grey JPEG) and a born-digital PDF (a page of vector text and a picture page); file size,
// pdftotext's character error rate against the recognised text, the time of the PDF step,
// and the ratios; then the same scans as PDF/A against `ocrmypdf --output-type pdfa`.
//
// bench_export --scanned [PAGES] [--cores LIST] [--rounds N]: a scanned PDF of PAGES (100) drawn
// A4 pages made searchable by lexiro-cli and by `ocrmypdf --jobs C` on the same cores (see
// runScanned).
//
// bench_export --real DIR [--cli PATH] [NAME...]: real pictures with their transcriptions (a
// receipt's NNN.csv boxes, or NAME.txt beside a picture), each converted to a searchable PDF by
// lexiro-cli (recognised, turned and straightened as a person's run does; PATH picks another
// build's lexiro-cli, to compare before and after a change) and by `ocrmypdf --output-type pdf`,
// side by side: file size against the picture's, and pdftotext's word recall against the
// transcription (words as multisets, case folded).

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "document/page_results.h"
#include "export/ExportThread.h"
#include "export/PdfExportHandler.h"
#include "export/export_formats.h"
#include "export/page_image.h"
#include "model/OcrImgModel.h"
#include "model/page_run.h"
#include "ocr/image_input.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

TesseractResultSet makePage(int n)
{
    TesseractResultSet set;
    auto block = std::make_unique<TesseractBlockResult>();
    const QStringList lines = pagegen::prose(300, 70, unsigned(n));
    int y = 0;
    for (const QString &line : lines) {
        int x = 0;
        for (const QString &w : line.split(' ')) {
            TesseractWord word;
            word.text = w.toStdString();
            word.left = x;
            word.top = y;
            word.right = x + 12 * w.size();
            word.bottom = y + 30;
            word.conf = (x / 7 + y) % 17 == 0 ? 70.0f : 95.0f;
            block->words.push_back(word);
            x = word.right + 12;
        }
        y += 45;
    }
    set.add(std::move(block));
    if (n % 5 == 0) {
        auto t = std::make_unique<TesseractTableResult>();
        t->colXs = {0, 300, 600, 900, 1200, 1500};
        t->rowYs = {0, 50, 100, 150, 200};
        for (int r = 0; r < 4; ++r) {
            std::vector<TesseractTableTd> row;
            for (int c = 0; c < 5; ++c) {
                TesseractTableTd td;
                td.width = 300;
                TesseractWord w;
                w.text = "cell" + std::to_string(r * 5 + c);
                w.right = 60;
                w.bottom = 30;
                w.conf = 99;
                td.block.words.push_back(w);
                row.push_back(td);
            }
            t->rows.push_back(row);
        }
        set.add(std::move(t));
    }
    return set;
}

// The pages of the bench: `pages` items over `images` (cycled), with ~300 words each and a table
// on every fifth page, or (withText false) the same page images without any text.
void fill(OcrImgModel &model, int pages, const QStringList &images, bool withText)
{
    QList<ImgUrlInputItem> inputs;
    for (int i = 0; i < pages; ++i) {
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(images.at(i % images.size())).toString();
        in.orgSrc = in.src;
        in.hasErr = true; // no recognition: the pages are filled below
        in.errStr = QStringLiteral("bench");
        inputs << in;
    }
    model.addItems(inputs);
    for (int i = 0; i < pages; ++i) {
        OcrImgItem *item = model.item(i);
        if (withText) {
            // As a recognition run hands it over, with the size of the recognised image.
            RunResult outcome;
            outcome.reached = RunStage::Recognised;
            outcome.results = std::make_shared<const TesseractResultSet>(makePage(i));
            outcome.recognisedSize = QImageReader(images.at(i % images.size())).size();
            const PageAfterRun after = pageAfterRun(item->record(), false, outcome);
            item->applyRun(after.record, after.document);
        } else {
            item->setState(doc::PageState::Done);
            item->setDocument(std::make_shared<const doc::PageDocument>());
        }
    }
}

// Processor time of the whole process (all threads), seconds: on a shared machine the wall
// clock also counts other people's work.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result
{
    double seconds = 0;
    double cpu = 0;
    qint64 bytes = 0;
    QString error;
};

Result exportOnce(OcrImgModel &model, const char *format, const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ExportThread t;
    t.setPages(model.exportPages());
    t.setTypeInfo(QString::fromLatin1(format));
    t.setMergeAll(true);
    t.setSaveUrl(QUrl::fromLocalFile(out).toString());
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuSeconds();
    t.start();
    t.wait();
    Result r;
    r.seconds = timer.elapsed() / 1000.0;
    r.cpu = cpuSeconds() - cpu0;
    for (const QFileInfo &fi : QDir(out).entryInfoList(QDir::Files))
        r.bytes += fi.size();
    if (t.hasErr())
        r.error = t.getLastErr();
    return r;
}

// ---- side by side with ocrmypdf ----

struct Tool
{
    int code = -1;
    double seconds = 0;
    QByteArray out, err;
};

// Runs a program, timed by the wall clock (its processor time is not ours to measure).
Tool runTool(const QString &program, const QStringList &args,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    Tool t;
    if (!p.waitForFinished(1800000))
        p.kill();
    t.seconds = timer.elapsed() / 1000.0;
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = p.readAllStandardOutput();
    t.err = p.readAllStandardError();
    return t;
}

// pdftotext's character error rate (percent) over `pages` pages of `pdf` against `texts`
// (one per page).
double textErrorRate(const QString &pdf, const QStringList &texts)
{
    double sum = 0;
    for (int i = 0; i < texts.size(); ++i) {
        const Tool t = runTool(QStringLiteral("pdftotext"),
                               {QStringLiteral("-f"), QString::number(i + 1), QStringLiteral("-l"),
                                QString::number(i + 1), pdf, QStringLiteral("-")});
        sum += pagegen::charErrorRate(texts.at(i), QString::fromUtf8(t.out));
    }
    return texts.isEmpty() ? 0 : sum / texts.size();
}

// The recognition's results for a page whose words are known: the drawn words, in the page
// picture's pixels (recognised size = picture size).
ExportPage knownPage(const QString &picture, const QString &orgSrc,
                     const QVector<pagegen::DrawnWord> &words, double k)
{
    ExportPage page;
    page.record.src = QUrl::fromLocalFile(picture).toString();
    page.record.orgSrc = QUrl::fromLocalFile(orgSrc).toString();
    page.record.state = doc::PageState::Done;
    page.record.options.mainlang = QStringLiteral("eng");
    const QSize size = QImageReader(picture).size();
    auto block = std::make_unique<TesseractBlockResult>();
    for (const pagegen::DrawnWord &w : words) {
        TesseractWord tw;
        tw.text = w.text.toStdString();
        tw.left = int(w.box.left() * k);
        tw.top = int(w.box.top() * k);
        tw.right = int((w.box.right() + 1) * k);
        tw.bottom = int((w.box.bottom() + 1) * k);
        tw.conf = 95;
        block->words.push_back(tw);
    }
    TesseractResultSet set;
    set.add(std::move(block));
    page.document = std::make_shared<const doc::PageDocument>(
        doc::fromResults(set, {size.width(), size.height()}));
    return page;
}

struct Side
{
    double seconds = 0;
    qint64 bytes = 0;
    double cer = 0;
    QString error;
};

Side ours(const ExportPages &pages, const QString &out, const QStringList &texts, bool pdfA = false)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ExportThread t;
    t.setPages(pages);
    t.setTypeInfo(QStringLiteral("pdf"));
    t.setPdfA(pdfA);
    t.setMergeAll(true);
    t.setSaveUrl(QUrl::fromLocalFile(out).toString());
    QElapsedTimer timer;
    timer.start();
    t.start();
    t.wait();
    Side s;
    s.seconds = timer.elapsed() / 1000.0;
    if (t.hasErr() || t.writtenFiles().isEmpty()) {
        s.error = t.getLastErr();
        return s;
    }
    s.bytes = QFileInfo(t.writtenFiles().first()).size();
    s.cer = textErrorRate(t.writtenFiles().first(), texts);
    return s;
}

// ocrmypdf on `input` (one thread, the engine on one thread, as our export's one thread);
// `ocrSeconds` is what the engine alone takes on the same pages, subtracted to give the time
// of its PDF step.
Side peer(const QString &input, const QString &output, const QStringList &texts,
          const QStringList &extra, double ocrSeconds,
          const QString &outputType = QStringLiteral("pdf"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    QFile::remove(output);
    const Tool t =
        runTool(QStringLiteral("ocrmypdf"),
                QStringList{QStringLiteral("--output-type"), outputType, QStringLiteral("--jobs"),
                            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("eng"),
                            QStringLiteral("-q")} +
                    extra + QStringList{input, output},
                env);
    Side s;
    s.seconds = std::max(0.0, t.seconds - ocrSeconds);
    if (t.code != 0) {
        s.error = QString::fromUtf8(t.err).trimmed().section(QLatin1Char('\n'), -1);
        return s;
    }
    s.bytes = QFileInfo(output).size();
    s.cer = textErrorRate(output, texts);
    return s;
}

void printSides(const char *what, const Side &a, const Side &b, double peerTotal)
{
    std::printf("\n%s\n", what);
    std::printf("%-10s %10s %14s %16s\n", "", "size KB", "text errors %", "PDF step s");
    std::printf("%-10s %10.1f %14.2f %16.2f%s\n", "lexiro", a.bytes / 1024.0, a.cer, a.seconds,
                a.error.isEmpty() ? "" : qPrintable(QStringLiteral("  error: ") + a.error));
    std::printf("%-10s %10.1f %14.2f %16.2f%s\n", "ocrmypdf", b.bytes / 1024.0, b.cer, b.seconds,
                b.error.isEmpty()
                    ? qPrintable(QStringLiteral("  (whole run %1 s)").arg(peerTotal, 0, 'f', 2))
                    : qPrintable(QStringLiteral("  error: ") + b.error));
    if (a.error.isEmpty() && b.error.isEmpty())
        std::printf("ratios lexiro / ocrmypdf: size %.3f, time %.3f; text errors %+.2f points\n",
                    double(a.bytes) / std::max<qint64>(1, b.bytes),
                    a.seconds / std::max(0.001, b.seconds), a.cer - b.cer);
    std::fflush(stdout);
}

void sideBySide(const QString &work)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty()) {
        std::printf(
            "\nocrmypdf is not installed: no side-by-side figures (apt-get install ocrmypdf)\n");
        return;
    }
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QProcessEnvironment oneThread = QProcessEnvironment::systemEnvironment();
    oneThread.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));

    // 1. Scans: eight A4 pages at 300 dpi, bilevel PNG and grey JPEG in turns.
    ExportPages pages;
    QStringList texts, files;
    double ocr = 0;
    for (int k = 0; k < 8; ++k) {
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(11, 300, unsigned(100 + k));
        const bool bilevel = k % 2 == 0;
        QImage img = bilevel ? drawn.image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                             : drawn.image.convertToFormat(QImage::Format_Grayscale8);
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        const QString path =
            work + QStringLiteral("/scan%1.%2").arg(k).arg(bilevel ? "png" : "jpg");
        img.save(path, bilevel ? "PNG" : "JPG", 85);
        pages << knownPage(path, path, drawn.words, 1.0);
        texts << drawn.text;
        files << path;
        ocr += runTool(QStringLiteral("tesseract"),
                       {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng")},
                       oneThread)
                   .seconds;
    }
    // The peer takes a PDF of the pictures as they are (img2pdf wraps them without change).
    const QString wrapped = work + QStringLiteral("/scans.pdf");
    const Tool wrap = runTool(QStringLiteral("/usr/bin/python3"),
                              QStringList{QStringLiteral("-m"), QStringLiteral("img2pdf"),
                                          QStringLiteral("-o"), wrapped} +
                                  files);
    const Side a = ours(pages, work + QStringLiteral("/ours"), texts);
    Side b;
    double peerTotal = 0;
    if (wrap.code != 0) {
        b.error = QStringLiteral("img2pdf failed: ") + QString::fromUtf8(wrap.err).trimmed();
    } else {
        b = peer(wrapped, work + QStringLiteral("/peer.pdf"), texts, {}, ocr);
        peerTotal = b.seconds + ocr;
    }
    std::printf(
        "\nSide by side, the same 8 scanned A4 pages (4 bilevel PNG, 4 grey JPEG, 300 dpi); "
        "the engine alone takes %.2f s on them (one thread), which is taken off ocrmypdf's time\n",
        ocr);
    printSides("scans:", a, b, peerTotal);

    // The same scans as PDF/A-2b, against the peer's PDF/A (which it makes with Ghostscript);
    // each file is then checked by qpdf and, for the PDF/A identification, by its XMP.
    const Side aa = ours(pages, work + QStringLiteral("/oursA"), texts, true);
    Side ba;
    if (wrap.code != 0)
        ba.error = b.error;
    else
        ba = peer(wrapped, work + QStringLiteral("/peerA.pdf"), texts, {}, ocr,
                  QStringLiteral("pdfa"));
    std::printf("\nThe same scans as PDF/A (ours --pdfa, ocrmypdf --output-type pdfa)\n");
    printSides("scans, PDF/A:", aa, ba, ba.seconds + ocr);
    const QString oursA = QDir(work + QStringLiteral("/oursA"))
                              .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files)
                              .value(0)
                              .absoluteFilePath();
    for (const QString &f : {oursA, work + QStringLiteral("/peerA.pdf")}) {
        if (f.isEmpty() || !QFileInfo::exists(f))
            continue;
        const Tool check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), f});
        const Tool meta = runTool(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import pikepdf,sys\n"
                 "with pikepdf.open(sys.argv[1]) as p:\n"
                 "  m=p.open_metadata()\n"
                 "  print(m.get('pdfaid:part','-')+(m.get('pdfaid:conformance','') or ''))"),
             f});
        std::printf("  %s: qpdf --check %s; PDF/A part %s\n", f == oursA ? "lexiro  " : "ocrmypdf",
                    check.code == 0 ? "clean" : "reports problems",
                    meta.code == 0 ? meta.out.trimmed().constData() : "unknown");
    }

    // 2. A born-digital PDF: a page of vector text and a page holding a picture.
    const QString source = work + QStringLiteral("/digital.pdf");
    const QStringList prose = pagegen::prose(250, 70, 7);
    const pagegen::DrawnPage picture = pagegen::drawProsePage(12, 150, 8);
    pagegen::writeVectorAndPicturePdf(source, prose, picture.image);
    // Rendered as the intake renders it.
    runTool(QStringLiteral("mutool"),
            {QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("PNG"),
             QStringLiteral("-O"), QStringLiteral("resolution=150"), QStringLiteral("-o"),
             work + QStringLiteral("/digital.pdf-page.png"), source});
    const QString page1 = work + QStringLiteral("/digital.pdf-page1.png");
    const QString page2 = work + QStringLiteral("/digital.pdf-page2.png");
    const double k = double(QImageReader(page2).size().width()) / picture.image.width();
    ExportPages digital{knownPage(page1, source, {}, 1.0),
                        knownPage(page2, source, picture.words, k)};
    // The vector page's text is its own; the picture page's is what was drawn.
    const QStringList digitalTexts{prose.join(QLatin1Char('\n')), picture.text};
    double ocr2 = runTool(QStringLiteral("tesseract"),
                          {page2, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng")},
                          oneThread)
                      .seconds;
    const Side c = ours(digital, work + QStringLiteral("/ours2"), digitalTexts);
    // The peer keeps pages with text as they are with --skip-text (without it, it refuses the
    // file).
    const Side d = peer(source, work + QStringLiteral("/peer2.pdf"), digitalTexts,
                        {QStringLiteral("--skip-text")}, ocr2);
    std::printf(
        "\nSide by side, a born-digital PDF of %.1f KB: a page of vector text and a picture page "
        "(ocrmypdf with --skip-text; the engine alone takes %.2f s on the picture page)\n",
        QFileInfo(source).size() / 1024.0, ocr2);
    printSides("born-digital PDF:", c, d, d.seconds + ocr2);
    QDir(work).removeRecursively();
}

int runReal(const QString &dir, const QString &cli, const QStringList &only)
{
    const QVector<pagegen::RealPicture> pictures = pagegen::realPictures(dir, only);
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "no pictures with a transcription (NAME.csv or NAME.txt) in %s\n",
                     qPrintable(dir));
        return 2;
    }
    const bool peerThere = !QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty();
    const QString work = platform::privateTempDir() + QStringLiteral("/bench_export_real");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    std::printf("%d pictures of %s; ours: %s; peer: %s\n", int(pictures.size()), qPrintable(dir),
                qPrintable(cli),
                peerThere ? "ocrmypdf --output-type pdf" : "ocrmypdf is not installed");
    std::printf("%-10s %9s %9s %9s %7s %7s %9s %9s %9s\n", "picture", "source KB", "ours KB",
                "peer KB", "ours/src", "o/peer", "recall o", "recall p", "run o/p s");
    qint64 sumSource = 0, sumOurs = 0, sumPeer = 0;
    pagegen::WordMatch pooledOurs, pooledPeer;
    int within = 0, compared = 0;
    for (const pagegen::RealPicture &pic : pictures) {
        QDir(work).removeRecursively();
        QDir().mkpath(work + QStringLiteral("/ours"));
        const Tool o =
            runTool(cli,
                    {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("pdf"),
                     QStringLiteral("--lang"), QStringLiteral("eng"), QStringLiteral("--out"),
                     work + QStringLiteral("/ours"), pic.path},
                    env);
        const QFileInfoList made = QDir(work + QStringLiteral("/ours"))
                                       .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
        const QString oursPdf = made.isEmpty() ? QString() : made.first().absoluteFilePath();
        if (o.code != 0 || oursPdf.isEmpty())
            std::printf("  our error: %s\n", qPrintable(QString::fromUtf8(o.err).trimmed()));
        const QString peerPdf = work + QStringLiteral("/peer.pdf");
        Tool p;
        if (peerThere) {
            QStringList args{QStringLiteral("--output-type"),
                             QStringLiteral("pdf"),
                             QStringLiteral("--jobs"),
                             QStringLiteral("1"),
                             QStringLiteral("-l"),
                             QStringLiteral("eng"),
                             QStringLiteral("-q")};
            // The peer told the resolution ours takes: what the picture states, or where it states
            // none (or a screen's), that of a scan. Unasked, it refuses pictures of 96 dpi or none.
            const int ppi = ocr::image_file_ppi(QFile::encodeName(pic.path).constData());
            args << QStringLiteral("--image-dpi")
                 << QString::number(ppi > 72 ? ppi : exportutil::kAssumedPpi);
            p = runTool(QStringLiteral("ocrmypdf"), args + QStringList{pic.path, peerPdf}, env);
            if (p.code != 0)
                std::printf(
                    "  peer error: %s\n",
                    qPrintable(QString::fromUtf8(p.err).trimmed().section(QLatin1Char('\n'), -1)));
        }
        auto text = [](const QString &pdf) {
            return pdf.isEmpty() || !QFileInfo::exists(pdf)
                       ? QString()
                       : QString::fromUtf8(
                             runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
        };
        const pagegen::WordMatch mo = pagegen::wordMatch(pic.reference, text(oursPdf), true);
        const pagegen::WordMatch mp = pagegen::wordMatch(pic.reference, text(peerPdf), true);
        for (auto pair : {std::make_pair(&pooledOurs, &mo), std::make_pair(&pooledPeer, &mp)}) {
            pair.first->referenceWords += pair.second->referenceWords;
            pair.first->recognisedWords += pair.second->recognisedWords;
            pair.first->common += pair.second->common;
        }
        const qint64 source = QFileInfo(pic.path).size();
        const qint64 ours = oursPdf.isEmpty() ? 0 : QFileInfo(oursPdf).size();
        const qint64 peer = QFileInfo(peerPdf).size();
        sumSource += source;
        sumOurs += ours;
        sumPeer += peer;
        if (ours > 0 && peer > 0) {
            ++compared;
            within += ours <= peer * 6 / 5 ? 1 : 0;
        }
        const QString ratio = peer > 0 && ours > 0 ? QString::number(double(ours) / peer, 'f', 3)
                                                   : QStringLiteral("-");
        std::printf("%-10s %9.1f %9.1f %9.1f %7.3f %7s %9.3f %9.3f %4.1f/%4.1f\n",
                    qPrintable(pic.name), source / 1024.0, ours / 1024.0, peer / 1024.0,
                    double(ours) / std::max<qint64>(1, source), qPrintable(ratio), mo.recall(),
                    mp.recall(), o.seconds, p.seconds);
        std::fflush(stdout);
    }
    std::printf("all: source %.1f KB, ours %.1f KB, peer %.1f KB; ours / peer %.3f; ours within "
                "1.2 x the peer on %d of %d; "
                "pooled recall ours %.3f, peer %.3f (%d words)\n",
                sumSource / 1024.0, sumOurs / 1024.0, sumPeer / 1024.0,
                double(sumOurs) / std::max<qint64>(1, sumPeer), within, compared,
                pooledOurs.recall(), pooledPeer.recall(), pooledOurs.referenceWords);
    QDir(work).removeRecursively();
    return 0;
}

} // namespace

// ---- a long scanned PDF made searchable, against ocrmypdf --jobs N ----

// Runs `program` pinned to `cores` (through taskset), reading its standard error as it comes:
// the seconds until a line holding `mark` first appears (-1: never), and the whole time.
Tool runPinned(const QString &cores, const QString &program, const QStringList &args,
               const QProcessEnvironment &env, const QByteArray &mark, double *first)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("taskset"), QStringList{QStringLiteral("-c"), cores, program} + args);
    Tool t;
    *first = -1;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(50);
        p.setReadChannel(QProcess::StandardError);
        t.err += p.readAll();
        if (*first < 0 && !mark.isEmpty() && t.err.contains(mark))
            *first = timer.elapsed() / 1000.0;
        if (timer.elapsed() > 3600000) {
            p.kill();
            break;
        }
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
            break;
    }
    p.waitForFinished(-1);
    t.seconds = timer.elapsed() / 1000.0;
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return t;
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// bench_export --scanned [PAGES] [--cores LIST] [--rounds N]: PAGES (100) drawn A4 prose pages
// at 300 dpi put into one scanned PDF (by img2pdf when installed, else QPdfWriter), made
// searchable by `lexiro-cli convert --format pdf --jobs C` and by `ocrmypdf --jobs C
// --output-type pdf`, for C = 2 and all the cores of LIST (default: "0-1" and all cores this
// process may use), each pinned to the first C cores, in turn, medians of N (3) rounds; our
// first page done, both times, the ratio (the goal: at most 0.8) and both files' sizes and
// pdftotext's character error rate on the first five pages.
int runScanned(int pages, const QString &coreArg, int rounds, const QString &cli)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty()) {
        std::fprintf(stderr, "ocrmypdf is not installed (bash tools/deps.sh bench)\n");
        return 1;
    }
    QStringList cores;
    for (const QString &part : coreArg.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        for (int c = ends.value(0).toInt(); c <= ends.value(ends.size() - 1).toInt(); ++c)
            cores << QString::number(c);
    }
    if (cores.isEmpty()) {
        std::fprintf(stderr, "--cores needs a list such as 10-14\n");
        return 2;
    }
    const QString dir = platform::privateTempDir() + QStringLiteral("/bench_export_scanned");
    pathutil::rmpath(dir);
    QDir().mkpath(dir);
    QStringList pngs, texts;
    for (int i = 0; i < pages; ++i) {
        const pagegen::DrawnPage page = pagegen::drawProsePage(11, 300, unsigned(500 + i));
        const QString png = dir + QStringLiteral("/scan-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        page.image.convertToFormat(QImage::Format_Grayscale8).save(png);
        pngs << png;
        if (i < 5)
            texts << page.text;
    }
    const QString pdf = dir + QStringLiteral("/scanned.pdf");
    const bool byImg2pdf = !QStandardPaths::findExecutable(QStringLiteral("img2pdf")).isEmpty();
    if (byImg2pdf) {
        runTool(QStringLiteral("img2pdf"), pngs + QStringList{QStringLiteral("-o"), pdf});
    } else {
        QPdfWriter w(pdf);
        w.setResolution(300);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&w);
        for (int i = 0; i < pngs.size(); ++i) {
            if (i > 0)
                w.newPage();
            p.drawImage(QRect(0, 0, w.width(), w.height()), QImage(pngs.at(i)));
        }
    }
    for (const QString &png : qAsConst(pngs))
        QFile::remove(png);
    std::printf("%d drawn A4 pages at 300 dpi, one scanned PDF (%s, %.1f MB); medians of %d "
                "rounds, the two programs in turn on the same cores\n",
                pages, byImg2pdf ? "img2pdf" : "QPdfWriter", QFileInfo(pdf).size() / 1e6, rounds);
    std::printf("%-15s %10s %12s %9s %7s | %11s %9s %7s | %6s\n", "cores", "lexiro s",
                "first page s", "size MB", "CER %", "ocrmypdf s", "size MB", "CER %", "ratio");
    QList<int> counts{std::min(2, int(cores.size())), int(cores.size())};
    if (counts.first() == counts.last())
        counts.removeLast();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (int c : counts) {
        const QString set = cores.mid(0, c).join(QLatin1Char(','));
        QList<double> ours, firsts, peer;
        double oursMb = 0, peerMb = 0, oursCer = 0, peerCer = 0;
        for (int r = 0; r < rounds; ++r) {
            const QString outDir = dir + QStringLiteral("/ours-%1-%2").arg(c).arg(r);
            double first = -1;
            const Tool o = runPinned(set, cli,
                                     {QStringLiteral("convert"), QStringLiteral("--format"),
                                      QStringLiteral("pdf"), QStringLiteral("--jobs"),
                                      QString::number(c), QStringLiteral("--out"), outDir, pdf},
                                     env, QByteArrayLiteral("): done"), &first);
            ours << o.seconds;
            firsts << first;
            const QString peerPdf = dir + QStringLiteral("/peer-%1-%2.pdf").arg(c).arg(r);
            double unused = -1;
            const Tool t =
                runPinned(set, QStringLiteral("ocrmypdf"),
                          {QStringLiteral("--jobs"), QString::number(c),
                           QStringLiteral("--output-type"), QStringLiteral("pdf"), pdf, peerPdf},
                          env, QByteArray(), &unused);
            peer << t.seconds;
            if (o.code != 0 || t.code != 0)
                std::printf("  (round %d: lexiro-cli exit %d, ocrmypdf exit %d)\n", r + 1, o.code,
                            t.code);
            if (r == 0) {
                const QStringList made = QDir(outDir).entryList({QStringLiteral("*.pdf")});
                const QString oursPdf = made.isEmpty() ? QString() : outDir + '/' + made.first();
                oursMb = QFileInfo(oursPdf).size() / 1e6;
                peerMb = QFileInfo(peerPdf).size() / 1e6;
                oursCer = oursPdf.isEmpty() ? 100 : textErrorRate(oursPdf, texts);
                peerCer = textErrorRate(peerPdf, texts);
            }
        }
        std::printf("%-15s %10.2f %12.2f %9.2f %7.2f | %11.2f %9.2f %7.2f | %6.2f\n",
                    qPrintable(set), medianOf(ours), medianOf(firsts), oursMb, oursCer,
                    medianOf(peer), peerMb, peerCer, medianOf(ours) / medianOf(peer));
        std::fflush(stdout);
    }
    return 0;
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--scanned")) {
        auto takeValue = [&args](const QString &name, const QString &otherwise) {
            const int at = args.indexOf(name);
            if (at < 0 || at + 1 >= args.size())
                return otherwise;
            const QString v = args.at(at + 1);
            args.erase(args.begin() + at, args.begin() + at + 2);
            return v;
        };
        const int all = QThread::idealThreadCount();
        const QString cores =
            takeValue(QStringLiteral("--cores"), QStringLiteral("0-%1").arg(all - 1));
        const int rounds = std::max(1, takeValue(QStringLiteral("--rounds"), "3").toInt());
        const int pages = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 100;
        return runScanned(pages, cores, rounds,
                          QCoreApplication::applicationDirPath() + QStringLiteral("/lexiro-cli"));
    }
    if (args.value(0) == QLatin1String("--real")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "usage: bench_export --real DIR [--cli PATH] [NAME...]\n");
            return 2;
        }
        QStringList names = args.mid(2);
        QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/lexiro-cli");
        if (names.value(0) == QLatin1String("--cli") && names.size() >= 2) {
            cli = QFileInfo(names.at(1)).absoluteFilePath();
            names = names.mid(2);
        }
        return runReal(QFileInfo(args.at(1)).absoluteFilePath(), cli, names);
    }
    const int pages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;

    // Eight A4 page images at 300 dpi: four bilevel scans (PNG) and four greyscale photos (JPEG).
    const QString out = platform::privateTempDir() + QStringLiteral("/bench_export");
    const QString imgDir = platform::privateTempDir() + QStringLiteral("/bench_export_images");
    QDir().mkpath(imgDir);
    QStringList images;
    for (int k = 0; k < 8; ++k) {
        QImage img = pagegen::drawProsePage(11, 300, unsigned(k + 1)).image;
        const bool bilevel = k % 2 == 0;
        img = bilevel ? img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                      : img.convertToFormat(QImage::Format_Grayscale8);
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        const QString path =
            imgDir + QStringLiteral("/page%1.%2").arg(k).arg(bilevel ? "png" : "jpg");
        img.save(path, bilevel ? "PNG" : "JPG", 85);
        images << path;
    }
    qint64 imageBytes = 0;
    for (int i = 0; i < pages; ++i)
        imageBytes += QFileInfo(images.at(i % images.size())).size();

    OcrImgModel model;
    fill(model, pages, images, true);
    OcrImgModel bare;
    fill(bare, pages, images, false);
    model.closeProject();
    bare.closeProject();

    std::printf("%d pages of about 300 words (a 4 x 5 table on every fifth), merged into one file "
                "per format\n",
                pages);
    std::fflush(stdout);
    std::printf("%-10s %8s %8s %10s\n", "format", "seconds", "cpu s", "size MB");
    Result pdf;
    for (const exportformats::Format &format : exportformats::all()) {
        const Result r = exportOnce(model, format.key, out);
        std::printf("%-10s %8.2f %8.2f %10.2f%s\n", format.key, r.seconds, r.cpu,
                    r.bytes / 1048576.0,
                    r.error.isEmpty() ? "" : qPrintable(QStringLiteral("  error: ") + r.error));
        std::fflush(stdout);
        if (QLatin1String(format.key) == QLatin1String("pdf"))
            pdf = r;
    }
    // The same PDF without text: what the page images alone cost. Both are run twice, in
    // turns, and the faster run of each counts: a single run of this size varies by tens of
    // percent with what the rest of the machine does.
    Result imagesOnly = exportOnce(bare, "pdf", out);
    for (int round = 0; round < 2; ++round) {
        const Result withText = exportOnce(model, "pdf", out);
        if (withText.cpu < pdf.cpu)
            pdf = withText;
        if (round == 1)
            break;
        const Result bareAgain = exportOnce(bare, "pdf", out);
        if (bareAgain.cpu < imagesOnly.cpu)
            imagesOnly = bareAgain;
    }
    std::printf("\nPDF with the page images only: %.2f s (cpu %.2f s), %.2f MB (source image files "
                "%.2f MB)\n",
                imagesOnly.seconds, imagesOnly.cpu, imagesOnly.bytes / 1048576.0,
                imageBytes / 1048576.0);
    std::printf("text layer adds %.2f s (cpu %.2f s); PDF size / images-only PDF %.3f, / source "
                "image files %.3f\n",
                pdf.seconds - imagesOnly.seconds, pdf.cpu - imagesOnly.cpu,
                double(pdf.bytes) / std::max<qint64>(1, imagesOnly.bytes),
                double(pdf.bytes) / std::max<qint64>(1, imageBytes));
    // What a project loaded from disk adds to PDF and hOCR: its pages do not know the size of
    // their recognised image, so each page's text height is measured again.
    // Timed on a sample of pages (it is slow) and given per page and for all pages.
    const int sample = std::min(pages, 24);
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < sample; ++i) {
        const QString path = images.at(i % images.size());
        PdfExportHandler::recognisedToImage(path, QImageReader(path).size());
    }
    const double wall = timer.elapsed() / 1000.0 / std::max(1, sample);
    const double cpu = (cpuSeconds() - cpu0) / std::max(1, sample);
    std::printf("pages of a reloaded project add, to find the recognised image's scale: %.3f s "
                "(cpu %.3f s) "
                "per page, %.1f s (cpu %.1f s) for %d pages\n",
                wall, cpu, wall * pages, cpu * pages, pages);
    QDir(out).removeRecursively();
    QDir(imgDir).removeRecursively();
    sideBySide(platform::privateTempDir() + QStringLiteral("/bench_export_peer"));
    return 0;
}
