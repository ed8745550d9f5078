// Dewarping photographs made without the dewarper's page model (tests/common/bentphoto): the
// straightness it measures against the lines the generator drew, before and after flattening,
// at the photo's resolution and at the much lower one a normalised page may arrive at; what a
// conversion with lexiro-cli makes of the photos with and without --dewarp; and the page files
// mode shows after a recognition run with Page Dewarp on.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/OcrImgModel.h"
#include "page_dewarp/page_dewarp.h"
#include "tests/common/bentphoto.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

using namespace page_dewarp;

namespace {

// Straightness (line_straightness) of lines in pixels, in units of `letter` pixels.
double straightnessOf(const std::vector<std::vector<cv::Point2d>> &lines, double letter)
{
    return line_straightness(lines, letter);
}

// The lines as the flattened page shows them: drawn into a label image of the photo (line k in
// value k + 1, three pixels thick) and taken through the dewarper's output map, then followed
// column by column (every fourth). `letter` receives the photo's letter height at the output's
// scale down the page.
std::vector<std::vector<cv::Point2d>>
linesThroughFlattening(const pagegen::BentPhoto &photo, const cv::Size &inputSize,
                       const cv::Mat &outputMap, const cv::Size &outputSize, double *letter)
{
    // The dewarper may have read the photo at another size.
    const double sx = double(inputSize.width) / photo.image.cols;
    const double sy = double(inputSize.height) / photo.image.rows;
    cv::Mat labels = cv::Mat::zeros(inputSize, CV_16UC1);
    for (size_t k = 0; k < photo.lines.size(); ++k) {
        std::vector<cv::Point> pts;
        for (const cv::Point2d &p : photo.lines[k])
            pts.emplace_back(int(std::lround(p.x * sx)), int(std::lround(p.y * sy)));
        cv::polylines(labels, std::vector<std::vector<cv::Point>>{pts}, false,
                      cv::Scalar(double(k + 1)), 3, cv::LINE_8);
    }
    // The output map holds the input position of every kOutputMapStep-th output pixel.
    std::vector<cv::Mat> xy;
    cv::split(outputMap, xy);
    const double inv = 1.0 / kOutputMapStep;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << inv, 0, 0, 0, inv, 0);
    cv::Mat mapx, mapy;
    cv::warpAffine(xy[0], mapx, m, outputSize, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::warpAffine(xy[1], mapy, m, outputSize, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat flat;
    cv::remap(labels, flat, mapx, mapy, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);

    std::vector<double> stretch;
    for (int j = 0; j + 1 < outputMap.rows; ++j)
        for (int i = 0; i < outputMap.cols; ++i)
            stretch.push_back(
                (outputMap.at<cv::Vec2f>(j + 1, i)[1] - outputMap.at<cv::Vec2f>(j, i)[1]) /
                kOutputMapStep);
    std::nth_element(stretch.begin(), stretch.begin() + long(stretch.size() / 2), stretch.end());
    *letter = photo.letterHeight * sy / stretch[stretch.size() / 2];

    std::vector<std::vector<cv::Point2d>> lines(photo.lines.size());
    for (int x = 0; x < flat.cols; x += 4) {
        std::map<int, std::pair<double, int>> sums;
        for (int y = 0; y < flat.rows; ++y) {
            const int k = flat.at<ushort>(y, x);
            if (k) {
                sums[k].first += y;
                ++sums[k].second;
            }
        }
        for (const auto &[k, s] : sums)
            lines[size_t(k - 1)].emplace_back(x, s.first / s.second);
    }
    return lines;
}

struct Row
{
    QString name;
    bool bent = false;
    pagegen::BentPhoto photo;
    QString path;
    double trueBefore = -1;
    DewarpStats full; // dewarped at the photo's size
    DewarpStats low;  // at about a third of it, as a normalised page may come
    bool flattened = false;
    double trueAfter = -1;
    double cerWithout = -1, cerWith = -1;
};

struct CliRun
{
    int code = -1;
    QString err;
    QStringList written; // the files it wrote, as it listed them
};

CliRun convert(const QStringList &photos, const QString &out, bool dewarp, const QString &dir)
{
    QStringList args{"convert", "--per-source", "--format", "txt", "--out", out};
    if (dewarp)
        args << "--dewarp";
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli", args + photos);
    CliRun r;
    if (!p.waitForFinished(1200000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.written = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return r;
}

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestDewarpPhotos : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::vector<Row> m_rows;
    CliRun m_plain, m_dewarp;

    const Row *row(const QString &name) const
    {
        for (const Row &r : m_rows)
            if (r.name == name)
                return &r;
        return nullptr;
    }

    void familyRows(bool bentOnly)
    {
        QTest::addColumn<QString>("name");
        for (const pagegen::BentPhotoCase &c : pagegen::bentPhotoCases())
            if (!bentOnly || c.bent)
                QTest::newRow(c.name) << QString(c.name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        QStringList photos;
        for (const pagegen::BentPhotoCase &c : pagegen::bentPhotoCases()) {
            Row r;
            r.name = c.name;
            r.bent = c.bent;
            r.photo = pagegen::photographBentPage(c.setup);
            r.path = m_tmp.filePath(r.name + ".jpg");
            QVERIFY(
                cv::imwrite(r.path.toStdString(), r.photo.image, {cv::IMWRITE_JPEG_QUALITY, 85}));
            r.trueBefore = straightnessOf(r.photo.lines, r.photo.letterHeight);

            const QString out = m_tmp.filePath(r.name + "_dewarp.png");
            r.flattened = dewarp_image(r.path.toStdString(), out.toStdString(), &r.full);
            if (r.flattened) {
                const cv::Mat flat = cv::imread(out.toStdString(), cv::IMREAD_GRAYSCALE);
                QVERIFY(!flat.empty());
                double letter = 0;
                const auto lines = linesThroughFlattening(r.photo, r.photo.image.size(),
                                                          r.full.outputMap, flat.size(), &letter);
                r.trueAfter = straightnessOf(lines, letter);
            }

            cv::Mat low;
            cv::resize(r.photo.image, low, cv::Size(), 0.357, 0.357, cv::INTER_AREA);
            const QString lowPath = m_tmp.filePath(r.name + "_low.jpg");
            QVERIFY(cv::imwrite(lowPath.toStdString(), low, {cv::IMWRITE_JPEG_QUALITY, 95}));
            dewarp_image(lowPath.toStdString(),
                         m_tmp.filePath(r.name + "_low_dewarp.png").toStdString(), &r.low);
            photos << r.path;
            m_rows.push_back(std::move(r));
        }

        // The same photos converted as a person would, without and with Page Dewarp.
        const QString plainOut = m_tmp.filePath("plain"), dewarpOut = m_tmp.filePath("dewarp");
        m_plain = convert(photos, plainOut, false, m_tmp.path());
        m_dewarp = convert(photos, dewarpOut, true, m_tmp.path());
        QVERIFY2(m_plain.code == 0, qPrintable(m_plain.err));
        QVERIFY2(m_dewarp.code == 0, qPrintable(m_dewarp.err));
        auto writtenFor = [](const CliRun &run, const QString &file) {
            for (const QString &w : run.written)
                if (QFileInfo(w).fileName() == file)
                    return w;
            return QString();
        };
        for (Row &r : m_rows) {
            const QString file = QFileInfo(r.path).fileName() + ".txt";
            const QString without = readText(writtenFor(m_plain, file));
            const QString with = readText(writtenFor(m_dewarp, file));
            QVERIFY2(!without.isEmpty() && !with.isEmpty(), qPrintable(file));
            r.cerWithout = pagegen::charErrorRate(r.photo.text, without) / 100.0;
            r.cerWith = pagegen::charErrorRate(r.photo.text, with) / 100.0;
            qInfo("%-32s straightness true %.2f, measured %.2f (at a third %.2f); flattened: %s, "
                  "after true %.2f, measured %.2f; error rate %.3f without, %.3f with",
                  qPrintable(r.name), r.trueBefore, r.full.straightBefore, r.low.straightBefore,
                  r.flattened ? r.full.method.c_str() : "no", r.trueAfter, r.full.straightAfter,
                  r.cerWithout, r.cerWith);
        }
    }

    // The truth itself: the generator's bent lines are bent by about what was asked (the smile
    // from one to three letter heights deep: an RMS deviation of a few tenths), its flat lines
    // straight.
    void generatorKnowsTheLines_data() { familyRows(false); }
    void generatorKnowsTheLines()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        QVERIFY(r->photo.lines.size() >= 30);
        if (r->bent)
            QVERIFY2(r->trueBefore > 0.2 && r->trueBefore < 1.0,
                     qPrintable(QString::number(r->trueBefore)));
        else
            QVERIFY2(r->trueBefore < 0.01, qPrintable(QString::number(r->trueBefore)));
        // The lines lie on the page the photo shows.
        for (const auto &line : r->photo.lines)
            for (const cv::Point2d &p : line) {
                const cv::Point q(int(std::lround(p.x)), int(std::lround(p.y)));
                QVERIFY(cv::Rect(0, 0, r->photo.pageMask.cols, r->photo.pageMask.rows).contains(q));
                QVERIFY(r->photo.pageMask.at<uchar>(q));
            }
    }

    // A bent page measures bent and a flat one flat, at the photo's size and at a third of it.
    // Measured in median letter heights, which run smaller than the capital height the truth is
    // given in, so a bent page measures up to half as much again.
    void straightnessMeasuredAsTrue_data() { familyRows(false); }
    void straightnessMeasuredAsTrue()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        for (const DewarpStats *st : {&r->full, &r->low}) {
            const double measured = st->straightBefore;
            const QString why = QString("true %1, measured %2 (work %3x%4)")
                                    .arg(r->trueBefore)
                                    .arg(measured)
                                    .arg(st->workSize.width)
                                    .arg(st->workSize.height);
            QVERIFY2(st->spans >= 30, qPrintable(why));
            if (r->bent)
                QVERIFY2(measured >= 0.85 * r->trueBefore && measured <= 1.5 * r->trueBefore,
                         qPrintable(why));
            else
                QVERIFY2(measured >= 0 && measured < 0.1, qPrintable(why));
        }
    }

    // A bent page is flattened, and its lines come out straight by the truth: the generator's
    // lines taken through the flattening. The straightness the gate measured on the flattened
    // page agrees with that.
    void bentPagesFlattenedStraight_data() { familyRows(true); }
    void bentPagesFlattenedStraight()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        QVERIFY2(r->flattened, r->full.note.c_str());
        QCOMPARE(int(r->full.outcome), int(DewarpStats::Flattened));
        QVERIFY(r->full.note.empty());
        const QString why = QString("true %1 -> %2, measured %3 -> %4 by %5")
                                .arg(r->trueBefore)
                                .arg(r->trueAfter)
                                .arg(r->full.straightBefore)
                                .arg(r->full.straightAfter)
                                .arg(r->full.method.c_str());
        QVERIFY2(r->trueAfter >= 0 && r->trueAfter <= 0.1 && r->trueAfter <= r->trueBefore / 3,
                 qPrintable(why));
        QVERIFY2(std::fabs(r->full.straightAfter - r->trueAfter) <= 0.08, qPrintable(why));
        // At a third of the size as well.
        QCOMPARE(int(r->low.outcome), int(DewarpStats::Flattened));
    }

    // A flat page is left as it is, saying why.
    void flatPagesLeftAlone_data()
    {
        QTest::addColumn<QString>("name");
        for (const pagegen::BentPhotoCase &c : pagegen::bentPhotoCases())
            if (!c.bent)
                QTest::newRow(c.name) << QString(c.name);
    }
    void flatPagesLeftAlone()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        QVERIFY(!r->flattened);
        QCOMPARE(int(r->full.outcome), int(DewarpStats::NotBetter));
        QVERIFY2(QString::fromStdString(r->full.note)
                     .startsWith("Not flattened: the text lines are already straight"),
                 r->full.note.c_str());
        QVERIFY(!QFileInfo::exists(m_tmp.filePath(name + "_dewarp.png")));
    }

    // The table: converted with Page Dewarp, no photo reads worse than without, and the bent
    // ones read with at most 5 % character errors.
    void neverWorseWithDewarp_data() { familyRows(false); }
    void neverWorseWithDewarp()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        const QString why =
            QString("error rate %1 without, %2 with").arg(r->cerWithout).arg(r->cerWith);
        QVERIFY2(r->cerWith >= 0 && r->cerWith <= r->cerWithout, qPrintable(why));
        if (r->bent)
            QVERIFY2(r->cerWith <= 0.05, qPrintable(why));
    }

    // The conversion's summary names the pages Page Dewarp left as photographed, with the
    // reason, and no other.
    void summaryNamesUnflattenedPages_data() { familyRows(false); }
    void summaryNamesUnflattenedPages()
    {
        QFETCH(QString, name);
        const Row *r = row(name);
        QVERIFY(r);
        QString summary;
        for (const QString &line : m_dewarp.err.split('\n'))
            if (line.startsWith("Left unflattened "))
                summary = line;
        const QString mention = QFileInfo(r->path).fileName() + "): ";
        if (r->bent) {
            QVERIFY2(!summary.contains(mention), qPrintable(summary));
        } else {
            QVERIFY2(summary.contains(mention + "the text lines are already straight"),
                     qPrintable(m_dewarp.err));
        }
        // Without Page Dewarp nothing is said about flattening.
        QVERIFY(!m_plain.err.contains("unflattened"));
    }

    // Converted in the application with Page Dewarp on, the bent photo of the issue is shown
    // flattened in files mode (its lines measure straight) with no mark; a flat photo is shown
    // as it is, and its status carries the reason the mark shows.
    void filesModeShowsTheFlattenedPage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("flattened");
        QTest::newRow("smile_serif") << "smile_serif" << true;
        QTest::newRow("flat_serif") << "flat_serif" << false;
    }
    void filesModeShowsTheFlattenedPage()
    {
        QFETCH(QString, name);
        QFETCH(bool, flattened);
        const Row *r = row(name);
        QVERIFY(r);
        OcrImgModel model;
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(r->path).toString();
        in.orgSrc = in.src;
        in.pageDewarp = true;
        model.addItems({in});
        QVERIFY(model.waitForRuns(600000));
        const OcrImgItem *item = model.item(0);
        QVERIFY(item);
        QVERIFY2(item->isSuc(), qPrintable(item->errStr()));
        const std::string note = item->notFlattenedNote().toStdString();
        const QString shown = QUrl(item->viewSrc()).toLocalFile();
        if (!flattened) {
            QVERIFY2(QString::fromStdString(note).startsWith(
                         "Not flattened: the text lines are already straight"),
                     note.c_str());
            QVERIFY(!QFileInfo(shown).fileName().startsWith("flat-"));
            return;
        }
        QVERIFY2(note.empty(), note.c_str());
        QVERIFY2(QFileInfo(shown).fileName().startsWith("flat-"), qPrintable(shown));
        const cv::Mat page =
            cv::imread(QFile::encodeName(shown).toStdString(), cv::IMREAD_UNCHANGED);
        QVERIFY(!page.empty());
        QCOMPARE(page.channels(), 1);
        // Its lines are straight, by a measure of the test generator's own (each wide line's
        // RMS distance from its straight line, in line heights), where the photo's page, made
        // black and white the same way, measures bent.
        const double shownCurvature = pagegen::lineCurvature(QImage(shown));
        cv::Mat grey, bw;
        cv::cvtColor(r->photo.image, grey, cv::COLOR_BGR2GRAY);
        cv::adaptiveThreshold(grey, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 55, 25);
        cv::Mat inner;
        cv::erode(r->photo.pageMask, inner, cv::Mat::ones(61, 61, CV_8UC1));
        bw.setTo(255, inner == 0);
        const QImage photoBw(bw.data, bw.cols, bw.rows, int(bw.step), QImage::Format_Grayscale8);
        const double photoCurvature = pagegen::lineCurvature(photoBw.copy());
        const QString why = QString("line curvature %1 shown, %2 on the photo")
                                .arg(shownCurvature)
                                .arg(photoCurvature);
        qInfo("%s", qPrintable(why));
        QVERIFY2(shownCurvature >= 0 && shownCurvature <= 0.15, qPrintable(why));
        QVERIFY2(photoCurvature >= 2.5 * shownCurvature, qPrintable(why));
    }
};

QTEST_MAIN(TestDewarpPhotos)
#include "tst_dewarp_photos.moc"
