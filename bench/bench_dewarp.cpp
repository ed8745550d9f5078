// Page dewarping on photographs, stage by stage, and what it does to recognition.
//
// Two families of generated photographs, side by side:
//  - "model": 12-megapixel photographs (3000 x 4000) of an A4 prose page bent along the
//    dewarper's own cubic sheet model and posed before a pinhole camera (tests/common/pagephoto):
//    on a dark surface, on a textured surface, with a perspective tilt, with the light falling
//    off across the fold, filling the frame; a flat page; the surface with no page.
//  - "warped": photographs warped in the image plane without that model
//    (tests/common/bentphoto): lines bending in smiles and frowns whose depth changes down the
//    page, cylinder foreshortening, keystone, shading toward the sides, grain, blur, one and two
//    columns of serif and sans-serif text, the page filling 80 to 98 % of the frame, JPEG
//    quality 85; the first at 2250 x 3000, as a phone takes it, and again at 3000 x 4000 (12
//    megapixels); flat pages for comparison.
// Plus any image files given as arguments (no reference text: their error rates are unknown).
//
// Each photo goes the way a recognition run takes it: ocr::normalise_page (turned upright and
// straightened as the run asks), written as the run writes it, dewarp_image on that, then
// tesseract_img2html on the flattened page when dewarping kept one and on the normalised page
// otherwise. Printed per photo: its size after normalisation, the letter height and working
// size, the text lines found (and used by the fit), the straightness of the lines (letter
// heights) measured before and after flattening and, for the warped family, the true figure of
// the photo from the lines the generator drew, the decision, the time dewarping added (wall and
// processor) and the peak memory of the process that did it, the same for the photo at its full
// size, and the character error rate (as a fraction) without and with flattening. Then, per
// family, the worst error rate with flattening on the bent photos, the rows where flattening
// made it worse, and the median time added.
//
// Every dewarp runs in a child process of its own (this program with --one), single-threaded as
// the recognition workers run it, so that the peak memory and processor time are that page's
// alone. `--child PROGRAM` runs another program in its place (taking the same --one arguments
// and printing the same lines), to compare with another build of the dewarper on the same
// photos. `--keep` leaves the photos and the flattened pages in the bench's temporary folder
// (printed at the end); `--only NAME` runs the one generated photo of that name, `--family
// model|warped` one family; `--no-full` skips the runs on the photos at full size.

#include "ocr/tesseract_ocr.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
#include "tests/common/bentphoto.h"
#include "tests/common/pagegen.h"
#include "tests/common/pagephoto.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

const char *pageKind(int kind)
{
    switch (kind) {
    case page_dewarp::PageRegion::WholeImage:
        return "whole";
    case page_dewarp::PageRegion::Found:
        return "found";
    case page_dewarp::PageRegion::NoPage:
        return "none";
    default:
        return "-";
    }
}

const char *outcomeName(int o)
{
    switch (o) {
    case page_dewarp::DewarpStats::Flattened:
        return "flattened";
    case page_dewarp::DewarpStats::NotBetter:
        return "not-better";
    case page_dewarp::DewarpStats::NoPage:
        return "no-page";
    case page_dewarp::DewarpStats::NoText:
        return "no-text";
    default:
        return "failed";
    }
}

// The RESULT line's fields, by name.
enum Field {
    FOk,
    FOutcome,
    FPage,
    FLetter,
    FScale,
    FWorkW,
    FWorkH,
    FSpans,
    FFitSpans,
    FParams,
    FPageS,
    FSpansS,
    FFitS,
    FRemapS,
    FCheckS,
    FWriteS,
    FBefore,
    FAfter,
    FMiB,
    FSpansAfter,
    FEvals,
    FCpu,
    FMethod,
    FFieldCount
};

// Child: one dewarp, its figures on one line.
int runOne(const char *in, const char *out)
{
    ocr::image_processing_on_calling_thread();
    page_dewarp::DewarpStats st;
    QElapsedTimer t;
    t.start();
    const bool ok = page_dewarp::dewarp_image(in, out, &st);
    const double total = t.nsecsElapsed() / 1e9;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
    std::printf("RESULT %d %d %d %.2f %.4f %d %d %d %d %d %.3f %.3f %.3f %.3f %.3f %.3f "
                "%.3f %.3f %.1f %d %d %.2f %s\n",
                ok ? 1 : 0, st.outcome, st.page, st.letterHeight, st.workScale, st.workSize.width,
                st.workSize.height, st.spans, st.fitSpans, st.parameters, st.pageSeconds,
                st.spansSeconds, st.fitSeconds, st.remapSeconds, st.checkSeconds, st.writeSeconds,
                st.straightBefore, st.straightAfter, ru.ru_maxrss / 1024.0, st.spansAfter,
                st.fitEvaluations, cpu,
                st.method.empty()           ? "-"
                : st.method == "line field" ? "field"
                                            : "sheet");
    std::printf("NOTE %s\n", st.note.c_str());
    std::printf("TOTAL %.3f\n", total);
    return 0;
}

struct Case
{
    QString family;
    QString name;
    QString path;
    QString text; // empty: no reference
    bool bent = false;
    double trueStraightness = -1; // of the photo's lines, letter heights (warped family)
};

struct ChildRun
{
    QStringList fields; // the RESULT line's
    QString note;
    double total = 0;
    QString error;
    double field(Field f) const { return fields[f].toDouble(); }
};

ChildRun runChild(const QString &program, const QString &in, const QString &out)
{
    ChildRun run;
    QFile::remove(out);
    QProcess child;
    child.start(program, {QStringLiteral("--one"), in, out});
    if (!child.waitForFinished(600000)) {
        run.error = QStringLiteral("dewarp process did not finish");
        return run;
    }
    for (const QString &l :
         QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("RESULT ")))
            run.fields = l.mid(7).split(QLatin1Char(' '));
        else if (l.startsWith(QLatin1String("NOTE ")))
            run.note = l.mid(5);
        else if (l.startsWith(QLatin1String("TOTAL ")))
            run.total = l.mid(6).toDouble();
    }
    if (run.fields.size() < FFieldCount)
        run.error = QStringLiteral("dewarp process gave no figures");
    return run;
}

QString recognise(const QByteArray &tessdata, const QString &image, QString *error)
{
    std::string err;
    TesseractResultSet set =
        tesseract_img2html(tessdata.constData(), "eng", QFile::encodeName(image).constData(), &err);
    QStringList words;
    for (const AbsTesseractResult *r : set)
        if (auto b = dynamic_cast<const TesseractBlockResult *>(r))
            for (const TesseractWord &w : b->words)
                words << QString::fromStdString(w.text);
    tesseract_resultset_del(set);
    if (!err.empty() && error)
        *error = QString::fromStdString(err);
    return words.join(' ');
}

// The photo normalised as a recognition run normalises it, written where the run writes it.
bool normaliseAsRunsDo(const QByteArray &tessdata, const QString &photo, const QString &out,
                       QString *size, std::string *err)
{
    ocr::UprightOptions upright;
    upright.rotate = true;
    upright.deskew = true;
    upright.tessdataDir = tessdata.toStdString();
    upright.languages = "eng";
    ocr::NormalisedPage page;
    if (!ocr::normalise_page(QFile::encodeName(photo).constData(), false, false, upright, &page,
                             err))
        return false;
    *size = QStringLiteral("%1x%2").arg(page.image.cols).arg(page.image.rows);
    if (!ocr::write_image(QFile::encodeName(out).constData(), page.image, 100, page.ppi)) {
        *err = "cannot write the normalised page";
        return false;
    }
    return true;
}

std::vector<std::vector<cv::Point2d>> normalised(std::vector<std::vector<cv::Point2d>> lines,
                                                 const cv::Size &size)
{
    for (auto &l : lines)
        page_dewarp::pix2norm(size, l);
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return runOne(argv[2], argv[3]);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ocr::image_processing_on_calling_thread();
    // One folder per run: two runs side by side never share their photos.
    const QString tmp = platform::privateTempDir() +
                        QStringLiteral("/bench_dewarp-%1").arg(QCoreApplication::applicationPid());
    QDir(tmp).removeRecursively();
    if (!QDir().mkpath(tmp)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(tmp));
        return 1;
    }
    const QString eng = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    if (eng.isEmpty()) {
        std::fprintf(stderr, "no eng.traineddata\n");
        return 1;
    }
    const QByteArray tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());

    QStringList args = QCoreApplication::arguments().mid(1);
    QString childProgram = QCoreApplication::applicationFilePath();
    bool keep = false, full = true;
    QString only, family;
    for (;;) {
        if (args.size() >= 2 && args[0] == QLatin1String("--only")) {
            only = args[1];
            args = args.mid(2);
        } else if (args.size() >= 2 && args[0] == QLatin1String("--family")) {
            family = args[1];
            args = args.mid(2);
        } else if (args.size() >= 2 && args[0] == QLatin1String("--child")) {
            childProgram = args[1];
            args = args.mid(2);
        } else if (!args.isEmpty() && args[0] == QLatin1String("--keep")) {
            keep = true;
            args = args.mid(1);
        } else if (!args.isEmpty() && args[0] == QLatin1String("--no-full")) {
            full = false;
            args = args.mid(1);
        } else if (!args.isEmpty() && args[0].startsWith(QLatin1String("--"))) {
            std::fprintf(stderr,
                         "usage: bench_dewarp [--only NAME] [--family model|warped] [--child "
                         "PROGRAM] [--keep] [--no-full] [image...]\n");
            return 2;
        } else {
            break;
        }
    }
    auto wanted = [&](const char *fam, const char *name) {
        return (only.isEmpty() || only == QLatin1String(name)) &&
               (family.isEmpty() || family == QLatin1String(fam));
    };

    QVector<Case> cases;
    if (family.isEmpty() || family == QLatin1String("model")) {
        const pagegen::DrawnPage flat = pagegen::drawBookPage(250, 7);
        struct Setup
        {
            const char *name;
            bool bent;
            pagegen::PhotoSetup s;
        };
        pagegen::PhotoSetup base;
        base.size = cv::Size(3000, 4000);
        base.pageHeight = 1.7;
        base.alpha = 0.5;
        base.beta = -0.3;
        base.rvec = cv::Vec3d(0.05, 0.1, 0.02);
        base.shift = cv::Point2d(-0.08, 0);
        QVector<Setup> setups;
        setups.push_back({"bent_dark", true, base});
        pagegen::PhotoSetup s = base;
        s.surface = pagegen::Surface::Textured;
        s.seed = 2;
        setups.push_back({"bent_textured", true, s});
        s = base;
        s.rvec = cv::Vec3d(0.35, 0.2, 0.04);
        s.pageHeight = 1.6;
        setups.push_back({"bent_tilted", true, s});
        s = base;
        s.falloff = 0.5;
        setups.push_back({"bent_falloff", true, s});
        s = base;
        s.surface = pagegen::Surface::None;
        s.pageHeight = 2.2;
        s.rvec = cv::Vec3d(0.02, 0.08, 0.0);
        setups.push_back({"bent_fills_frame", true, s});
        s = base;
        s.alpha = s.beta = 0;
        s.rvec = cv::Vec3d(0.02, 0.02, 0.01);
        setups.push_back({"flat_dark", false, s});
        s = base;
        s.surface = pagegen::Surface::Textured;
        s.withPage = false;
        setups.push_back({"no_page", false, s});
        for (const Setup &st : setups) {
            if (!wanted("model", st.name))
                continue;
            const pagegen::PagePhoto photo = pagegen::photographOnSurface(flat.image, st.s);
            const QString path = QStringLiteral("%1/%2.jpg").arg(tmp, QLatin1String(st.name));
            if (!cv::imwrite(path.toStdString(), photo.image, {cv::IMWRITE_JPEG_QUALITY, 92})) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            cases.push_back({QStringLiteral("model"), QLatin1String(st.name), path,
                             st.s.withPage ? flat.text : QString(), st.bent});
        }
    }
    if (family.isEmpty() || family == QLatin1String("warped")) {
        std::vector<pagegen::BentPhotoCase> setups = pagegen::bentPhotoCases();
        pagegen::BentPhotoCase big = setups.front();
        big.name = "smile_serif_12mp";
        big.setup.size = cv::Size(3000, 4000);
        setups.insert(setups.begin() + 1, big);
        for (const pagegen::BentPhotoCase &bc : setups) {
            if (!wanted("warped", bc.name))
                continue;
            const pagegen::BentPhoto photo = pagegen::photographBentPage(bc.setup);
            const QString path = QStringLiteral("%1/%2.jpg").arg(tmp, QLatin1String(bc.name));
            if (!cv::imwrite(path.toStdString(), photo.image, {cv::IMWRITE_JPEG_QUALITY, 85})) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            Case c{QStringLiteral("warped"), QLatin1String(bc.name), path, photo.text, bc.bent};
            c.trueStraightness = page_dewarp::line_straightness(
                normalised(photo.lines, photo.image.size()),
                photo.letterHeight * 2.0 / std::max(photo.image.cols, photo.image.rows));
            cases.push_back(c);
        }
    }
    for (const QString &a : args)
        cases.push_back({QStringLiteral("given"), QFileInfo(a).fileName(), a, QString(), false});

    // Straightness: the text lines' RMS deviation from straight, parallel lines in letter
    // heights, measured on the photo -> on the flattened page; "true" from the generator's
    // lines. Times in seconds: added = the whole dewarp of the normalised page (wall), cpu its
    // processor time; full = the same on the photo at its own size.
    std::printf("%-6s %-30s %9s %5s %9s %7s %5s %13s %10s %6s %5s %5s %6s %5s %5s %6s %6s\n",
                "family", "photo", "normal", "page", "work", "lines", "true", "straight b->a",
                "decision", "added", "cpu", "MiB", "full", "cpu", "MiB", "cer0", "cer1");
    struct Summary
    {
        std::vector<double> added, cpu, fullCpu, mib, fullMib;
        double worstBent = -1;
        int worse = 0, rows = 0;
    };
    std::map<QString, Summary> summary;
    QStringList notes;
    for (const Case &c : cases) {
        const QString norm = QStringLiteral("%1/%2_norm.jpg").arg(tmp, c.name);
        const QString out = norm + QStringLiteral("_dewarp.jpg");
        QFile::remove(out);
        std::string err;
        QString normSize;
        if (!normaliseAsRunsDo(tessdata, c.path, norm, &normSize, &err)) {
            std::printf("%-6s %-30s normalisation failed: %s\n", qPrintable(c.family),
                        qPrintable(c.name), err.c_str());
            continue;
        }
        const ChildRun run = runChild(childProgram, norm, out);
        if (!run.error.isEmpty()) {
            std::printf("%-6s %-30s %s\n", qPrintable(c.family), qPrintable(c.name),
                        qPrintable(run.error));
            continue;
        }
        ChildRun direct;
        if (full)
            direct =
                runChild(childProgram, c.path, QStringLiteral("%1/%2_direct.jpg").arg(tmp, c.name));
        const bool haveFull = full && direct.error.isEmpty();
        const bool kept = run.fields[FOk] == QLatin1String("1");
        Summary &sum = summary[c.family];
        sum.added.push_back(run.total);
        sum.cpu.push_back(run.field(FCpu));
        sum.mib.push_back(run.field(FMiB));
        if (haveFull) {
            sum.fullCpu.push_back(direct.field(FCpu));
            sum.fullMib.push_back(direct.field(FMiB));
        }

        double cer0 = -1, cer1 = -1;
        if (!c.text.isEmpty()) {
            QString e0, e1;
            const QString t0 = recognise(tessdata, norm, &e0);
            const QString t1 = kept ? recognise(tessdata, out, &e1) : t0;
            cer0 = pagegen::charErrorRate(c.text, t0) / 100.0;
            cer1 = pagegen::charErrorRate(c.text, t1) / 100.0;
            ++sum.rows;
            if (cer1 > cer0)
                ++sum.worse;
            if (c.bent)
                sum.worstBent = std::max(sum.worstBent, cer1);
        }
        const QString straight = QStringLiteral("%1->%2")
                                     .arg(run.field(FBefore), 0, 'f', 2)
                                     .arg(run.field(FAfter), 0, 'f', 2);
        const QString lines =
            QStringLiteral("%1/%2").arg(run.fields[FSpans], run.fields[FFitSpans]);
        const QString work = run.fields[FWorkW] + "x" + run.fields[FWorkH];
        // Flattened: by which method; otherwise why not.
        const QString decision = kept ? QStringLiteral("flat:") + run.fields[FMethod]
                                      : QLatin1String(outcomeName(run.fields[FOutcome].toInt()));
        std::printf("%-6s %-30s %9s %5s %9s %7s %5.2f %13s %10s %6.2f %5.2f %5.0f %6.2f %5.2f "
                    "%5.0f %6.3f %6.3f\n",
                    qPrintable(c.family), qPrintable(c.name), qPrintable(normSize),
                    pageKind(run.fields[FPage].toInt()), qPrintable(work), qPrintable(lines),
                    c.trueStraightness, qPrintable(straight), qPrintable(decision), run.total,
                    run.field(FCpu), run.field(FMiB), haveFull ? direct.total : -1,
                    haveFull ? direct.field(FCpu) : -1, haveFull ? direct.field(FMiB) : -1, cer0,
                    cer1);
        if (!run.note.isEmpty())
            notes << c.name + ": " + run.note;
        std::fflush(stdout);
    }
    for (const QString &n : notes)
        std::printf("  %s\n", qPrintable(n));
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto most = [](const std::vector<double> &v) {
        return v.empty() ? -1.0 : *std::max_element(v.begin(), v.end());
    };
    for (const auto &[fam, s] : summary) {
        std::printf("%s: time added by dewarping median %.2f s (processor %.2f s, at most %.2f s), "
                    "peak memory at most %.0f MiB; at full size processor time median %.2f s (at "
                    "most %.2f s), peak memory at most %.0f MiB\n",
                    qPrintable(fam), median(s.added), median(s.cpu), most(s.cpu), most(s.mib),
                    median(s.fullCpu), most(s.fullCpu), most(s.fullMib));
        if (s.rows > 0)
            std::printf("%s: error rate with flattening on bent photos at worst %.3f (goal at most "
                        "0.05); worse than without on %d of %d photos\n",
                        qPrintable(fam), s.worstBent, s.worse, s.rows);
    }
    if (keep)
        std::printf("photos and flattened pages kept in %s\n", qPrintable(tmp));
    else
        QDir(tmp).removeRecursively();
    return 0;
}
