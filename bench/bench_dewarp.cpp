// Page dewarping on photographs, stage by stage, and what it does to recognition.
//
// Generated 12-megapixel photographs (3000 x 4000) of an A4 prose page: bent along the cubic
// sheet model on a dark surface, on a textured surface, with a perspective tilt and with the
// light falling off across the fold; a flat page on a dark surface; a bent page filling the
// frame; and the surface with no page. Plus any image files given as arguments (no reference
// text: their error rates are not known).
//
// Each photo goes the way a recognition run takes it: tesseract_fixdpi, then dewarp_image on the
// normalised image, then tesseract_img2html on the flattened page when dewarping kept one, on
// the normalised image otherwise. Printed per photo: the page found, the letter height and
// working size, the spans found (and used by the fit), the time of each stage, the straightness
// of the lines before and after (letter heights), the decision, the peak memory of the process
// that dewarped the page, and the character error rate (as a fraction) of recognition without
// and with flattening. Then the median time added by dewarping.
//
// Every dewarp runs in a child process of its own (this program with --one), so that the peak
// memory printed is that page's alone. `--child PROGRAM` runs another program in its place
// (taking the same --one arguments and printing the same lines), to compare with another build
// of the dewarper on the same photos. `--keep` leaves the photos and the flattened pages in the
// bench's temporary folder (printed at the end) for a look; `--only NAME` runs the one generated
// photo of that name.

#include "ocr/tesseract_ocr.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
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

namespace {

const char *pageKind(int kind)
{
    switch (kind) {
    case page_dewarp::PageRegion::WholeImage: return "whole";
    case page_dewarp::PageRegion::Found: return "found";
    case page_dewarp::PageRegion::NoPage: return "none";
    default: return "-";
    }
}

const char *outcomeName(int o)
{
    switch (o) {
    case page_dewarp::DewarpStats::Flattened: return "flattened";
    case page_dewarp::DewarpStats::NotBetter: return "not-better";
    case page_dewarp::DewarpStats::NoPage: return "no-page";
    case page_dewarp::DewarpStats::NoText: return "no-text";
    default: return "failed";
    }
}

// Child: one dewarp, its figures on one line.
int runOne(const char *in, const char *out)
{
    page_dewarp::DewarpStats st;
    QElapsedTimer t;
    t.start();
    const bool ok = page_dewarp::dewarp_image(in, out, &st);
    const double total = t.nsecsElapsed() / 1e9;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec
                       + ru.ru_stime.tv_usec / 1e6;
    std::printf("RESULT %d %d %d %.2f %.4f %d %d %d %d %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f "
                "%.3f %.3f %.1f %d %d %.3f %.3f %.2f\n",
                ok ? 1 : 0, st.outcome, st.page, st.letterHeight, st.workScale, st.workSize.width,
                st.workSize.height, st.spans, st.fitSpans, st.parameters, st.pageSeconds,
                st.spansSeconds, st.fitSeconds, st.dimsSeconds, st.remapSeconds, st.checkSeconds,
                st.writeSeconds, st.straightBefore, st.straightAfter, ru.ru_maxrss / 1024.0,
                st.spansAfter, st.fitEvaluations, st.spreadBefore, st.spreadAfter, cpu);
    std::printf("NOTE %s\n", st.note.c_str());
    std::printf("TOTAL %.3f\n", total);
    return 0;
}

struct Case
{
    QString name;
    QString path;
    QString text; // empty: no reference
    bool bent = false;
};

struct ChildRun
{
    QStringList fields; // the RESULT line's
    QString note;
    double total = 0;
    QString error;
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
    if (run.fields.size() < 25)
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

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return runOne(argv[2], argv[3]);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString tmp = platform::privateTempDir() + QStringLiteral("/bench_dewarp");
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
    bool keep = false;
    QString only;
    for (;;) {
        if (args.size() >= 2 && args[0] == QLatin1String("--only")) {
            only = args[1];
            args = args.mid(2);
            continue;
        }
        if (args.size() >= 2 && args[0] == QLatin1String("--child")) {
            childProgram = args[1];
            args = args.mid(2);
        } else if (!args.isEmpty() && args[0] == QLatin1String("--keep")) {
            keep = true;
            args = args.mid(1);
        } else {
            break;
        }
    }

    QVector<Case> cases;
    {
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
            if (!only.isEmpty() && only != QLatin1String(st.name))
                continue;
            const pagegen::PagePhoto photo = pagegen::photographOnSurface(flat.image, st.s);
            const QString path = QStringLiteral("%1/%2.jpg").arg(tmp, QLatin1String(st.name));
            if (!cv::imwrite(path.toStdString(), photo.image, {cv::IMWRITE_JPEG_QUALITY, 92})) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            cases.push_back({QLatin1String(st.name), path, st.s.withPage ? flat.text : QString(),
                             st.bent});
        }
    }
    for (const QString &a : args)
        cases.push_back({QFileInfo(a).fileName(), a, QString(), false});

    // Stage times: page = reading, finding the page, measuring the letters; spans = working
    // image, blobs, spans; fit = main and page-size fit; remap = rendering; check = the
    // flattened page's lines; added = the whole call (wall), cpu = its processor time. Lines:
    // deviation from straight (letter heights) / spread of line heights, photo -> flattened.
    std::printf("%-17s %5s %6s %9s %9s %6s %5s %5s %5s %5s %5s %6s %5s %21s %10s %5s %6s %6s "
                "%6s %5s %5s\n",
                "photo", "page", "letter", "work", "spans/fit", "params", "page", "spans", "fit",
                "remap", "check", "added", "cpu", "lines before -> after", "decision", "MiB",
                "cer0", "cer1", "full", "cpu", "MiB");
    std::vector<double> added, addedCpu, fullSize, bentCer1;
    QStringList notes;
    for (const Case &c : cases) {
        const QString norm = QStringLiteral("%1/%2_norm.jpg").arg(tmp, c.name);
        const QString out = norm + QStringLiteral("_dewarp.jpg");
        QFile::remove(out);
        std::string err, info;
        if (!tesseract_fixdpi(QFile::encodeName(c.path).constData(),
                              QFile::encodeName(norm).constData(), false, false, &err, &info)) {
            std::printf("%-17s normalisation failed: %s\n", qPrintable(c.name), err.c_str());
            continue;
        }
        ChildRun run = runChild(childProgram, norm, out);
        if (!run.error.isEmpty()) {
            std::printf("%-17s %s\n", qPrintable(c.name), qPrintable(run.error));
            continue;
        }
        const QStringList &r = run.fields;
        const QString &note = run.note;
        const double total = run.total;
        // The same on the photo as taken, before normalisation: the cost at full size.
        const ChildRun direct =
            runChild(childProgram, c.path, QStringLiteral("%1/%2_direct.jpg").arg(tmp, c.name));
        const double directTotal = direct.error.isEmpty() ? direct.total : -1;
        const double directMiB = direct.error.isEmpty() ? direct.fields[19].toDouble() : -1;
        const double directCpu = direct.error.isEmpty() ? direct.fields[24].toDouble() : -1;
        if (direct.error.isEmpty())
            fullSize.push_back(directTotal);
        const bool kept = r[0] == QLatin1String("1");
        added.push_back(total);
        addedCpu.push_back(r[24].toDouble());

        double cer0 = -1, cer1 = -1;
        if (!c.text.isEmpty()) {
            QString e0, e1;
            const QString t0 = recognise(tessdata, norm, &e0);
            const QString t1 = kept ? recognise(tessdata, out, &e1) : t0;
            cer0 = pagegen::charErrorRate(c.text, t0) / 100.0;
            cer1 = pagegen::charErrorRate(c.text, t1) / 100.0;
            if (c.bent)
                bentCer1.push_back(cer1);
        }
        const QString lineFigures = QStringLiteral("%1/%2 -> %3/%4")
                                        .arg(r[17].toDouble(), 0, 'f', 2)
                                        .arg(r[22].toDouble(), 0, 'f', 2)
                                        .arg(r[18].toDouble(), 0, 'f', 2)
                                        .arg(r[23].toDouble(), 0, 'f', 2);
        std::printf("%-17s %5s %6.1f %9s %4s/%-4s %6s %5.2f %5.2f %5.2f %5.2f %5.2f %6.2f %5.2f "
                    "%21s %10s %5.0f %6.3f %6.3f %6.2f %5.2f %5.0f\n",
                    qPrintable(c.name), pageKind(r[2].toInt()), r[3].toDouble(),
                    qPrintable(r[5] + "x" + r[6]), qPrintable(r[7]), qPrintable(r[8]),
                    qPrintable(r[9]), r[10].toDouble(), r[11].toDouble(),
                    r[12].toDouble() + r[13].toDouble(), r[14].toDouble(),
                    r[15].toDouble() + r[16].toDouble(), total, r[24].toDouble(),
                    qPrintable(lineFigures), outcomeName(r[1].toInt()), r[19].toDouble(), cer0,
                    cer1, directTotal, directCpu, directMiB);
        if (!note.isEmpty())
            notes << c.name + ": " + note;
        std::fflush(stdout);
    }
    for (const QString &n : notes)
        std::printf("  %s\n", qPrintable(n));
    if (!added.empty()) {
        std::sort(added.begin(), added.end());
        std::sort(addedCpu.begin(), addedCpu.end());
        std::printf("median time added by dewarping: %.2f s over %zu photos (max %.2f s); "
                    "processor time %.2f s (max %.2f s)\n",
                    added[added.size() / 2], added.size(), added.back(),
                    addedCpu[addedCpu.size() / 2], addedCpu.back());
    }
    if (!fullSize.empty()) {
        std::sort(fullSize.begin(), fullSize.end());
        std::printf("median time of dewarping the photos at full size: %.2f s (max %.2f s)\n",
                    fullSize[fullSize.size() / 2], fullSize.back());
    }
    if (!bentCer1.empty())
        std::printf("bent photos, error rate with flattening: worst %.3f (goal at most 0.05)\n",
                    *std::max_element(bentCer1.begin(), bentCer1.end()));
    if (keep)
        std::printf("photos and flattened pages kept in %s\n", qPrintable(tmp));
    else
        QDir(tmp).removeRecursively();
    return 0;
}
