// Recognition speed and accuracy against the tesseract command line.
//
// For each page it times our whole page pipeline (turning upright, resolution normalisation and
// the engine run, as a recognition run does them) and the `tesseract` command line
// (OMP_THREAD_LIMIT=1, default page segmentation) on the same source image, one after the other
// in the same run, and prints both character error rates against the drawn text with the ratio
// of processor times (the machine may be shared; wall-clock times are printed beside them).
// Ours runs with the allocator set up as lexiro-cli sets it. Where the command line reads
// (almost) nothing of a page that ours turned or straightened, a second line gives the command
// line's time on the page as ours turned it, which is the same work.
// Pages: generated A4 prose at 10, 12 and 16 pt, two and three columns (the latter with a
// heading across), a ruled table, a prose page turned 90, 180 and 270 degrees and pages laid 3, 4
// and 8 degrees crooked, the two-column page as a flatbed scan (grey paper, blur, grain, half a
// degree crooked, JPEG), the two columns under a colour photograph as a magazine prints them
// (as it is and as a flatbed scan) and, when the German data is installed, a page of German
// prose read in German on both sides, all at 300 dpi; plus any image files given as arguments
// (no reference text: times only, and our text beside the command line's in --text).
//
//   bench_ocr [--text DIR] [--no-rotate] [--keep-size] [--repeat N] [--stages] [IMAGE...]
//   bench_ocr --real DIR [--text DIR] [--no-rotate] [--repeat N]
//
// --real DIR measures on real pictures instead of the generated pages: every image in DIR
// (JPEG, PNG, TIFF, BMP) with a transcription beside it, either NAME.csv (one text box a line,
// "x1,y1,x2,y2,x3,y3,x4,y4,text", as scanned-receipt data sets give them) or NAME.txt (the text
// in reading order). Our text is what the TXT export writes of the page (results, page mark-up,
// the exports' reader of it); the command line's is `tesseract IMAGE stdout`. Per picture and
// in total: word recall and precision against the transcription (words as multisets, compared
// without regard to case, since transcriptions often give every word in capitals), the
// character error rate where the order is defined (NAME.txt), and processor time, ours beside
// the command line's.
//
// --text DIR writes, for every page, our text and the command line's as DIR/<page>.ours.txt and
// DIR/<page>.cli.txt, to read them side by side, and the drawn text and page as
// DIR/<page>.ref.txt and DIR/<page>.png. --no-rotate measures without turning pages
// upright (what the switch costs). --keep-size gives the engine the page turned and straightened
// but at its own size, to compare with the resolution normalisation. --repeat N (3 unless given)
// runs both sides N times in turns and keeps the least processor time of each. --stages adds the
// processor time of each step of our pipeline for every page. Error rates are fractions (0.010 =
// one character in 100). It then shows what the engine's own threading costs.

#include "document/page_results.h"
#include "document/page_text.h"
#include "ocr/tesseract_ocr.h"
#include "platform/alloc_tuning.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

struct Page
{
    QString name;
    QString path;
    QString text; // empty for real scans: no reference
    QString lang = QStringLiteral("eng");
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
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    double seconds = 0; // processor time
    double wall = 0;
    QString text;
    QString error;
    QString turn; // what turning upright did: "r90", "s4.0"
    QString size; // what normalisation did to the size: "(w,h)->(w,h)"
};

// Our text as the TXT export writes it: the plain text of the page's document.
QString exportedText(const TesseractResultSet &set)
{
    return doc::plainText(doc::fromResults(set));
}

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

// What a recognition run asks of turning upright: straighten always, turn when `rotate`.
ocr::UprightOptions uprightAsRunsDo(const QByteArray &tessdata, bool rotate, const QByteArray &lang)
{
    ocr::UprightOptions upright;
    upright.rotate = rotate;
    upright.deskew = true;
    upright.tessdataDir = tessdata.toStdString();
    upright.languages = lang.toStdString();
    return upright;
}

// --keep-size: the page turned upright and straightened as ocr::normalise_page() does it, but
// left at its own size and given to the engine with the resolution its file declares, to
// measure what the resolution normalisation gains or costs.
bool g_keepSize = false;
// --real: our text is taken as the TXT export writes it.
bool g_exported = false;

bool uprightAtOwnSize(const QString &src, const ocr::UprightOptions &upright,
                      ocr::NormalisedPage *page, std::string *err)
{
    cv::Mat img = cv::imread(QFile::encodeName(src).toStdString(), cv::IMREAD_COLOR);
    if (img.empty()) {
        *err = "cannot read the page";
        return false;
    }
    page->sourceWidth = img.cols;
    page->sourceHeight = img.rows;
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    img = grey; // as a run without flattening reads it
    ocr::set_upright(img, grey, upright, &page->upright);
    page->image = img;
    page->ppi = int(std::lround(QImage(src).dotsPerMeterX() * 0.0254));
    return true;
}

Run runOurs(const QByteArray &tessdata, const QString &src, bool rotate,
            const QByteArray &lang = QByteArrayLiteral("eng"))
{
    Run r;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSelf();
    std::string err;
    const ocr::UprightOptions upright = uprightAsRunsDo(tessdata, rotate, lang);
    ocr::NormalisedPage page;
    if (g_keepSize
            ? !uprightAtOwnSize(src, upright, &page, &err)
            : !ocr::normalise_page(QFile::encodeName(src), true, false, upright, &page, &err)) {
        r.error = QString::fromStdString(err);
        return r;
    }
    TesseractResultSet set = tesseract_page2html(tessdata, lang, page, &err);
    r.seconds = cpuSelf() - cpu0;
    r.wall = t.elapsed() / 1000.0;
    r.text = g_exported ? exportedText(set) : resultText(set);
    r.size = QString::fromStdString(page.sizeChange());
    if (page.upright.rotation)
        r.turn = QStringLiteral("r%1").arg(page.upright.rotation);
    if (page.upright.skew != 0)
        r.turn += QStringLiteral("s%1").arg(page.upright.skew, 0, 'f', 1);
    r.error = QString::fromStdString(err);
    return r;
}

// The bench's working folder (set by main), where the command line's output is caught.
QString g_work;

// The command line is started with posix_spawn, which shares our memory until it runs the
// program. A fork would mark every page of this process copy-on-write, and our next page run
// would pay a fault for each page of memory it writes again: measured, that added about half
// of a page run's time to ours.
Run runCli(const QString &tesseract, const QString &tessdata, const QString &src, bool limit,
           const QString &lang = QStringLiteral("eng"))
{
    Run r;
    QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const QString &e) {
                                 return e.startsWith(QLatin1String("TESSDATA_PREFIX=")) ||
                                        e.startsWith(QLatin1String("OMP_THREAD_LIMIT="));
                             }),
              env.end());
    env << QStringLiteral("TESSDATA_PREFIX=") + tessdata;
    if (limit)
        env << QStringLiteral("OMP_THREAD_LIMIT=1");
    std::vector<QByteArray> envBytes, argBytes;
    for (const QString &e : env)
        envBytes.push_back(e.toLocal8Bit());
    for (const QString &a : {tesseract, src, QStringLiteral("stdout"), QStringLiteral("-l"), lang})
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> envp, argv;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray outPath = QFile::encodeName(g_work + QStringLiteral("/cli.out"));
    const QByteArray errPath = QFile::encodeName(g_work + QStringLiteral("/cli.err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuChildren();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.error = QStringLiteral("cannot start %1: %2")
                      .arg(tesseract, QString::fromLocal8Bit(std::strerror(rc)));
        return r;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.wall = t.elapsed() / 1000.0;
    r.seconds = cpuChildren() - cpu0;
    QFile out(QFile::decodeName(outPath));
    if (out.open(QIODevice::ReadOnly))
        r.text = QString::fromUtf8(out.readAll());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile errFile(QFile::decodeName(errPath));
        r.error = errFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(errFile.readAll())
                                                    : QStringLiteral("the command line failed");
    }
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
// ocr::normalise_page() and the page run do them.
struct Stages
{
    double read = 0, height = 0, dark = 0, resize = 0, orient = 0, skew = 0, lines = 0, engine = 0;
};

// The command line, `repeat` times (least processor time), on the page turned upright and
// straightened as our pipeline does it, at the page's own size and resolution.
Run runCliOnStraightened(const QString &tesseract, const QString &tessdata,
                         const QByteArray &tessdataNative, const QString &src,
                         const QString &straight, bool rotate, int repeat, const QString &lang)
{
    Run best;
    const ocr::UprightOptions upright = uprightAsRunsDo(tessdataNative, rotate, lang.toLatin1());
    ocr::NormalisedPage page;
    std::string err;
    QFile::remove(straight);
    if (!ocr::normalise_page(QFile::encodeName(src), true, false, upright, &page, &err,
                             QFile::encodeName(straight))) {
        best.error = QString::fromStdString(err);
        return best;
    }
    // Written without a resolution; the source's goes with it, as a scanner's would.
    QImage img(straight);
    const QImage srcImg(src);
    img.setDotsPerMeterX(srcImg.dotsPerMeterX());
    img.setDotsPerMeterY(srcImg.dotsPerMeterY());
    if (img.isNull() || !img.save(straight)) {
        best.error = QStringLiteral("cannot write the straightened page");
        return best;
    }
    runCli(tesseract, tessdata, straight, true, lang);
    for (int k = 0; k < repeat; ++k) {
        const Run c = runCli(tesseract, tessdata, straight, true, lang);
        if (k == 0 || c.seconds < best.seconds)
            best = c;
    }
    QFile::remove(straight);
    return best;
}

Stages timeStages(const QByteArray &tessdata, const QString &src, bool rotate,
                  const QByteArray &lang)
{
    Stages st;
    double t0 = cpuSelf();
    auto lap = [&t0](double &slot) {
        const double now = cpuSelf();
        slot += now - t0;
        t0 = now;
    };
    cv::Mat img = cv::imread(QFile::encodeName(src).toStdString(), cv::IMREAD_COLOR);
    if (img.empty())
        return st;
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    img = grey; // as a run without flattening reads it
    lap(st.read);
    // The steps of ocr::normalise_page, in its order and with what it passes on.
    const int charHeight = ocr::character_height(grey);
    lap(st.height);
    const bool lightOnDark = ocr::may_hold_light_text(grey, charHeight);
    lap(st.dark);
    const double scale = ocr::scale_to_reading_size(img, grey, charHeight);
    lap(st.resize);
    ocr::UprightResult done;
    ocr::set_upright(
        img, grey, uprightAsRunsDo(tessdata, rotate, lang), &done,
        [&](const char *step) {
            lap(!std::strcmp(step, "orient") ? st.orient
                : !std::strcmp(step, "skew") ? st.skew
                                             : st.lines);
        },
        int(std::lround(charHeight * scale)));
    grey.release();
    ocr::NormalisedPage page;
    page.image = img;
    page.ppi = charHeight > 0
                   ? int(std::lround(charHeight * scale * 300.0 / ocr::kCharHeightAt300Ppi))
                   : 0;
    page.scale = scale;
    page.charHeight = charHeight;
    page.lightOnDark = lightOnDark;
    std::string err;
    TesseractResultSet set = tesseract_page2html(tessdata, lang, page, &err);
    lap(st.engine);
    return st;
}

// A clean drawn page as a flatbed scanner gives it: paper a little grey, edges softened, grain
// of a few levels, laid half a degree crooked (seeded, so every run draws the same page).
QImage scanLike(const QImage &page, unsigned seed)
{
    const QImage tilted = pagegen::skewPage(page, 0.5).convertToFormat(QImage::Format_Grayscale8);
    cv::Mat m(tilted.height(), tilted.width(), CV_8UC1, const_cast<uchar *>(tilted.constBits()),
              size_t(tilted.bytesPerLine()));
    cv::Mat f;
    m.convertTo(f, CV_32F, 0.85, 20); // white 236, black 20
    cv::GaussianBlur(f, f, cv::Size(0, 0), 0.8);
    cv::Mat noise(f.size(), CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    f += noise;
    cv::Mat out8;
    f.convertTo(out8, CV_8U);
    QImage out(out8.data, out8.cols, out8.rows, int(out8.step), QImage::Format_Grayscale8);
    QImage copy = out.copy();
    copy.setDotsPerMeterX(page.dotsPerMeterX());
    copy.setDotsPerMeterY(page.dotsPerMeterY());
    return copy;
}

// A colour photograph's stand-in, `width` x `height`: shading over the whole picture, softer
// and finer mottling, a few lit shapes with soft edges, and grain. A magazine page prints its
// photographs between the text, and nothing in them may be read as words.
QImage photoLike(int width, int height, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat f(height, width, CV_32FC3, cv::Scalar(0, 0, 0));
    for (int cells : {3, 12, 48}) { // coarse shading, mottling, fine texture
        cv::Mat coarse(cells, std::max(2, cells * width / std::max(1, height)), CV_32FC3);
        rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(-1), cv::Scalar::all(1));
        cv::Mat up;
        cv::resize(coarse, up, f.size(), 0, 0, cv::INTER_CUBIC);
        f += up * (cells == 3 ? 70.0 : cells == 12 ? 35.0 : 15.0);
    }
    f += cv::Scalar(120, 130, 125);
    for (int i = 0; i < 6; ++i) {
        cv::Mat shape(f.size(), CV_32FC1, cv::Scalar(0));
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        const cv::Size axes(rng.uniform(width / 12, width / 4),
                            rng.uniform(height / 12, height / 3));
        cv::ellipse(shape, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(1),
                    cv::FILLED);
        cv::GaussianBlur(shape, shape, cv::Size(0, 0), 1.5 + rng.uniform(0.0, 6.0));
        const cv::Scalar tint(rng.uniform(-90.0, 90.0), rng.uniform(-90.0, 90.0),
                              rng.uniform(-90.0, 90.0));
        cv::Mat tinted;
        cv::merge(std::vector<cv::Mat>{shape * tint[0], shape * tint[1], shape * tint[2]}, tinted);
        f += tinted;
    }
    cv::Mat grain(f.size(), CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(8));
    f += grain;
    cv::Mat bgr, rgb;
    f.convertTo(bgr, CV_8UC3);
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

// A page of two columns under a photograph a third of the page high, as a magazine prints them.
QImage withPhotoAbove(const QImage &page, unsigned seed)
{
    const int margin = page.width() / 12;
    const int photoHeight = page.height() / 3;
    QImage out(page.width(), page.height() + photoHeight, QImage::Format_RGB888);
    out.fill(Qt::white);
    out.setDotsPerMeterX(page.dotsPerMeterX());
    out.setDotsPerMeterY(page.dotsPerMeterY());
    QPainter p(&out);
    p.drawImage(margin, margin, photoLike(page.width() - 2 * margin, photoHeight - margin, seed));
    p.drawImage(0, photoHeight, page);
    p.end();
    return out;
}

// --real: every picture of `dir` read by ours and by the command line, side by side.
int runReal(const QString &dir, const QString &tesseract, const QString &tessdata,
            const QByteArray &tessdataNative, bool rotate, int repeat, const QString &textDir)
{
    const QVector<pagegen::RealPicture> pictures = pagegen::realPictures(dir);
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "no pictures with a transcription (NAME.csv or NAME.txt) in %s\n",
                     qPrintable(dir));
        return 1;
    }
    g_exported = true;
    std::printf("%-12s %6s %6s %5s  %-11s %-11s %-11s %s\n", "picture", "ours s", "cli s", "ratio",
                "recall o/c", "prec. o/c", "CER o/c", "size");
    double sumOurs = 0, sumCli = 0;
    double recallOurs = 0, recallCli = 0, precOurs = 0, precCli = 0;
    double exactOurs = 0, exactCli = 0; // recall with case compared
    double cerOurs = 0, cerCli = 0;
    int ordered = 0, belowCli = 0, overTime = 0;
    pagegen::WordMatch pooledOurs, pooledCli;
    for (const pagegen::RealPicture &pic : pictures) {
        runCli(tesseract, tessdata, pic.path, true); // warms the file cache
        Run ours, cli;
        for (int k = 0; k < repeat; ++k) {
            const Run o = runOurs(tessdataNative, pic.path, rotate);
            const Run c = runCli(tesseract, tessdata, pic.path, true);
            if (k == 0 || o.seconds < ours.seconds)
                ours = o;
            if (k == 0 || c.seconds < cli.seconds)
                cli = c;
        }
        if (!ours.error.isEmpty())
            std::printf("  our error: %s\n", qPrintable(ours.error));
        if (!cli.error.isEmpty())
            std::printf("  cli error: %s\n", qPrintable(cli.error));
        const pagegen::WordMatch o = pagegen::wordMatch(pic.reference, ours.text, true);
        const pagegen::WordMatch c = pagegen::wordMatch(pic.reference, cli.text, true);
        for (auto pair : {std::make_pair(&pooledOurs, &o), std::make_pair(&pooledCli, &c)}) {
            pair.first->referenceWords += pair.second->referenceWords;
            pair.first->recognisedWords += pair.second->recognisedWords;
            pair.first->common += pair.second->common;
        }
        exactOurs += pagegen::wordMatch(pic.reference, ours.text, false).recall();
        exactCli += pagegen::wordMatch(pic.reference, cli.text, false).recall();
        recallOurs += o.recall();
        recallCli += c.recall();
        precOurs += o.precision();
        precCli += c.precision();
        sumOurs += ours.seconds;
        sumCli += cli.seconds;
        const double ratio = cli.seconds > 0 ? ours.seconds / cli.seconds : 0.0;
        belowCli += o.recall() < c.recall() - 0.02 ? 1 : 0;
        overTime += ratio > 1.15 ? 1 : 0;
        QString cerText = QStringLiteral("-");
        if (pic.ordered) {
            const double a = pagegen::charErrorRate(pic.reference, ours.text) / 100.0;
            const double b = pagegen::charErrorRate(pic.reference, cli.text) / 100.0;
            cerOurs += a;
            cerCli += b;
            ++ordered;
            cerText = QStringLiteral("%1/%2").arg(a, 0, 'f', 3).arg(b, 0, 'f', 3);
        }
        std::printf("%-12s %6.2f %6.2f %5.2f  %.3f/%.3f %.3f/%.3f %-11s %s %s\n",
                    qPrintable(pic.name), ours.seconds, cli.seconds, ratio, o.recall(), c.recall(),
                    o.precision(), c.precision(), qPrintable(cerText), qPrintable(ours.size),
                    qPrintable(ours.turn));
        if (!textDir.isEmpty()) {
            const QString base = textDir + '/' + pic.name;
            if (!writeText(base + QStringLiteral(".ours.txt"), ours.text) ||
                !writeText(base + QStringLiteral(".cli.txt"), cli.text))
                std::fprintf(stderr, "cannot write the texts of %s\n", qPrintable(pic.name));
        }
    }
    const int n = pictures.size();
    std::printf("%-12s %6.2f %6.2f %5.2f  %.3f/%.3f %.3f/%.3f", "mean", sumOurs / n, sumCli / n,
                sumCli > 0 ? sumOurs / sumCli : 0.0, recallOurs / n, recallCli / n, precOurs / n,
                precCli / n);
    if (ordered > 0)
        std::printf(" %.3f/%.3f", cerOurs / ordered, cerCli / ordered);
    std::printf("\n");
    std::printf(
        "words of the transcriptions found, all pictures together: ours %.3f, command "
        "line %.3f (%d words); with case compared: mean recall ours %.3f, command line %.3f\n",
        pooledOurs.recall(), pooledCli.recall(), pooledOurs.referenceWords, exactOurs / n,
        exactCli / n);
    std::printf("pictures where our recall is below the command line's - 0.02: %d of %d; over "
                "1.15x its time: %d\n",
                belowCli, n, overTime);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // As lexiro-cli sets up its page workers: a page's image processing stays on its worker
    // thread, and freed page buffers stay in the process for the next page.
    ocr::image_processing_on_calling_thread();
    platform::tuneAllocatorForPages(1);

    const QString engData = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (engData.isEmpty() || tesseract.isEmpty()) {
        std::fprintf(stderr, "needs the tesseract command line and English data\n");
        return 1;
    }
    const QString tessdata = QFileInfo(engData).absolutePath();
    const QByteArray tessdataNative = QFile::encodeName(tessdata);
    const QString privateTmp = platform::privateTempDir();
    // One folder per run: two benches side by side would read each other's command-line output.
    const QString tmp =
        privateTmp + QStringLiteral("/bench_ocr-%1").arg(QCoreApplication::applicationPid());
    if (privateTmp.isEmpty() || !QDir().mkpath(tmp)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    g_work = tmp;

    QString textDir;
    QString realDir;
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
        } else if (args[i] == QLatin1String("--real") && i + 1 < args.size()) {
            realDir = args[++i];
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--stages")) {
            stages = true;
        } else if (args[i] == QLatin1String("--no-rotate")) {
            rotate = false;
        } else if (args[i] == QLatin1String("--keep-size")) {
            g_keepSize = true;
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::printf("usage: bench_ocr [--text DIR] [--no-rotate] [--keep-size] [--repeat N]"
                        " [--stages] [IMAGE...]\n"
                        "       bench_ocr --real DIR [--text DIR] [--no-rotate] [--repeat N]\n");
            return 0;
        } else if (args[i].startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "unknown option %s (see --help)\n", qPrintable(args[i]));
            return 2;
        } else {
            images << args[i];
        }
    }

    if (!realDir.isEmpty()) {
        const int rc =
            runReal(realDir, tesseract, tessdata, tessdataNative, rotate, repeat, textDir);
        QDir(tmp).removeRecursively();
        return rc;
    }

    QVector<Page> pages;
    auto add = [&](const QString &name, const QImage &img, const QString &text,
                   const char *type = "png") {
        const QString path = QStringLiteral("%1/%2.%3")
                                 .arg(tmp, QString(name).replace(' ', '_'), QLatin1String(type));
        if (!img.save(path, nullptr, qstrcmp(type, "jpg") == 0 ? 85 : -1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        pages.push_back({name, path, text});
        return true;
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
        for (double d : {3.0, 4.0, -8.0})
            add(QStringLiteral("skewed %1").arg(d), pagegen::skewPage(prose.image, d), prose.text);
        // Two columns as a flatbed gives them: grey paper, a little blur and grain, laid half
        // a degree crooked, stored as a JPEG.
        if (!add(QStringLiteral("scan 2 columns"), scanLike(two.image, 61), two.text, "jpg"))
            return 1;
        // A photograph above the columns: its shapes and texture must not come out as words.
        const QImage magazine = withPhotoAbove(two.image, 81);
        if (!add(QStringLiteral("photo, 2 columns"), magazine, two.text, "jpg") ||
            !add(QStringLiteral("scan photo+cols"), scanLike(magazine, 91), two.text, "jpg"))
            return 1;
    }
    // Accented text, read in its own language on both sides.
    if (QFileInfo::exists(tessdata + QStringLiteral("/deu.traineddata"))) {
        const pagegen::DrawnPage german =
            pagegen::drawProsePageOf(pagegen::germanProse, 11, 300, 71);
        add(QStringLiteral("german 11 pt"), german.image, german.text);
        pages.back().lang = QStringLiteral("deu");
    } else {
        std::printf("(no German data in %s: the accented page is left out; Debian's "
                    "tesseract-ocr-deu adds it)\n",
                    qPrintable(tessdata));
    }
    for (const QString &img : images)
        pages.push_back({QFileInfo(img).fileName(), img, QString()});

    std::printf("%-16s %7s %7s %6s %8s %8s %8s %8s %7s\n", "page", "ours s", "cli s", "ratio",
                "ours CER", "cli CER", "diff", "wall", "turn");
    double sumOurs = 0, sumCli = 0;
    int overTime = 0, overError = 0, overTimeCliFailed = 0, overTimeStraightened = 0;
    for (const Page &page : pages) {
        // Warm the file cache once so neither side pays for the first read.
        runCli(tesseract, tessdata, page.path, true, page.lang);
        // Both sides run `repeat` times in turns; the least processor time of each counts, as
        // the least disturbed by other programs on the machine.
        Run ours, cli;
        for (int k = 0; k < repeat; ++k) {
            const Run o = runOurs(tessdataNative, page.path, rotate, page.lang.toLatin1());
            const Run c = runCli(tesseract, tessdata, page.path, true, page.lang);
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
        std::printf("%-16s %7.2f %7.2f %6.2f %8s %8s %8s %3.0f/%-4.0f %7s\n", qPrintable(page.name),
                    ours.seconds, cli.seconds, ratio, qPrintable(cerText(a)),
                    qPrintable(cerText(b)),
                    a >= 0 && b >= 0 ? qPrintable(QString::number(a - b, 'f', 3)) : "-", ours.wall,
                    cli.wall, qPrintable(ours.turn));
        // Where the command line reads (almost) nothing, its time is that of giving up, not of
        // reading the page. Beside it: the command line reading the page as we turned and
        // straightened it, which does the work ours does.
        const bool cliFailed = (a >= 0 && b >= 0)
                                   ? b > a + 0.05
                                   : cli.text.trimmed().isEmpty() && !ours.text.trimmed().isEmpty();
        if (cliFailed && !ours.turn.isEmpty()) {
            const QString straight = tmp + QStringLiteral("/straightened.png");
            const Run fair = runCliOnStraightened(tesseract, tessdata, tessdataNative, page.path,
                                                  straight, rotate, repeat, page.lang);
            if (!fair.error.isEmpty()) {
                std::printf("  straightened page: %s\n", qPrintable(fair.error));
            } else {
                const double fairRatio = fair.seconds > 0 ? ours.seconds / fair.seconds : 0.0;
                if (ratio > 1.10)
                    ++overTimeCliFailed;
                if (ratio > 1.10 && fairRatio > 1.10)
                    ++overTimeStraightened;
                std::printf("  %-14s %7s %7.2f %6.2f %8s %8s   (the command line on the page as we "
                            "turned it)\n",
                            "", "", fair.seconds, fairRatio, "",
                            qPrintable(cerText(cer(page, fair))));
            }
        }
        if (!textDir.isEmpty()) {
            const QString base = textDir + '/' + QString(page.name).replace(' ', '_');
            if (!writeText(base + QStringLiteral(".ours.txt"), ours.text) ||
                (!page.text.isEmpty() &&
                 !writeText(base + QStringLiteral(".ref.txt"), page.text)) ||
                !writeText(base + QStringLiteral(".cli.txt"), cli.text) ||
                (!page.text.isEmpty() && !QFile::copy(page.path, base + QStringLiteral(".png"))))
                std::fprintf(stderr, "cannot write the texts of %s\n", qPrintable(page.name));
        }
    }
    std::printf("%-16s %7.2f %7.2f %6.2f\n", "total", sumOurs, sumCli,
                sumCli > 0 ? sumOurs / sumCli : 0.0);
    std::printf("pages over 1.10x the command line's time: %d; over its error rate + 0.005: %d\n",
                overTime, overError);
    if (overTimeCliFailed > 0)
        std::printf("of those over the time, pages the command line did not read: %d; over 1.10x "
                    "its time on the page as we turned it: %d\n",
                    overTimeCliFailed, overTimeStraightened);

    if (stages) {
        std::printf("\nprocessor time of each step (s):\n%-16s %6s %6s %6s %6s %6s %6s %6s %6s\n",
                    "page", "read", "height", "dark", "resize", "orient", "skew", "lines",
                    "engine");
        for (const Page &page : pages) {
            const Stages st = timeStages(tessdataNative, page.path, rotate, page.lang.toLatin1());
            std::printf("%-16s %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n",
                        qPrintable(page.name), st.read, st.height, st.dark, st.resize, st.orient,
                        st.skew, st.lines, st.engine);
        }
    }

    // What unrestricted engine threading costs, on the densest generated page.
    const Page &dense = pages[0];
    const Run cliFree = runCli(tesseract, tessdata, dense.path, false);
    const Run cliOne = runCli(tesseract, tessdata, dense.path, true);
    std::printf("\nengine threading on '%s':\n", qPrintable(dense.name));
    std::printf("  cli, OpenMP unrestricted   %6.2f s wall\n", cliFree.wall);
    std::printf("  cli, OMP_THREAD_LIMIT=1    %6.2f s wall\n", cliOne.wall);
    const Run alone = runOurs(tessdataNative, dense.path, rotate);
    QElapsedTimer t;
    t.start();
    Run a, b;
    std::thread ta([&] { a = runOurs(tessdataNative, dense.path, rotate); });
    std::thread tb([&] { b = runOurs(tessdataNative, dense.path, rotate); });
    ta.join();
    tb.join();
    const double both = t.elapsed() / 1000.0;
    std::printf("  ours, one page             %6.2f s wall\n", alone.wall);
    std::printf("  ours, two pages at once    %6.2f s wall (%.2f s per page; %.2fx one page)\n",
                both, both / 2, both / alone.wall);

    QDir(tmp).removeRecursively();
    return 0;
}
