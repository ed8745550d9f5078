// Recognition speed and accuracy against the tesseract command line.
//
// For each page it times our whole page pipeline (turning upright, resolution normalisation and
// the engine run, as a recognition run does them) and the `tesseract` command line
// (OMP_THREAD_LIMIT=1, default page segmentation) on the same source image, one after the other
// in the same run, and prints both character error rates against the drawn text with the ratio
// of processor times (the machine may be shared; wall-clock times are printed beside them). Pages: generated A4 prose at 10, 12 and 16 pt, two and three columns (the latter with a
// heading across), a ruled table, a prose page turned 90, 180 and 270 degrees and pages laid 4
// and 8 degrees crooked, all at 300 dpi; plus any image files given as arguments (no reference
// text: times only, and our text beside the command line's in --text).
//
//   bench_ocr [--text DIR] [--no-rotate] [--repeat N] [--stages] [IMAGE...]
//
// --text DIR writes, for every page, our text and the command line's as DIR/<page>.ours.txt and
// DIR/<page>.cli.txt, to read them side by side, and the drawn text and page as
// DIR/<page>.ref.txt and DIR/<page>.png. --no-rotate measures without turning pages
// upright (what the switch costs). --repeat N (3 unless given) runs both sides N times in turns
// and keeps the least processor time of each. --stages adds the processor time of each step of
// our pipeline for every page. Error rates are fractions (0.010 = one character in 100).
// It then shows what the engine's own threading costs.

#include "ocr/tesseract_ocr.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <thread>

namespace {

struct Page
{
    QString name;
    QString path;
    QString text; // empty for real scans: no reference
};

// Processor time of this process and of its waited-for children, in seconds. The machine may be
// shared, so times are compared as processor time: wall-clock time would count the waits for
// other programs' turns on the cores.
double cpuSelf()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double cpuChildren()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    double seconds = 0; // processor time
    double wall = 0;
    QString text;
    QString error;
    QString turn; // what turning upright did: "r90", "s4.0"
};

// Our text in result order: words of a block joined by blanks, a line break between lines (the
// line rule) and a blank line between results.
QString resultText(const TesseractResultSet &set)
{
    QStringList blocks;
    for (const AbsTesseractResult *r : set) {
        std::vector<TesseractField> fields;
        r->fields(fields, 1000000);
        QStringList lines;
        for (const TesseractField &f : fields)
            lines << QString::fromStdString(f.text());
        blocks << lines.join('\n');
    }
    return blocks.join(QStringLiteral("\n\n"));
}

Run runOurs(const QByteArray &tessdata, const QString &src, const QString &tmp, bool rotate)
{
    Run r;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSelf();
    std::string err, info;
    const QByteArray dst = QFile::encodeName(tmp);
    ocr::UprightOptions upright;
    upright.rotate = rotate;
    upright.deskew = true;
    upright.tessdataDir = tessdata.toStdString();
    ocr::UprightResult turned;
    if (!tesseract_fixdpi(QFile::encodeName(src), dst, false, false, &err, &info, upright,
                          &turned)) {
        r.error = QString::fromStdString(err);
        return r;
    }
    TesseractResultSet set = tesseract_img2html(tessdata, "eng", dst, &err);
    r.seconds = cpuSelf() - cpu0;
    r.wall = t.elapsed() / 1000.0;
    r.text = resultText(set);
    if (turned.rotation)
        r.turn = QStringLiteral("r%1").arg(turned.rotation);
    if (turned.skew != 0)
        r.turn += QStringLiteral("s%1").arg(turned.skew, 0, 'f', 1);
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
    const double cpu0 = cpuChildren();
    p.start(tesseract, {src, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    p.waitForFinished(-1);
    r.wall = t.elapsed() / 1000.0;
    r.seconds = cpuChildren() - cpu0;
    r.text = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Character error rate as a fraction; negative when there is no reference or the run failed.
double cer(const Page &page, const Run &run)
{
    if (page.text.isEmpty() || !run.error.isEmpty())
        return -1;
    return pagegen::charErrorRate(page.text, run.text) / 100.0;
}

QString cerText(double v)
{
    return v < 0 ? QStringLiteral("-") : QString::number(v, 'f', 3);
}

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// Processor time of each step of our page pipeline, in seconds, done one by one the way
// tesseract_fixdpi() and the page run do them.
struct Stages
{
    double read = 0, orient = 0, skew = 0, height = 0, write = 0, engine = 0;
};

Stages timeStages(const QByteArray &tessdata, const QString &src, const QString &tmp, bool rotate)
{
    Stages st;
    double t0 = cpuSelf();
    auto lap = [&t0](double &slot) {
        const double now = cpuSelf();
        slot = now - t0;
        t0 = now;
    };
    cv::Mat img = cv::imread(QFile::encodeName(src).toStdString(), cv::IMREAD_COLOR);
    if (img.empty())
        return st;
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    lap(st.read);
    if (rotate) {
        float conf = 0;
        const int turn = ocr::detect_upright_turn(tessdata.toStdString(), grey, &conf, nullptr);
        img = ocr::turn_image(img, turn);
        grey = ocr::turn_image(grey, turn);
    }
    lap(st.orient);
    img = ocr::deskew_image(img, ocr::estimate_skew(grey));
    lap(st.skew);
    const int t = checkTextHeight(img);
    lap(st.height);
    const ocr::FixDpiSize size = ocr::fixdpi_target_size(img.cols, img.rows, t);
    int outText = t;
    if (t != 0) {
        outText = int(static_cast<long long>(t) * std::max(size.width, size.height)
                      / std::max(img.cols, img.rows));
        cv::resize(img, img, cv::Size(size.width, size.height), 0, 0,
                   size.enlarge ? cv::INTER_LANCZOS4 : cv::INTER_AREA);
    }
    const QByteArray dst = QFile::encodeName(tmp);
    ocr::write_image(dst.constData(), img, 100, ocr::text_ppi(outText));
    lap(st.write);
    std::string err;
    TesseractResultSet set = tesseract_img2html(tessdata, "eng", dst, &err);
    lap(st.engine);
    QFile::remove(tmp);
    return st;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // As the page model does: a page's image processing stays on its worker thread.
    ocr::image_processing_on_calling_thread();

    const QString engData = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (engData.isEmpty() || tesseract.isEmpty()) {
        std::fprintf(stderr, "needs the tesseract command line and English data\n");
        return 1;
    }
    const QString tessdata = QFileInfo(engData).absolutePath();
    const QByteArray tessdataNative = QFile::encodeName(tessdata);
    const QString privateTmp = platform::privateTempDir();
    const QString tmp = privateTmp + QStringLiteral("/bench_ocr");
    if (privateTmp.isEmpty() || !QDir().mkpath(tmp)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }

    QString textDir;
    bool rotate = true;
    int repeat = 3;
    bool stages = false;
    QStringList images;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--text") && i + 1 < args.size()) {
            textDir = args[++i];
            if (!QDir().mkpath(textDir)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(textDir));
                return 1;
            }
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--stages")) {
            stages = true;
        } else if (args[i] == QLatin1String("--no-rotate")) {
            rotate = false;
        } else {
            images << args[i];
        }
    }

    QVector<Page> pages;
    auto add = [&](const QString &name, const QImage &img, const QString &text) {
        const QString path = QStringLiteral("%1/%2.png").arg(tmp, QString(name).replace(' ', '_'));
        if (!img.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return;
        }
        pages.push_back({name, path, text});
    };
    for (int pt : {10, 12, 16}) {
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(pt, 300, unsigned(pt));
        add(QStringLiteral("prose %1 pt").arg(pt), drawn.image, drawn.text);
    }
    {
        const pagegen::DrawnPage two = pagegen::drawColumnsPage(2, false, 11, 300, 21);
        add(QStringLiteral("two columns"), two.image, two.text);
        const pagegen::DrawnPage three = pagegen::drawColumnsPage(3, true, 10, 300, 31);
        add(QStringLiteral("three columns"), three.image, three.text);
        const pagegen::DrawnPage table = pagegen::drawRuledTablePage(7, 5, 300, 41);
        add(QStringLiteral("ruled table"), table.image, table.text);
        const pagegen::DrawnPage prose = pagegen::drawProsePage(12, 300, 51);
        for (int d : {90, 180, 270})
            add(QStringLiteral("turned %1").arg(d), pagegen::turnPage(prose.image, d), prose.text);
        for (double d : {4.0, -8.0})
            add(QStringLiteral("skewed %1").arg(d), pagegen::skewPage(prose.image, d), prose.text);
    }
    for (const QString &img : images)
        pages.push_back({QFileInfo(img).fileName(), img, QString()});

    std::printf("%-16s %7s %7s %6s %8s %8s %8s %8s %7s\n", "page", "ours s", "cli s", "ratio",
                "ours CER", "cli CER", "diff", "wall", "turn");
    double sumOurs = 0, sumCli = 0;
    int overTime = 0, overError = 0;
    for (const Page &page : pages) {
        // Warm the file cache once so neither side pays for the first read.
        runCli(tesseract, tessdata, page.path, true);
        // Both sides run `repeat` times in turns; the least processor time of each counts, as
        // the least disturbed by other programs on the machine.
        Run ours, cli;
        for (int k = 0; k < repeat; ++k) {
            const Run o = runOurs(tessdataNative, page.path, tmp + QStringLiteral("/norm.jpg"), rotate);
            const Run c = runCli(tesseract, tessdata, page.path, true);
            if (k == 0 || o.seconds < ours.seconds)
                ours = o;
            if (k == 0 || c.seconds < cli.seconds)
                cli = c;
        }
        if (!ours.error.isEmpty())
            std::printf("  our error: %s\n", qPrintable(ours.error));
        if (!cli.error.isEmpty())
            std::printf("  cli error: %s\n", qPrintable(cli.error));
        sumOurs += ours.seconds;
        sumCli += cli.seconds;
        const double a = cer(page, ours), b = cer(page, cli);
        const double ratio = cli.seconds > 0 ? ours.seconds / cli.seconds : 0.0;
        if (ratio > 1.10)
            ++overTime;
        if (a >= 0 && b >= 0 && a > b + 0.005)
            ++overError;
        std::printf("%-16s %7.2f %7.2f %6.2f %8s %8s %8s %3.0f/%-4.0f %7s\n",
                    qPrintable(page.name), ours.seconds, cli.seconds, ratio,
                    qPrintable(cerText(a)), qPrintable(cerText(b)),
                    a >= 0 && b >= 0 ? qPrintable(QString::number(a - b, 'f', 3)) : "-",
                    ours.wall, cli.wall, qPrintable(ours.turn));
        if (!textDir.isEmpty()) {
            const QString base = textDir + '/' + QString(page.name).replace(' ', '_');
            if (!writeText(base + QStringLiteral(".ours.txt"), ours.text)
                || (!page.text.isEmpty() && !writeText(base + QStringLiteral(".ref.txt"), page.text))
                || !writeText(base + QStringLiteral(".cli.txt"), cli.text)
                || (!page.text.isEmpty() && !QFile::copy(page.path, base + QStringLiteral(".png"))))
                std::fprintf(stderr, "cannot write the texts of %s\n", qPrintable(page.name));
        }
    }
    std::printf("%-16s %7.2f %7.2f %6.2f\n", "total", sumOurs, sumCli,
                sumCli > 0 ? sumOurs / sumCli : 0.0);
    std::printf("pages over 1.10x the command line's time: %d; over its error rate + 0.005: %d\n",
                overTime, overError);

    if (stages) {
        std::printf("\nprocessor time of each step (s):\n%-16s %6s %6s %6s %6s %6s %6s\n", "page",
                    "read", "orient", "skew", "height", "write", "engine");
        for (const Page &page : pages) {
            const Stages st = timeStages(tessdataNative, page.path, tmp + QStringLiteral("/stage.jpg"), rotate);
            std::printf("%-16s %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n", qPrintable(page.name),
                        st.read, st.orient, st.skew, st.height, st.write, st.engine);
        }
    }

    // What unrestricted engine threading costs, on the densest generated page.
    const Page &dense = pages[0];
    const Run cliFree = runCli(tesseract, tessdata, dense.path, false);
    const Run cliOne = runCli(tesseract, tessdata, dense.path, true);
    std::printf("\nengine threading on '%s':\n", qPrintable(dense.name));
    std::printf("  cli, OpenMP unrestricted   %6.2f s wall\n", cliFree.wall);
    std::printf("  cli, OMP_THREAD_LIMIT=1    %6.2f s wall\n", cliOne.wall);
    const Run alone =
        runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/alone.jpg"), rotate);
    QElapsedTimer t;
    t.start();
    Run a, b;
    std::thread ta([&] {
        a = runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/a.jpg"), rotate);
    });
    std::thread tb([&] {
        b = runOurs(tessdataNative, dense.path, tmp + QStringLiteral("/b.jpg"), rotate);
    });
    ta.join();
    tb.join();
    const double both = t.elapsed() / 1000.0;
    std::printf("  ours, one page             %6.2f s wall\n", alone.wall);
    std::printf("  ours, two pages at once    %6.2f s wall (%.2f s per page; %.2fx one page)\n",
                both, both / 2, both / alone.wall);

    QDir(tmp).removeRecursively();
    return 0;
}
