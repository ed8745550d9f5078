// Export speed: 500 pages of about 300 words each (one page in five with a 4 x 5 table) to
// every format, merged into one file; prints the seconds per format and the file sizes.

#include "db/OcrProjectDb.h"
#include "export/ExportThread.h"
#include "export/PdfExportHandler.h"
#include "export/export_formats.h"
#include "model/OcrImgModel.h"
#include "model/page_run.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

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
            outcome.html = QString::fromStdString(tesseract_resultset_html(*outcome.results, 5, nullptr));
            outcome.recognisedSize = QImageReader(images.at(i % images.size())).size();
            item->applyRunState(pageAfterRun(item->record(), outcome), outcome.results);
            item->fields() = OcrImgItem::fieldsOf(item->ocrResults(), 3);
        }
        item->setIsRunning(false);
        item->setIsSuc(true);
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

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
        const QString path = imgDir + QStringLiteral("/page%1.%2").arg(k).arg(bilevel ? "png" : "jpg");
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

    std::printf("%d pages of about 300 words (a 4 x 5 table on every fifth), merged into one file per format\n", pages);
    std::fflush(stdout);
    std::printf("%-10s %8s %8s %10s\n", "format", "seconds", "cpu s", "size MB");
    Result pdf;
    for (const exportformats::Format &format : exportformats::all()) {
        const Result r = exportOnce(model, format.key, out);
        std::printf("%-10s %8.2f %8.2f %10.2f%s\n", format.key, r.seconds, r.cpu, r.bytes / 1048576.0,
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
    std::printf("\nPDF with the page images only: %.2f s (cpu %.2f s), %.2f MB (source image files %.2f MB)\n",
                imagesOnly.seconds, imagesOnly.cpu, imagesOnly.bytes / 1048576.0, imageBytes / 1048576.0);
    std::printf("text layer adds %.2f s (cpu %.2f s); PDF size / images-only PDF %.3f, / source image files %.3f\n",
                pdf.seconds - imagesOnly.seconds, pdf.cpu - imagesOnly.cpu, double(pdf.bytes) / std::max<qint64>(1, imagesOnly.bytes),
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
    std::printf("pages of a reloaded project add, to find the recognised image's scale: %.3f s (cpu %.3f s) "
                "per page, %.1f s (cpu %.1f s) for %d pages\n",
                wall, cpu, wall * pages, cpu * pages, pages);
    QDir(out).removeRecursively();
    QDir(imgDir).removeRecursively();
    return 0;
}
