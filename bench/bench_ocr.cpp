// Recognition speed and accuracy against the tesseract command line.
//
// For each page (generated A4 prose at 10, 12 and 16 pt rendered at 300 dpi, plus any image
// files given as arguments) it times tesseract_fixdpi + tesseract_img2html and the `tesseract`
// command line (OMP_THREAD_LIMIT=1) on the same source image, and reports both character error
// rates against the rendered text. It then shows what the engine's own threading costs: the
// command line without a thread limit, and two of our pages recognised at once on two threads.

#include "ocr/tesseract_ocr.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <thread>

namespace {

struct Page
{
    QString name;
    QString path;
    QString text; // empty for real scans: no reference
};

struct Run
{
    double seconds = 0;
    QString text;
    QString error;
};

QString wordsText(const TesseractResultSet &set)
{
    QStringList out;
    for (const AbsTesseractResult *r : set)
        if (auto b = dynamic_cast<const TesseractBlockResult *>(r))
            for (const TesseractWord &w : b->words)
                out << QString::fromStdString(w.text);
    return out.join(' ');
}

Run runOurs(const QByteArray &tessdata, const QString &src, const QString &tmp)
{
    Run r;
    QElapsedTimer t;
    t.start();
    std::string err, info;
    const QByteArray dst = QFile::encodeName(tmp);
    if (!tesseract_fixdpi(QFile::encodeName(src), dst, false, false, &err, &info)) {
        r.error = QString::fromStdString(err);
        return r;
    }
    TesseractResultSet set = tesseract_img2html(tessdata, "eng", dst, &err);
    r.seconds = t.elapsed() / 1000.0;
    r.text = wordsText(set);
    r.error = QString::fromStdString(err);
    tesseract_resultset_del(set);
    QFile::remove(tmp);
    return r;
}

Run runCli(const QString &tesseract, const QString &tessdata, const QString &src, bool limit)
{
    Run r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSDATA_PREFIX"), tessdata);
    if (limit)
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(tesseract, {src, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    p.waitForFinished(-1);
    r.seconds = t.elapsed() / 1000.0;
    r.text = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitCode() != 0)
        r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString cer(const Page &page, const Run &run)
{
    if (page.text.isEmpty() || !run.error.isEmpty())
        return QStringLiteral("-");
    return QString::number(pagegen::charErrorRate(page.text, run.text), 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString engData = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (engData.isEmpty() || tesseract.isEmpty()) {
        std::fprintf(stderr, "needs the tesseract command line and English data\n");
        return 1;
    }
    const QString tessdata = QFileInfo(engData).absolutePath();
    const QByteArray tessdataNative = QFile::encodeName(tessdata);
    const QString tmp = platform::privateTempDir() + QStringLiteral("/bench_ocr");
    QDir().mkpath(tmp);

    QVector<Page> pages;
    for (int pt : {10, 12, 16}) {
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(pt, 300, unsigned(pt));
        const QString path = QStringLiteral("%1/prose_%2pt.png").arg(tmp).arg(pt);
        drawn.image.save(path);
        pages.push_back({QStringLiteral("prose %1 pt").arg(pt), path, drawn.text});
    }
    for (int i = 1; i < argc; ++i)
        pages.push_back({QFileInfo(QString::fromLocal8Bit(argv[i])).fileName(),
                         QString::fromLocal8Bit(argv[i]), QString()});

    std::printf("%-22s %9s %9s %7s %9s %9s\n", "page", "ours s", "cli s", "ratio", "ours CER",
                "cli CER");
    double sumOurs = 0, sumCli = 0;
    for (const Page &page : pages) {
        // Warm the file cache once so neither side pays for the first read.
        runCli(tesseract, tessdata, page.path, true);
        const Run ours = runOurs(tessdataNative, page.path, tmp + QStringLiteral("/norm.jpg"));
        const Run cli = runCli(tesseract, tessdata, page.path, true);
        if (!ours.error.isEmpty())
            std::printf("  our error: %s\n", qPrintable(ours.error));
        sumOurs += ours.seconds;
        sumCli += cli.seconds;
        std::printf("%-22s %9.2f %9.2f %7.2f %9s %9s\n", qPrintable(page.name), ours.seconds,
                    cli.seconds, cli.seconds > 0 ? ours.seconds / cli.seconds : 0.0,
                    qPrintable(cer(page, ours)), qPrintable(cer(page, cli)));
    }
    std::printf("%-22s %9.2f %9.2f %7.2f\n", "total", sumOurs, sumCli,
                sumCli > 0 ? sumOurs / sumCli : 0.0);

    // What unrestricted engine threading costs, on the densest generated page.
    const Page &dense = pages[0];
    const Run cliFree = runCli(tesseract, tessdata, dense.path, false);
    const Run cliOne = runCli(tesseract, tessdata, dense.path, true);
    std::printf("\nengine threading on '%s':\n", qPrintable(dense.name));
    std::printf("  cli, OpenMP unrestricted   %6.2f s\n", cliFree.seconds);
    std::printf("  cli, OMP_THREAD_LIMIT=1    %6.2f s\n", cliOne.seconds);
    const Run alone = runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/alone.jpg"));
    QElapsedTimer t;
    t.start();
    Run a, b;
    std::thread ta([&] { a = runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/a.jpg")); });
    std::thread tb([&] { b = runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/b.jpg")); });
    ta.join();
    tb.join();
    const double both = t.elapsed() / 1000.0;
    std::printf("  ours, one page             %6.2f s\n", alone.seconds);
    std::printf("  ours, two pages at once    %6.2f s wall (%.2f s per page; %.2fx one page)\n",
                both, both / 2, both / alone.seconds);

    QDir(tmp).removeRecursively();
    return 0;
}
