#include "ocr/image_input.h"
#include "ocr/pix_guard.h"
#include "ocr/reading_order.h"
#include "ocr/tesseract_ocr.h"
#include "ocr/tesseract_table.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <QDataStream>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <stdexcept>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <random>

Q_DECLARE_METATYPE(std::string)

namespace {

// Rows of 10-pixel-wide "characters" `blobRows` pixels tall: after the line smear each row is
// one blob exactly blobRows - 1 high, the text height the estimate reports.
cv::Mat blobRowsImage(int width, int height, int blobRows)
{
    // The canvas has three channels like a page loaded in colour, so the same picture serves both
    // the height estimate and the file based tests.
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    // Rows are 2 * blobRows + 20 pixels apart, which leaves more white between two rows than a row
    // is high: with blobRows 16 a row starts every 52 pixels and 36 of them are white. The
    // characters stand 14 pixels apart with gaps of 4, so smearing along the line joins a row
    // without joining its neighbours.
    for (int y = 40; y + blobRows + 40 < height; y += blobRows * 2 + 20)
        for (int x = 40; x + 10 < width * 4 / 5; x += 14)
            cv::rectangle(img, cv::Rect(x, y, 10, blobRows), cv::Scalar(0, 0, 0), cv::FILLED);
    // At 1600 x 1200 with blobRows 16 this gives 22 rows, the last starting at y = 1132. A picture
    // too low for one row with its 40 pixel margins comes back blank.
    return img;
}

// Joins the words of the block results with single spaces, in the order of the set, with nothing
// to mark where a block ends. Results of another type are passed over and an empty set gives an
// empty string, so comparing this with the drawn lines joined by spaces checks wording and reading
// order together.
QString wordsText(const TesseractResultSet &set)
{
    QStringList out;
    for (const AbsTesseractResult *r : set)
        if (auto b = dynamic_cast<const TesseractBlockResult *>(r))
            for (const TesseractWord &w : b->words)
                out << QString::fromStdString(w.text);
    // Line breaks are lost here; tests that care about lines go through tesseract_resultset_fields
    // instead.
    return out.join(' ');
}

} // namespace

// Needed so that addColumn and QFETCH can carry the error kind in a test row; it has to stand at
// global scope, before the class that uses it.
Q_DECLARE_METATYPE(platform::ErrorCode)

class TestTesseractOcr : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Folder of the language data in the encoding of file names, filled by initTestCase and only
    // read afterwards. The orientation tests expect the orientation data in the same folder.
    QByteArray m_tessdata;

    // Builds a name inside the temporary folder without creating anything, so it also serves for
    // files that must not exist. The result is encoded bytes because the functions under test and
    // OpenCV take plain character paths.
    QByteArray path(const char *name) const { return QFile::encodeName(m_tmp.filePath(name)); }

    // OpenCV picks the format from the extension in `name`, so "x.png" is stored losslessly.
    // Writing to a name used before replaces that file.
    QByteArray writeImage(const char *name, const cv::Mat &img) const
    {
        const QByteArray p = path(name);
        // Ends the whole run rather than failing one test: without its fixture a test would report
        // a fault in the code under test. QVERIFY cannot be used here, since it returns without a
        // value.
        if (!cv::imwrite(p.constData(), img))
            qFatal("cannot write fixture %s", p.constData());
        return p;
    }

    // Saves `page`, normalises it in memory as a recognition run does (turning it upright and
    // straight when `upright`) and recognises it. `scale` gets the normalised size over the drawn
    // size, `lightOnDark` whether the page was read with the inverted reading.
    TesseractResultSet recognise(const QImage &page, const char *name, bool upright,
                                 ocr::UprightResult *turned, QSizeF *scale,
                                 const QByteArray &turnedPath = QByteArray(),
                                 bool *lightOnDark = nullptr)
    {
        const QByteArray src = path((std::string(name) + ".png").c_str());
        if (!page.save(QString::fromLocal8Bit(src)))
            qFatal("cannot write fixture %s", src.constData());
        // As a run reading English asks.
        const ocr::UprightOptions options = uprightOptions(upright, upright, "eng");
        std::string err;
        ocr::NormalisedPage normalised;
        if (!ocr::normalise_page(src, false, false, options, &normalised, &err,
                                 turnedPath.isEmpty() ? nullptr : turnedPath.constData())) {
            qWarning("%s", err.c_str());
            return {};
        }
        if (turned)
            *turned = normalised.upright;
        if (scale)
            *scale = QSizeF(double(normalised.image.cols) / page.width(),
                            double(normalised.image.rows) / page.height());
        if (lightOnDark)
            *lightOnDark = normalised.lightOnDark;
        TesseractResultSet set = tesseract_page2html(m_tessdata, "eng", normalised, &err);
        if (!err.empty())
            qWarning("%s", err.c_str());
        return set;
    }

    // Fills the options from the test's own language folder. Turning and straightening are
    // separate switches, and `languages` matters even before reading: it decides whether the shape
    // of the lines may settle the orientation or the detection has to.
    ocr::UprightOptions uprightOptions(bool rotate, bool deskew, const std::string &languages) const
    {
        ocr::UprightOptions options;
        options.rotate = rotate;
        options.deskew = deskew;
        options.tessdataDir = m_tessdata.toStdString();
        options.languages = languages;
        return options;
    }

    // The prose of the light-on-dark pages, and the words each extra adds.
    static QStringList lightOnDarkProse()
    {
        return {"Sales grew by twelve percent over the year before,",
                "while costs stayed level in every branch office.",
                "The board thanks all staff for their steady work."};
    }
    static QStringList lightOnDarkWords(const QString &extra)
    {
        if (extra == "inverse")
            return {"Quarterly", "results", "northern", "region"};
        if (extra == "tablehead")
            return {"Branch", "Revenue", "Change"};
        if (extra == "bold")
            return {"Annual", "Report"};
        return {};
    }
    // A letter-sized page of prose at `dpi`, with one of: a large bold heading ("bold"), rules
    // four points thick ("rules"), a stamp's ring over the text ("stamp"), a heading printed
    // white on a black band ("inverse"), a table whose heading row is dark with white letters
    // ("tablehead") or a grey picture ("picture"); or the whole page as a negative ("negative").
    static QImage lightOnDarkFixture(const QString &extra, int dpi)
    {
        const double k = dpi / 300.0;
        auto px = [k](double v) { return int(std::lround(v * k)); };
        QImage page(px(2480), px(1600), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPixelSize(px(46));
        QFont heading = body;
        heading.setPixelSize(px(70));
        heading.setBold(true);
        p.setFont(body);
        p.setPen(Qt::black);
        int y = px(560);
        for (const QString &line : lightOnDarkProse()) {
            p.drawText(px(200), y, line);
            y += px(90);
        }
        if (extra == "bold") {
            p.setFont(heading);
            p.drawText(px(200), px(300), QStringLiteral("Annual Report"));
        } else if (extra == "rules") {
            p.fillRect(px(200), px(420), px(2000), std::max(2, px(17)), Qt::black);
            p.fillRect(px(200), px(900), px(2000), std::max(2, px(17)), Qt::black);
        } else if (extra == "stamp") {
            p.setPen(QPen(QColor(60, 60, 60), px(14)));
            p.drawEllipse(QRect(px(1300), px(380), px(600), px(420)));
        } else if (extra == "inverse") {
            p.fillRect(px(180), px(200), px(2100), px(130), Qt::black);
            p.setFont(heading);
            p.setPen(Qt::white);
            p.drawText(px(220), px(295),
                       QStringLiteral("Quarterly results for the northern region"));
        } else if (extra == "tablehead") {
            const int top = px(900), row = px(100);
            p.fillRect(px(200), top, px(1800), row, QColor(40, 40, 40));
            p.setPen(QPen(Qt::black, std::max(1, px(3))));
            for (int r = 0; r <= 3; ++r)
                p.drawLine(px(200), top + r * row, px(2000), top + r * row);
            for (int c : {200, 800, 1400, 2000})
                p.drawLine(px(c), top, px(c), top + 3 * row);
            const QStringList head{"Branch", "Revenue", "Change"};
            const QStringList cells{"North", "1200", "12", "South", "980", "4"};
            for (int c = 0; c < 3; ++c) {
                p.setPen(Qt::white);
                p.drawText(px(230 + 600 * c), top + px(68), head[c]);
                p.setPen(Qt::black);
                for (int r = 0; r < 2; ++r)
                    p.drawText(px(230 + 600 * c), top + row * (r + 1) + px(68), cells[r * 3 + c]);
            }
        } else if (extra == "picture") {
            QLinearGradient shade(px(1500), px(150), px(2300), px(450));
            shade.setColorAt(0, QColor(30, 30, 30));
            shade.setColorAt(1, QColor(110, 110, 110));
            p.fillRect(QRect(px(1500), px(100), px(800), px(380)), shade);
        }
        if (extra == "negative")
            page.invertPixels();
        return page;
    }

    // A short page of prose lines, for turning and skewing.
    static pagegen::DrawnPage shortPage(QStringList *lines)
    {
        *lines = pagegen::prose(70, 42, 11);
        // 12 point type at 300 dots per inch on 2480 x 1500 pixels, about the width of an A4
        // sheet. The page is wider than high, so a quarter turn changes its size and a wrong one
        // cannot pass unnoticed.
        return pagegen::drawText(*lines, 12, 300, 2480, 1500);
    }

private slots:
    // Qt Test calls this slot before the others and runs none of them if it fails, so the tests
    // and their data functions can rely on the temporary folder and on m_tessdata.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // What is kept is the folder around the English data, not the file, because the engine is
        // given a folder and a language code.
        const QString eng = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY2(!eng.isEmpty(), "English language data is needed");
        m_tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());
    }

    void targetSize_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("t");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("enlarge");
        QTest::addRow("lines_15px_landscape_doubles")
            << 2000 << 1000 << 15 << QSize(4000, 2000) << true;
        QTest::addRow("lines_120px_clamped_to_1024")
            << 3000 << 4000 << 120 << QSize(768, 1024) << false;
        QTest::addRow("clamped_to_6144") << 3000 << 2000 << 10 << QSize(6144, 4096) << true;
        QTest::addRow("square_as_portrait") << 1000 << 1000 << 20 << QSize(1500, 1500) << true;
        QTest::addRow("portrait_truncates") << 999 << 1001 << 20 << QSize(1498, 1501) << true;
        QTest::addRow("same_long_side_not_enlarged")
            << 900 << 1200 << 30 << QSize(900, 1200) << false;
        QTest::addRow("no_estimate_keeps_size") << 640 << 480 << 0 << QSize(640, 480) << false;
    }

    void targetSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, t);
        QFETCH(QSize, expected);
        QFETCH(bool, enlarge);
        const ocr::FixDpiSize s = ocr::fixdpi_target_size(w, h, t);
        QCOMPARE(QSize(s.width, s.height), expected);
        QCOMPARE(s.enlarge, enlarge);
    }

    void textHeightEstimate_data()
    {
        QTest::addColumn<int>("blobRows");
        QTest::addColumn<int>("expected");
        // Two different heights are used so that an estimate that merely returned a constant could
        // not pass.
        QTest::addRow("rows_16_give_15") << 16 << 15;
        QTest::addRow("rows_31_give_30") << 31 << 30;
    }

    void textHeightEstimate()
    {
        QFETCH(int, blobRows);
        QFETCH(int, expected);
        QCOMPARE(checkTextHeight(blobRowsImage(1600, 1200, blobRows)), expected);
    }

    void textHeightOfProse_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // Ascender to descender of Liberation Serif at 300 dpi is about 1.1 em.
        QTest::addRow("prose_10pt") << 10 << 32 << 44;
        // 16 points at 300 dots per inch are 16 * 300 / 72, about 67 pixels to the em. The
        // accepted range is wide because the measure depends on which letters a line holds.
        QTest::addRow("prose_16pt") << 16 << 52 << 70;
    }

    void textHeightOfProse()
    {
        // Ordinary prose has many dots of i and j, each smeared into a small flat blob of its
        // own; the estimate must still be the height of the lines.
        QFETCH(int, pointSize);
        QFETCH(int, low);
        QFETCH(int, high);
        const pagegen::DrawnPage page = pagegen::drawProsePage(pointSize, 300, 3);
        // Guards the fixture: with few letters i on the page there would be few stray dots, and
        // the test would not exercise what it is about.
        QVERIFY(page.text.count('i') > 40);
        QVERIFY(page.image.save(m_tmp.filePath("prose.png")));
        // The page goes through a PNG so that the estimate gets what it gets in use, a three
        // channel image loaded by OpenCV, with the drawn pixels unchanged.
        const int t = checkTextHeight(cv::imread(path("prose.png").constData()));
        QVERIFY2(t >= low && t <= high, qPrintable(QString::number(t)));
    }

    // The rows are the same as in the plain case with 16 pixel characters, so the answer must
    // remain 15 once the frame and the rule are added.
    void textHeightIgnoresRulingLines()
    {
        cv::Mat img = blobRowsImage(1600, 1200, 16);
        // A table frame: long thin lines must not count as text lines.
        cv::rectangle(img, cv::Rect(20, 20, 1500, 1100), cv::Scalar(0, 0, 0), 3);
        // The rule at y = 600 lies in the white between the rows that start at 560 and 612, so it
        // adds a long thin blob of its own and changes none of the text blobs.
        cv::line(img, cv::Point(20, 600), cv::Point(1520, 600), cv::Scalar(0, 0, 0), 3);
        QCOMPARE(checkTextHeight(img), 15);
    }

    // Rows of dots and dashes read as letters are dropped; what the engine read of real text,
    // even unsure or small, is kept.
    void leaderWordsDropped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::addColumn<float>("conf");
        QTest::addColumn<int>("confidentWords"); // of letter height 30 beside it
        QTest::addColumn<QString>("ink");        // what the page shows in the word's box, if given
        QTest::addColumn<bool>("dropped");
        QTest::addRow("dots_read_as_letters")
            << "eeSDeeeeeteeSeems" << 6 << 31.f << 5 << "" << true;
        QTest::addRow("dashes_read_as_letters_and_digits")
            << "iacea:sicosecs1ewis" << 10 << 55.f << 5 << "" << true;
        QTest::addRow("dots_read_as_dots") << "............" << 6 << 31.f << 5 << "" << false;
        QTest::addRow("short_fragment") << "ee" << 6 << 31.f << 5 << "" << false;
        QTest::addRow("unsure_word_of_letter_height")
            << "Rovenue" << 28 << 20.f << 5 << "" << false;
        QTest::addRow("small_word_read_with_confidence") << "note" << 8 << 92.f << 5 << "" << false;
        QTest::addRow("lowercase_word_without_ascenders")
            << "seesaw" << 16 << 40.f << 5 << "" << false;
        QTest::addRow("unsure_word_in_small_print") << "Summary" << 10 << 40.f << 5 << "" << false;
        QTest::addRow("too_little_read_to_judge")
            << "eeSDeeeeeteeSeems" << 6 << 31.f << 2 << "" << false;
        // The engine gives a leader row the box of its whole line: the ink shows it.
        QTest::addRow("dots_in_a_box_of_line_height")
            << "visisisins" << 32 << 0.f << 5 << "dots" << true;
        QTest::addRow("dashes_in_a_box_of_line_height")
            << "sicseeawevaiers" << 32 << 12.f << 5 << "dashes" << true;
        QTest::addRow("unsure_word_whose_ink_is_letters")
            << "Rovenue" << 32 << 20.f << 5 << "letters" << false;
        QTest::addRow("dots_read_with_confidence")
            << "visisisins" << 32 << 90.f << 5 << "dots" << false;
        QTest::addRow("two_specks_only") << "vis" << 32 << 0.f << 5 << "two_specks" << false;
    }
    void leaderWordsDropped()
    {
        QFETCH(QString, text);
        QFETCH(int, height);
        QFETCH(float, conf);
        QFETCH(int, confidentWords);
        QFETCH(QString, ink);
        QFETCH(bool, dropped);
        std::vector<TesseractBlockResult> blocks(2);
        for (int i = 0; i < confidentWords; ++i) {
            TesseractWord w;
            w.text = "Total";
            w.left = 100 * i;
            w.right = w.left + 80;
            w.top = 40 * i;
            w.bottom = w.top + 30;
            w.conf = 90;
            blocks[0].words.push_back(w);
        }
        TesseractWord leader;
        leader.text = text.toStdString();
        leader.left = 10;
        // Leaders run across the line; letters take about 0.6 of their height each.
        leader.right = text == "Summary" ? 10 + 4 * height : 600;
        leader.top = 500;
        leader.bottom = 500 + height;
        leader.conf = conf;
        blocks[1].words.push_back(leader);

        // The page's ink, as the engine thresholds it (1 = ink), drawn black on white.
        cv::Mat page(700, 700, CV_8UC1, cv::Scalar(255));
        const int base = leader.bottom - 5;
        if (ink == "dots") {
            for (int x = 20; x < 590; x += 12)
                cv::circle(page, cv::Point(x, base), 2, cv::Scalar(0), cv::FILLED);
        } else if (ink == "dashes") {
            for (int x = 20; x < 580; x += 20)
                cv::line(page, cv::Point(x, base - 6), cv::Point(x + 10, base - 6), cv::Scalar(0),
                         3);
        } else if (ink == "letters") {
            // Letters with dots of their own (i, j) and a full stop among them.
            cv::putText(page, "Revenue in ij. Total", cv::Point(20, base), cv::FONT_HERSHEY_SIMPLEX,
                        0.9, cv::Scalar(0), 2);
        } else if (ink == "two_specks") {
            cv::circle(page, cv::Point(30, base), 2, cv::Scalar(0), cv::FILLED);
            cv::circle(page, cv::Point(60, base), 2, cv::Scalar(0), cv::FILLED);
        }
        ocr::PixPtr grey = ocr::pix_from_mat(page, 300);
        QVERIFY(grey);
        ocr::PixPtr binary(pixConvertTo1(grey.get(), 128));
        QVERIFY(binary);

        QCOMPARE(drop_leader_words(blocks, ink.isEmpty() ? nullptr : binary.get()),
                 dropped ? 1 : 0);
        QCOMPARE(blocks[0].words.size(), size_t(confidentWords));
        QCOMPARE(blocks[1].words.empty(), dropped);
    }

    // Blocks in reading order: running heads and page feet of one line each outside the rest,
    // blocks that share a column down the page, the engine's order otherwise. Each block is
    // "name:left,top,right,bottom" (two of the engine's lines) or "name:left,top,right,bottom:1"
    // (one line), or with ":?" words that carry no line; given in the engine's order.
    void blocksInReadingOrder_data()
    {
        QTest::addColumn<QStringList>("engineOrder");
        QTest::addColumn<QStringList>("expected");
        const QString col1 = "col1:100,200,1100,3000", col2 = "col2:1300,200,2300,3000";
        QTest::addRow("page_foot_given_first") << QStringList{"foot:90,3150,600,3190:1", col1, col2}
                                               << QStringList{"col1", "col2", "foot"};
        QTest::addRow("page_foot_in_two_blocks_given_apart")
            << QStringList{"date:700,3155,1000,3192:1", col1, "number:90,3150,600,3190:1", col2}
            << QStringList{"col1", "col2", "number", "date"};
        QTest::addRow("title_byline_and_credit_under_the_text")
            << QStringList{col1, "credit:100,3400,900,3430:1", col2, "title:100,3100,2300,3250:1",
                           "byline:100,3300,900,3340:1"}
            << QStringList{"col1", "col2", "title", "byline", "credit"};
        QTest::addRow("running_head_over_second_column_given_after_the_first")
            << QStringList{col1, "head:1700,80,2000,120:1", col2}
            << QStringList{"head", "col1", "col2"};
        // A paragraph under the first column, lower than the second column's end, is no foot.
        QTest::addRow("paragraph_low_in_first_column_stays")
            << QStringList{"col1:100,200,1100,2000", "para:100,2900,1100,3100",
                           "col2:1300,200,2300,2800"}
            << QStringList{"col1", "para", "col2"};
        // Without the engine's lines a block is not taken for a line of its own.
        QTest::addRow("foot_without_lines_down_its_column")
            << QStringList{"foot:90,3150,600,3190:?", col1, col2}
            << QStringList{"col1", "foot", "col2"};
        QTest::addRow("opening_line_beside_drop_capital_given_after_its_paragraph")
            << QStringList{"para:260,150,1100,800", "opening:100,120,1100,200", col2}
            << QStringList{"opening", "para", "col2"};
        QTest::addRow("heading_across_given_last")
            << QStringList{"col1:100,400,1100,3000", "col2:1300,400,2300,3000",
                           "heading:100,150,2300,300"}
            << QStringList{"heading", "col1", "col2"};
        QTest::addRow("caption_between_columns_after_both")
            << QStringList{col1, "caption:1000,2300,1400,2600", col2}
            << QStringList{"col1", "col2", "caption"};
        // The layout's reading of a bent page: one block spread over the pieces of both
        // columns keeps its place.
        QTest::addRow("block_spread_over_columns_keeps_its_place")
            << QStringList{"a:100,200,1100,1500", "b:100,1600,1100,3000", "c:1300,200,2300,3000",
                           "spread:300,250,2200,2900"}
            << QStringList{"a", "b", "c", "spread"};
        // Columns side by side keep the engine's order, whichever starts higher.
        QTest::addRow("side_by_side_kept")
            << QStringList{"right:1300,100,2300,900", "left:100,300,1100,900"}
            << QStringList{"right", "left"};
        // A block reaching a little into the next column does not share it.
        QTest::addRow("slight_overlap_kept")
            << QStringList{"low:1000,2000,2000,2100", "high:100,100,1100,900"}
            << QStringList{"low", "high"};
        QTest::addRow("already_in_order")
            << QStringList{"a:100,100,1000,200", "b:100,300,1000,400", "c:100,500,1000,600"}
            << QStringList{"a", "b", "c"};
        QTest::addRow("receipt_amounts_beside_labels")
            << QStringList{"labels:50,300,400,900", "amounts:500,300,700,900",
                           "total:50,1000,700,1050"}
            << QStringList{"labels", "amounts", "total"};
        // The engine sometimes gives the last line of each column a block of its own: set no
        // further apart than lines are, it stays with its column.
        QTest::addRow("last_lines_of_columns_stay")
            << QStringList{col1, "last1:100,3010,800,3046:1", col2, "last2:1300,3010,1900,3046:1"}
            << QStringList{"col1", "last1", "col2", "last2"};
        // Lines of a receipt as blocks of their own: with no block of several lines the usual
        // space between lines is unknown, and they are put down their columns.
        QTest::addRow("receipt_of_single_lines_down_its_columns")
            << QStringList{"shop:100,50,600,90:1", "cash:100,300,300,340:1",
                           "total:100,200,300,240:1", "amount:500,205,650,240:1",
                           "paid:500,300,650,338:1"}
            << QStringList{"shop", "total", "cash", "amount", "paid"};
    }

    void blocksInReadingOrder()
    {
        QFETCH(QStringList, engineOrder);
        QFETCH(QStringList, expected);
        std::vector<TesseractBlockResult> blocks;
        for (const QString &layout : engineOrder) {
            const QStringList fields = layout.split(':');
            const QStringList box = fields[1].split(',');
            const QString lines = fields.value(2);
            TesseractBlockResult b;
            const int l = box[0].toInt(), t = box[1].toInt(), r = box[2].toInt(),
                      bo = box[3].toInt();
            const int mid = (l + r) / 2;
            struct Placed
            {
                QRect box;
                int line;
            };
            // Two words side by side on the first line, and one on a second line below unless
            // the block is one line.
            std::vector<Placed> words{
                {QRect(QPoint(l, t), QPoint(mid - 10, std::min(bo, t + 30))), 0},
                {QRect(QPoint(mid, t), QPoint(r, bo)), 0}};
            if (lines != "1" && lines != "?")
                words.push_back({QRect(QPoint(l, std::max(t, bo - 30)), QPoint(mid, bo)), 1});
            // The engine's lines: 36 pixels high, 46 apart, down the block.
            if (lines != "?") {
                for (int y = t; y == t || y + 36 <= bo; y += 46) {
                    TesseractLine line;
                    line.left = l;
                    line.right = r;
                    line.top = y;
                    line.bottom = lines == "1" ? bo : y + 36;
                    b.lines.push_back(line);
                    if (lines == "1")
                        break;
                }
            }
            for (const Placed &p : words) {
                TesseractWord word;
                word.text = fields[0].toStdString();
                word.left = p.box.left();
                word.top = p.box.top();
                word.right = p.box.right();
                word.bottom = p.box.bottom();
                word.conf = 90;
                word.line = lines == "?" ? -1 : p.line;
                b.words.push_back(word);
            }
            blocks.push_back(std::move(b));
        }
        order_blocks_for_reading(blocks);
        QStringList got;
        for (const TesseractBlockResult &b : blocks)
            got << QString::fromStdString(b.words.front().text);
        QCOMPARE(got, expected);
    }

    void readingScale_data()
    {
        QTest::addColumn<int>("charHeight");
        QTest::addColumn<double>("scale");
        QTest::addRow("unmeasured_kept") << 0 << 1.0;
        QTest::addRow("small_enlarged_to_band") << 10 << 1.9;
        QTest::addRow("tiny_enlarged_at_most_4") << 3 << 4.0;
        QTest::addRow("band_bottom_kept") << 19 << 1.0;
        QTest::addRow("band_top_kept") << 32 << 1.0;
        QTest::addRow("large_reduced_to_band") << 64 << 0.5;
    }

    void readingScale()
    {
        QFETCH(int, charHeight);
        QFETCH(double, scale);
        QCOMPARE(ocr::reading_scale(charHeight), scale);
    }

    // The character height of a page of prose, and of the same page as photographs and scans
    // spoil it: the measure holds whatever surrounds, shades, crosses or bends the lines.
    void characterHeightHolds_data()
    {
        QTest::addColumn<QString>("spoil");
        for (const char *s :
             {"dark_border", "small_sheet_on_dark_table", "negative", "light_on_blue", "shaded",
              "halftone_background", "ruled_grid", "sideways", "bent_lines"})
            QTest::addRow("%s", s) << QString(s);
    }

    void characterHeightHolds()
    {
        QFETCH(QString, spoil);
        const pagegen::DrawnPage page = pagegen::drawProsePage(11, 300, 5);
        cv::Mat grey;
        {
            const QImage g = page.image.convertToFormat(QImage::Format_Grayscale8);
            grey = cv::Mat(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.constBits()),
                           size_t(g.bytesPerLine()))
                       .clone();
        }
        const int plain = ocr::character_height(grey);
        // 11-point type at 300 dpi: letters 20 to 35 pixels high.
        QVERIFY2(plain >= 18 && plain <= 36, qPrintable(QString::number(plain)));
        cv::Mat spoilt = grey.clone();
        cv::RNG rng(17);
        if (spoil == "dark_border") {
            // The sheet photographed on a dark table: the page takes 80 % of the frame.
            cv::Mat frame(grey.rows * 5 / 4, grey.cols * 5 / 4, CV_8UC1, cv::Scalar(35));
            grey.copyTo(frame(cv::Rect(grey.cols / 8, grey.rows / 8, grey.cols, grey.rows)));
            spoilt = frame;
        } else if (spoil == "small_sheet_on_dark_table") {
            // The page takes a third of the frame: most of the picture is dark.
            cv::Mat frame(grey.rows * 7 / 4, grey.cols * 7 / 4, CV_8UC1, cv::Scalar(35));
            grey.copyTo(
                frame(cv::Rect(grey.cols * 3 / 8, grey.rows * 3 / 8, grey.cols, grey.rows)));
            spoilt = frame;
        } else if (spoil == "negative") {
            spoilt = 255 - grey;
        } else if (spoil == "light_on_blue") {
            // Pale letters on a mid-dark ground, as a coloured banner in grey.
            spoilt = 70 + grey * (150.0 / 255);
            cv::bitwise_not(spoilt, spoilt);
            spoilt = spoilt + 80;
        } else if (spoil == "shaded") {
            // Light falling off to a third toward one edge.
            for (int x = 0; x < spoilt.cols; ++x)
                spoilt.col(x) *= 0.35 + 0.65 * x / spoilt.cols;
        } else if (spoil == "halftone_background") {
            // A tinted background printed as a screen of dots (2 pixels every 6, rows offset),
            // and scattered specks.
            for (int y = 0; y < spoilt.rows - 1; y += 6)
                for (int x = (y / 6) % 2 * 3; x < spoilt.cols - 1; x += 6)
                    spoilt(cv::Rect(x, y, 2, 2)).setTo(110);
            for (int i = 0; i < 20000; ++i)
                spoilt.at<uchar>(rng.uniform(0, spoilt.rows), rng.uniform(0, spoilt.cols)) = 0;
        } else if (spoil == "ruled_grid") {
            for (int y = 0; y < spoilt.rows; y += 150)
                cv::line(spoilt, cv::Point(0, y), cv::Point(spoilt.cols, y), cv::Scalar(0), 5);
            for (int x = 0; x < spoilt.cols; x += 400)
                cv::line(spoilt, cv::Point(x, 0), cv::Point(x, spoilt.rows), cv::Scalar(0), 5);
        } else if (spoil == "sideways") {
            cv::rotate(grey, spoilt, cv::ROTATE_90_CLOCKWISE);
        } else if (spoil == "bent_lines") {
            // Every line bent in a smile two line heights deep, as on a curved page.
            cv::Mat mapX(grey.size(), CV_32FC1), mapY(grey.size(), CV_32FC1);
            for (int y = 0; y < grey.rows; ++y)
                for (int x = 0; x < grey.cols; ++x) {
                    const double u = 2.0 * x / grey.cols - 1;
                    mapX.at<float>(y, x) = float(x);
                    mapY.at<float>(y, x) = float(y - 140 * (u * u - 0.5));
                }
            cv::remap(grey, spoilt, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(255));
        }
        const int measured = ocr::character_height(spoilt);
        QVERIFY2(std::abs(measured - plain) * 100 <= plain * 20,
                 qPrintable(QString("%1 measured, %2 on the plain page").arg(measured).arg(plain)));
        // A page without text has none.
        QCOMPARE(ocr::character_height(cv::Mat(600, 800, CV_8UC1, cv::Scalar(255))), 0);
    }

    // Pages whose characters are too small or too large for the engine reach it rescaled into
    // the reading band, and read.
    void normalisedIntoReadingBand_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<bool>("enlarged");
        QTest::addColumn<bool>("reduced");
        QTest::addRow("fax_100dpi_enlarged") << 100 << 11 << true << false;
        QTest::addRow("scan_300dpi_kept") << 300 << 11 << false << false;
        QTest::addRow("scan_600dpi_reduced") << 600 << 12 << false << true;
    }

    void normalisedIntoReadingBand()
    {
        QFETCH(int, dpi);
        QFETCH(int, pointSize);
        QFETCH(bool, enlarged);
        QFETCH(bool, reduced);
        QStringList lines = pagegen::prose(60, 50, 9);
        const pagegen::DrawnPage page =
            pagegen::drawText(lines, pointSize, dpi, dpi * 827 / 100, dpi * 5);
        const QByteArray src = path("band.png");
        QVERIFY(page.image.save(QString::fromLocal8Bit(src)));
        ocr::NormalisedPage normalised;
        std::string err;
        QVERIFY2(ocr::normalise_page(src, false, false, ocr::UprightOptions(), &normalised, &err),
                 err.c_str());
        QCOMPARE(normalised.scale > 1.05, enlarged);
        QCOMPARE(normalised.scale < 0.95, reduced);
        QCOMPARE(normalised.image.cols, int(std::lround(page.image.width() * normalised.scale)));
        const double chars = normalised.charHeight * normalised.scale;
        QVERIFY2(chars >= ocr::kReadingHeightMin - 1 && chars <= ocr::kReadingHeightMax + 1,
                 qPrintable(QString::number(chars)));
        TesseractResultSet set = tesseract_page2html(m_tessdata, "eng", normalised, &err);
        QVERIFY2(err.empty(), err.c_str());
        const double cer = pagegen::charErrorRate(page.text, wordsText(set));
        QVERIFY2(cer < 1.0, qPrintable(QString("%1 %").arg(cer)));
    }

    // Seven boxes of 60 x 80 pixels with 60 pixels of white between them are too far apart to
    // merge into a line. The estimate is then 0, and a page without an estimate must pass through
    // at its own size.
    void fixdpiNoLineShapedBlobs()
    {
        cv::Mat img(700, 900, CV_8UC3, cv::Scalar(255, 255, 255));
        for (int x = 50; x < 800; x += 120)
            cv::rectangle(img, cv::Rect(x, 100, 60, 80), cv::Scalar(0, 0, 0), cv::FILLED);
        QCOMPARE(checkTextHeight(img), 0);
        const QByteArray src = writeImage("squares.png", img);
        std::string info;
        // Passing null for the error text is allowed. The information text reports the size before
        // and after, which shows that no scaling took place.
        QVERIFY(tesseract_fixdpi(src, path("squares_out.jpg"), false, false, nullptr, &info));
        QCOMPARE(QString::fromStdString(info), QString("(900,700)->(900,700)"));
    }

    void fixdpiChannels_data()
    {
        QTest::addColumn<bool>("gray");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<int>("channels");
        // The columns are grey requested, black and white requested, whether the fixture holds a
        // coloured patch, and the number of channels the written file must have.
        QTest::addRow("colour_kept") << false << false << true << 3;
        QTest::addRow("gray") << true << false << true << 1;
        // Grey is not asked for here, yet one channel is expected, because two-valued output has
        // no use for colour.
        QTest::addRow("binary_implies_gray") << false << true << true << 1;
        // Stored in colour, but every pixel grey: the engine gets one channel.
        QTest::addRow("colourless_page_to_grey") << false << false << false << 1;
    }

    void fixdpiChannels()
    {
        QFETCH(bool, gray);
        QFETCH(bool, binary);
        QFETCH(bool, colour);
        QFETCH(int, channels);
        cv::Mat img = blobRowsImage(1200, 900, 31);
        // The patch is the only thing that differs between the two kinds of page: blue 30, green
        // 120, red 200 is clearly coloured, three times 120 is grey although stored in three
        // channels.
        cv::rectangle(img, cv::Rect(0, 0, 300, 300),
                      colour ? cv::Scalar(30, 120, 200) : cv::Scalar(120, 120, 120), cv::FILLED);
        const QByteArray src = writeImage("colour.png", img);
        const QByteArray dst = path("colour_out.png"); // lossless, so binary stays two-valued
        std::string err;
        QVERIFY2(tesseract_fixdpi(src, dst, gray, binary, &err, nullptr), err.c_str());
        // The file is loaded unchanged, because the default mode of imread would turn a one
        // channel file into three and hide what was written.
        const cv::Mat out = cv::imread(dst.constData(), cv::IMREAD_UNCHANGED);
        QCOMPARE(out.channels(), channels);
        if (binary) {
            // Marks the pixels that are neither black nor white; a proper two-valued result has
            // none.
            cv::Mat other = (out != 0) & (out != 255);
            QCOMPARE(cv::countNonZero(other), 0);
        }
    }

    void fixdpiBadInput_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<platform::ErrorCode>("kind");
        using platform::ErrorCode;

        QTest::addRow("missing") << path("no_such.png") << "image file not found"
                                 << ErrorCode::FileGone;
        QTest::addRow("folder") << QFile::encodeName(m_tmp.path()) << "not an image file"
                                << ErrorCode::ImageUnreadable;

        QFile empty(m_tmp.filePath("empty.png"));
        empty.open(QIODevice::WriteOnly);
        empty.close();
        QTest::addRow("empty") << path("empty.png") << "image file is empty"
                               << ErrorCode::ImageUnreadable;

        QFile text(m_tmp.filePath("text.png"));
        text.open(QIODevice::WriteOnly);
        text.write("this is not an image at all\n");
        text.close();
        QTest::addRow("not_an_image")
            << path("text.png") << "cannot read image" << ErrorCode::ImageUnreadable;

        const QByteArray good = writeImage("good.png", blobRowsImage(400, 300, 16));
        QFile in(QString::fromLocal8Bit(good));
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        QFile cut(m_tmp.filePath("truncated.png"));
        cut.open(QIODevice::WriteOnly);
        cut.write(bytes.left(bytes.size() / 3));
        cut.close();
        QTest::addRow("truncated_png")
            << path("truncated.png") << "cannot read image" << ErrorCode::ImageUnreadable;

        writeImage("one.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 0, 0)));
        QTest::addRow("one_pixel")
            << path("one.png") << "image too small (1x1" << ErrorCode::ImageTooSmall;

        writeImage("wide.png", cv::Mat(16, 40000, CV_8UC1, cv::Scalar(255)));
        QTest::addRow("side_over_32767")
            << path("wide.png") << "image too large (40000x16" << ErrorCode::ImageTooLarge;

        writeImage("huge.png", cv::Mat(10050, 10050, CV_8UC1, cv::Scalar(255)));
        QTest::addRow("over_100_megapixels")
            << path("huge.png") << "image too large (10050x10050" << ErrorCode::ImageTooLarge;

        // A BMP header the image library does not read declaring 60000 x 60000 pixels: the
        // decoder refused it with its own assertion text ("(-215:Assertion failed) pixels <=
        // CV_IO_MAX_IMAGE_PIXELS").
        QFile bmp(m_tmp.filePath("declared_huge.bmp"));
        bmp.open(QIODevice::WriteOnly);
        QByteArray header(54, '\0');
        QDataStream ds(&header, QIODevice::WriteOnly);
        ds.setByteOrder(QDataStream::LittleEndian);
        const quint32 rowBytes = (60000 * 3 + 3) & ~3u;
        ds.writeRawData("BM", 2);
        ds << quint32(54 + rowBytes * 60000u) << quint16(0) << quint16(0) << quint32(54);
        ds << quint32(40) << qint32(60000) << qint32(60000) << quint16(1) << quint16(24)
           << quint32(0) << quint32(rowBytes * 60000u) << qint32(2835) << qint32(2835) << quint32(0)
           << quint32(0);
        bmp.write(header);
        bmp.write(QByteArray(1024, '\0'));
        bmp.close();
        QTest::addRow("bmp_declaring_60000_square")
            << path("declared_huge.bmp") << "image too large" << ErrorCode::ImageTooLarge;
    }

    void fixdpiBadInput()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(platform::ErrorCode, kind);
        std::string err, info = "untouched";
        platform::ErrorCode got = platform::ErrorCode::None;
        QVERIFY(!tesseract_fixdpi(file, path("bad_out.jpg"), false, false, &err, &info,
                                  ocr::UprightOptions(), nullptr, nullptr, &got));
        QCOMPARE(got, kind);
        const QString e = QString::fromStdString(err);
        QVERIFY2(e.startsWith("tesseract_transimg failed."), qPrintable(e));
        QVERIFY2(e.contains(message), qPrintable(e));
        QCOMPARE(info, std::string("untouched"));
        // Without an err out-parameter it fails just the same.
        QVERIFY(!tesseract_fixdpi(file, path("bad_out.jpg"), false, false, nullptr, nullptr));
    }

    void fixdpiUnwritableDestination()
    {
        const QByteArray src = writeImage("ok.png", blobRowsImage(400, 300, 16));
        std::string err;
        QVERIFY(
            !tesseract_fixdpi(src, path("no/such/folder/out.jpg"), false, false, &err, nullptr));
        QVERIFY2(QString::fromStdString(err).startsWith("tesseract_transimg failed."), err.c_str());
    }

    void img2htmlErrors_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<platform::ErrorCode>("kind");
        using platform::ErrorCode;
        const QByteArray page =
            writeImage("plain.png", cv::Mat(200, 300, CV_8UC1, cv::Scalar(255)));
        QTest::addRow("unknown_language")
            << QByteArray("xyz") << page << "tesseract_img2html failed. TessBaseAPI init failed."
            << ErrorCode::EngineStart;
        QTest::addRow("one_known_one_unknown")
            << QByteArray("eng+xyz") << page
            << "tesseract_img2html failed. TessBaseAPI init failed." << ErrorCode::EngineStart;
        QTest::addRow("missing_file")
            << QByteArray("eng") << path("gone.png") << "tesseract_img2html failed. pixRead failed"
            << ErrorCode::FileGone;
        QFile text(m_tmp.filePath("notimg.jpg"));
        text.open(QIODevice::WriteOnly);
        text.write("GIF89a? no");
        text.close();
        QTest::addRow("not_an_image")
            << QByteArray("eng") << path("notimg.jpg")
            << "tesseract_img2html failed. pixRead failed" << ErrorCode::ImageUnreadable;
        writeImage("one_px.png", cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)));
        QTest::addRow("one_pixel")
            << QByteArray("eng") << path("one_px.png")
            << "tesseract_img2html failed. image too small" << ErrorCode::ImageTooSmall;
        writeImage("tall.png", cv::Mat(33000, 4, CV_8UC1, cv::Scalar(255)));
        QTest::addRow("side_over_32767")
            << QByteArray("eng") << path("tall.png") << "tesseract_img2html failed. image too large"
            << ErrorCode::ImageTooLarge;
    }

    // Direct recognition must refuse bad input with an empty set, the matching error kind and a
    // message that begins as given. What follows that beginning is left open.
    void img2htmlErrors()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(platform::ErrorCode, kind);
        std::string err;
        platform::ErrorCode got = platform::ErrorCode::None;
        TesseractResultSet set = tesseract_img2html(m_tessdata, lang, file, &err, &got);
        QVERIFY(set.empty());
        QCOMPARE(got, kind);
        QVERIFY2(QString::fromStdString(err).startsWith(message), err.c_str());
    }

    void noTextGivesOneEmptyBlock()
    {
        const QByteArray page =
            writeImage("blank.png", cv::Mat(600, 800, CV_8UC1, cv::Scalar(255)));
        std::string err;
        TesseractResultSet set = tesseract_img2html(m_tessdata, "eng", page, &err);
        QCOMPARE(err, std::string());
        QCOMPARE(set.size(), size_t(1));
        auto *block = dynamic_cast<const TesseractBlockResult *>(set.at(0));
        QVERIFY(block);
        QVERIFY(block->words.empty());
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)),
                 QString("<div></div>"));
        tesseract_resultset_del(set);
    }

    // The page normalised into a file and read back (flattening and table detection go that
    // way) or handed to the engine in memory (every other run).
    void recognisesDrawnPage_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::addRow("through_file") << false;
        QTest::addRow("in_memory") << true;
    }

    void recognisesDrawnPage()
    {
        QFETCH(bool, inMemory);
        const QStringList lines{"The quick brown fox jumps", "over the lazy dog 2024",
                                "Invoice number 15.7 paid"};
        const pagegen::DrawnPage page = pagegen::drawText(lines, 12, 300, 2480, 1200);
        QVERIFY(page.image.save(m_tmp.filePath("drawn.png")));
        const QByteArray norm = path("drawn_norm.jpg");
        std::string err, info;
        ocr::NormalisedPage normalised;
        if (inMemory)
            QVERIFY2(ocr::normalise_page(path("drawn.png"), false, false, ocr::UprightOptions(),
                                         &normalised, &err),
                     err.c_str());
        else
            QVERIFY2(tesseract_fixdpi(path("drawn.png"), norm, false, false, &err, &info),
                     err.c_str());
        const cv::Mat scaled = inMemory ? normalised.image : cv::imread(norm.constData());
        const double sx = double(scaled.cols) / page.image.width();
        const double sy = double(scaled.rows) / page.image.height();

        TesseractResultSet set = inMemory ? tesseract_page2html(m_tessdata, "eng", normalised, &err)
                                          : tesseract_img2html(m_tessdata, "eng", norm, &err);
        QVERIFY2(!set.empty(), err.c_str());
        std::vector<TesseractWord> words;
        for (const AbsTesseractResult *r : set)
            for (const TesseractWord &w : static_cast<const TesseractBlockResult *>(r)->words)
                words.push_back(w);
        QCOMPARE(wordsText(set), QString(lines.join(' ')));
        QCOMPARE(int(words.size()), page.words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const QRect drawn = page.words[int(i)].box;
            const QRect expected(int(drawn.left() * sx), int(drawn.top() * sy),
                                 int(drawn.width() * sx), int(drawn.height() * sy));
            const QRect got(words[i].left, words[i].top, words[i].right - words[i].left,
                            words[i].bottom - words[i].top);
            const QRect inter = expected & got;
            const double iou =
                double(inter.width()) * inter.height() /
                (double(expected.width()) * expected.height() + double(got.width()) * got.height() -
                 double(inter.width()) * inter.height());
            QVERIFY2(
                iou > 0.6,
                qPrintable(
                    QString("word %1 '%2': IoU %3").arg(i).arg(page.words[int(i)].text).arg(iou)));
            QVERIFY(words[i].conf > 50 && words[i].conf <= 100);
        }
        // Three lines: each after the first starts either a new line of its block or a new
        // block of the engine's layout.
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)).count("<br/>") +
                     int(set.size()) - 1,
                 2);
        tesseract_resultset_del(set);
    }

    // Grey scans stored with 2 or 4 bits per sample (archives, older scanners), which OpenCV's
    // own reader refuses, are read as the engine itself would read them, grey levels and
    // palette included.
    void readsTiffOfFewBits_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("photometric");
        QTest::addRow("4_bits_min_is_black") << 4 << int(PHOTOMETRIC_MINISBLACK);
        QTest::addRow("4_bits_min_is_white") << 4 << int(PHOTOMETRIC_MINISWHITE);
        QTest::addRow("2_bits_min_is_black") << 2 << int(PHOTOMETRIC_MINISBLACK);
        QTest::addRow("4_bits_palette") << 4 << int(PHOTOMETRIC_PALETTE);
    }

    void readsTiffOfFewBits()
    {
        QFETCH(int, bits);
        QFETCH(int, photometric);
        const QStringList lines{"Grey scans kept with few bits",
                                "still read as the engine reads them"};
        const pagegen::DrawnPage page = pagegen::drawText(lines, 12, 300, 2480, 900);
        const QImage grey = page.image.convertToFormat(QImage::Format_Grayscale8);
        const int levels = (1 << bits) - 1;
        const QByteArray file =
            path(qPrintable(QStringLiteral("few_bits_%1_%2.tif").arg(bits).arg(photometric)));
        {
            TIFF *tif = TIFFOpen(file.constData(), "w");
            QVERIFY(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(grey.width()));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(grey.height()));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(photometric));
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
            TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
            std::vector<uint16_t> map(size_t(1) << bits);
            if (photometric == PHOTOMETRIC_PALETTE) {
                // Index 0 white, the last black: the palette says what the samples mean.
                for (size_t i = 0; i < map.size(); ++i)
                    map[i] = uint16_t(65535 - i * 65535 / levels);
                TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
            }
            std::vector<uint8_t> row(size_t(grey.width() * bits + 7) / 8);
            for (int y = 0; y < grey.height(); ++y) {
                std::fill(row.begin(), row.end(), 0);
                const uchar *src = grey.constScanLine(y);
                for (int x = 0; x < grey.width(); ++x) {
                    int v = (src[x] * levels + 127) / 255; // 0 black .. levels white
                    if (photometric != PHOTOMETRIC_MINISBLACK)
                        v = levels - v;
                    const int bit = x * bits;
                    row[size_t(bit / 8)] |= uint8_t(v << (8 - bits - bit % 8));
                }
                QVERIFY(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1);
            }
            TIFFClose(tif);
        }
        // OpenCV alone cannot read it; the fixture is the case being tested.
        QVERIFY(cv::imread(file.constData(), cv::IMREAD_COLOR).empty());

        const cv::Mat read = ocr::read_image(file.constData());
        QCOMPARE(read.cols, grey.width());
        QCOMPARE(read.rows, grey.height());
        // Dark letters on white paper, as drawn (not the samples' raw values).
        cv::Mat drawnGrey(grey.height(), grey.width(), CV_8UC1,
                          const_cast<uchar *>(grey.constBits()), size_t(grey.bytesPerLine()));
        cv::Mat readGrey;
        cv::cvtColor(read, readGrey, cv::COLOR_BGR2GRAY);
        cv::Mat diff;
        cv::absdiff(readGrey, drawnGrey, diff);
        QVERIFY2(cv::mean(diff)[0] < 255.0 / levels,
                 qPrintable(QString::number(cv::mean(diff)[0])));

        std::string err;
        ocr::NormalisedPage normalised;
        QVERIFY2(ocr::normalise_page(file, false, false, ocr::UprightOptions(), &normalised, &err),
                 err.c_str());
        TesseractResultSet set = tesseract_page2html(m_tessdata, "eng", normalised, &err);
        QVERIFY2(err.empty(), err.c_str());
        QCOMPARE(wordsText(set), lines.join(' '));
        tesseract_resultset_del(set);
    }

    // The engine reads a smoothed copy of the page. Small print, with its letters at the
    // bottom of the reading band or enlarged into it, keeps its decimal points, commas and
    // thin strokes; so does the same page saved as a coarse JPEG.
    void smallPrintKeepsItsPoints_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("jpegQuality"); // 0: PNG
        // 7 points at 300 dots per inch are about 29 pixels to the em, and the letters themselves
        // are lower than that.
        QTest::addRow("7pt_300dpi") << 7 << 300 << 0;
        QTest::addRow("9pt_300dpi") << 9 << 300 << 0;
        // 10 points at 150 dots per inch are about 21 pixels to the em, so the letters are below
        // the band and the page has to be enlarged.
        QTest::addRow("10pt_150dpi_enlarged") << 10 << 150 << 0;
        QTest::addRow("9pt_300dpi_jpeg40") << 9 << 300 << 40;
        QTest::addRow("10pt_150dpi_jpeg40") << 10 << 150 << 40;
    }

    void smallPrintKeepsItsPoints()
    {
        QFETCH(int, pointSize);
        QFETCH(int, dpi);
        QFETCH(int, jpegQuality);
        const QStringList lines{"Subtotal 179.00 rounding 0.01", "Total 1,234.56 paid 86.00",
                                "Tax 6.00% on 12.30 is 0.74", "Item 3.5 kg at 2.30 each"};
        const pagegen::DrawnPage page = pagegen::drawText(lines, pointSize, dpi, dpi * 6, dpi * 3,
                                                          QStringLiteral("Liberation Sans"));
        const QString file = m_tmp.filePath(jpegQuality ? "points.jpg" : "points.png");
        QVERIFY(page.image.save(file, nullptr, jpegQuality ? jpegQuality : -1));
        std::string err;
        ocr::NormalisedPage normalised;
        QVERIFY2(ocr::normalise_page(QFile::encodeName(file), false, false, ocr::UprightOptions(),
                                     &normalised, &err),
                 err.c_str());
        const double letters = normalised.charHeight * normalised.scale;
        QVERIFY2(letters >= ocr::kReadingHeightMin - 1 && letters <= ocr::kReadingHeightMax + 1,
                 qPrintable(QString::number(letters)));
        TesseractResultSet set = tesseract_page2html(m_tessdata, "eng", normalised, &err);
        QVERIFY2(!set.empty(), err.c_str());
        QCOMPARE(wordsText(set), lines.join(' '));
        tesseract_resultset_del(set);
    }

    // Text lines the layout left out are found in the thresholded page: the ink no word and no
    // picture area covers, in line-shaped pieces. Rules, specks, a logo and text inside a picture
    // area are not lines left out; lines close above one another make one area.
    void unreadLinesFound_data()
    {
        QTest::addColumn<QList<int>>("readLines");
        QTest::addColumn<int>("letterHeight");
        QTest::addColumn<QList<int>>("expectedLines"); // per area: first and last line left out
        QTest::addRow("two_lines_left_out") << QList<int>{0, 1, 4} << 22 << QList<int>{2, 3};
        QTest::addRow("first_line_left_out") << QList<int>{1, 2, 3, 4} << 22 << QList<int>{0, 0};
        QTest::addRow("apart") << QList<int>{1, 2, 3} << 22 << QList<int>{0, 0, 4, 4};
        QTest::addRow("all_read") << QList<int>{0, 1, 2, 3, 4} << 22 << QList<int>{};
        // Without a letter height there is no measure for what is shaped like a line, so nothing
        // is reported although four lines are unread.
        QTest::addRow("letters_unknown") << QList<int>{0} << 0 << QList<int>{};
    }

    void unreadLinesFound()
    {
        QFETCH(QList<int>, readLines);
        QFETCH(int, letterHeight);
        QFETCH(QList<int>, expectedLines);
        const char *texts[] = {"Invoice 2024 paid", "Harbour lights at dusk", "Seven green bottles",
                               "Total 179.00 cash", "Thank you, come again"};
        cv::Mat page(700, 700, CV_8UC1, cv::Scalar(255));
        std::vector<cv::Rect> lineBoxes;
        for (int i = 0; i < 5; ++i) {
            // Five lines 40 pixels apart, the last one further down.
            const int y = 60 + 40 * i + (i == 4 ? 80 : 0);
            int baseline = 0;
            const cv::Size size =
                cv::getTextSize(texts[i], cv::FONT_HERSHEY_SIMPLEX, 0.9, 2, &baseline);
            cv::putText(page, texts[i], cv::Point(20, y), cv::FONT_HERSHEY_SIMPLEX, 0.9,
                        cv::Scalar(0), 2);
            lineBoxes.emplace_back(20, y - size.height, size.width, size.height + baseline);
        }
        // Not lines left out: a rule, specks, a logo, and a line inside a picture area.
        cv::line(page, {20, 470}, {680, 470}, cv::Scalar(0), 3);
        for (int x = 30; x < 300; x += 37)
            cv::circle(page, {x, 500}, 1, cv::Scalar(0), cv::FILLED);
        cv::rectangle(page, {400, 520}, {520, 640}, cv::Scalar(0), cv::FILLED);
        cv::putText(page, "Inside the photo", {30, 600}, cv::FONT_HERSHEY_SIMPLEX, 0.9,
                    cv::Scalar(0), 2);
        PictureArea photo;
        photo.left = 10;
        photo.top = 560;
        photo.right = 360;
        photo.bottom = 620;

        std::vector<TesseractBlockResult> blocks(1);
        for (int i : readLines) {
            TesseractWord w;
            w.text = texts[i];
            w.left = lineBoxes[size_t(i)].x;
            w.top = lineBoxes[size_t(i)].y;
            w.right = lineBoxes[size_t(i)].br().x;
            w.bottom = lineBoxes[size_t(i)].br().y;
            w.conf = 90;
            blocks[0].words.push_back(w);
        }
        ocr::PixPtr grey = ocr::pix_from_mat(page, 300);
        QVERIFY(grey);
        ocr::PixPtr ink(pixConvertTo1(grey.get(), 128));
        QVERIFY(ink);

        const std::vector<PictureArea> areas =
            unread_text_areas(ink.get(), blocks, {photo}, letterHeight);
        QCOMPARE(int(areas.size()), expectedLines.size() / 2);
        for (size_t a = 0; a < areas.size(); ++a) {
            const QRect area(areas[a].left, areas[a].top, areas[a].right - areas[a].left,
                             areas[a].bottom - areas[a].top);
            for (int i = 0; i < 5; ++i) {
                const cv::Rect &b = lineBoxes[size_t(i)];
                const QRect line(b.x, b.y, b.width, b.height);
                const bool inside =
                    i >= expectedLines[int(2 * a)] && i <= expectedLines[int(2 * a + 1)];
                if (inside)
                    QVERIFY2(area.contains(line),
                             qPrintable(QString("area %1 misses line %2").arg(a).arg(i)));
                else
                    QVERIFY2(!area.intersects(line),
                             qPrintable(QString("area %1 takes line %2").arg(a).arg(i)));
            }
        }
    }

    // An area the layout took for a picture is read only when it may hold text: lines of
    // letters, also inside a frame or crossed out by a pen stroke; not a photograph's shapes and
    // grain, nor a row of dots.
    void pictureAreaWorthReading_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("letterHeight");
        QTest::addColumn<bool>("worthReading");
        QTest::addRow("lines") << "lines" << 22 << true;
        QTest::addRow("lines_in_a_frame") << "framed" << 22 << true;
        QTest::addRow("lines_crossed_out") << "crossed" << 22 << true;
        QTest::addRow("photograph") << "photo" << 22 << false;
        // The same picture with smaller letters to look for. The grain of a photograph comes
        // closer to that size, and it must still not count as text.
        QTest::addRow("photograph_small_letters") << "photo" << 12 << false;
        QTest::addRow("row_of_dots") << "dots" << 22 << false;
        // Without a letter height the picture cannot be judged, and the answer is to read it.
        // unread_text_areas decides the other way in that case and reports nothing.
        QTest::addRow("letters_unknown") << "photo" << 0 << true;
    }

    void pictureAreaWorthReading()
    {
        QFETCH(QString, content);
        QFETCH(int, letterHeight);
        QFETCH(bool, worthReading);
        cv::Mat page(600, 800, CV_8UC1, cv::Scalar(255));
        const cv::Rect area(50, 50, 700, 500);
        if (content == "photo") {
            // Soft shapes over shading, with grain, as a printed photograph thresholds.
            cv::RNG rng(7);
            cv::Mat f(area.size(), CV_32FC1, cv::Scalar(150));
            for (int i = 0; i < 8; ++i)
                cv::ellipse(f, cv::Point(rng.uniform(0, area.width), rng.uniform(0, area.height)),
                            cv::Size(rng.uniform(30, 200), rng.uniform(30, 160)),
                            rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(rng.uniform(40.0, 230.0)),
                            cv::FILLED);
            cv::GaussianBlur(f, f, cv::Size(0, 0), 4);
            cv::Mat grain(f.size(), CV_32FC1);
            rng.fill(grain, cv::RNG::NORMAL, 0, 25);
            f += grain;
            f.convertTo(page(area), CV_8U);
        } else if (content == "dots") {
            for (int x = area.x + 10; x < area.br().x - 10; x += 14)
                cv::circle(page, {x, 300}, 2, cv::Scalar(0), cv::FILLED);
        } else {
            const char *texts[] = {"Harbour lights at dusk", "Seven green bottles",
                                   "Total 179.00 cash"};
            for (int i = 0; i < 3; ++i)
                cv::putText(page, texts[i], cv::Point(90, 150 + 60 * i), cv::FONT_HERSHEY_SIMPLEX,
                            0.9, cv::Scalar(0), 2);
            // Close enough to the frame, or crossed by the strokes, that every line is joined
            // to them once the letters of a line are merged.
            if (content == "framed")
                cv::rectangle(page, {82, 100}, {600, 300}, cv::Scalar(0), 3);
            if (content == "crossed") {
                cv::line(page, {80, 290}, {520, 90}, cv::Scalar(0), 5);
                cv::line(page, {80, 90}, {520, 290}, cv::Scalar(0), 5);
            }
        }
        ocr::PixPtr grey = ocr::pix_from_mat(page, 300);
        QVERIFY(grey);
        ocr::PixPtr ink(pixConvertTo1(grey.get(), 128));
        QVERIFY(ink);
        PictureArea picture;
        picture.left = area.x;
        picture.top = area.y;
        picture.right = area.br().x;
        picture.bottom = area.br().y;
        QCOMPARE(may_hold_text(ink.get(), picture, letterHeight), worthReading);
    }

    // Recognition must not share changeable state between threads: two runs at once have to give
    // what a run on its own gives.
    void pagesInParallelAgree()
    {
        const pagegen::DrawnPage page =
            pagegen::drawText({"Parallel pages agree", "with one another"}, 14, 300, 1800, 800);
        QVERIFY(page.image.save(m_tmp.filePath("par.png")));
        const QByteArray p = path("par.png");
        const QByteArray data = m_tessdata;
        // The error text is appended to the words, so a failure in a pool thread changes the
        // string and shows in the comparison. The path and folder are captured by value, and the
        // lambda touches no member of the test object.
        auto run = [p, data]() {
            std::string err;
            TesseractResultSet set = tesseract_img2html(data, "eng", p, &err);
            const QString text = wordsText(set) + QString::fromStdString(err);
            tesseract_resultset_del(set);
            return text;
        };
        // Runs before the parallel ones and is checked for real text, since three runs that failed
        // in the same way would also agree.
        const QString alone = run();
        QVERIFY(alone.startsWith("Parallel"));
        QFuture<QString> a = QtConcurrent::run(run);
        QFuture<QString> b = QtConcurrent::run(run);
        // result() waits for the run to end, so both threads have finished before the test
        // returns.
        QCOMPARE(a.result(), alone);
        QCOMPARE(b.result(), alone);
    }

    // A worker keeps its loaded engine from page to page: nothing of one page, of a failed
    // language or of a table run reaches the next, and the engine is loaded again only when
    // the languages change.
    void keptEngineReadsEachPageAfresh()
    {
        QVERIFY(pagegen::drawText({"Harbour lights at dusk"}, 14, 300, 1800, 500)
                    .image.save(m_tmp.filePath("ka.png")));
        QVERIFY(pagegen::drawText({"Seven green bottles"}, 14, 300, 1800, 500)
                    .image.save(m_tmp.filePath("kb.png")));
        const QByteArray a = path("ka.png"), b = path("kb.png"), data = m_tessdata;
        QStringList texts;
        QStringList errors;
        bool firstLoads = false, secondLoads = true, nestedRefused = false;
        std::thread worker([&] {
            auto read = [&](const QByteArray &page, const char *lang) {
                std::string err;
                TesseractResultSet set = tesseract_img2html(data, lang, page, &err);
                texts << wordsText(set);
                errors << QString::fromStdString(err);
                tesseract_resultset_del(set);
            };
            {
                ocr::EngineLease first(ocr::EngineKind::Page, data, "eng");
                firstLoads = first.loaded();
                try {
                    ocr::EngineLease nested(ocr::EngineKind::Page, data, "eng");
                } catch (const std::logic_error &) {
                    nestedRefused = true;
                }
            }
            {
                ocr::EngineLease second(ocr::EngineKind::Page, data, "eng");
                secondLoads = second.loaded();
            }
            read(a, "eng");
            read(b, "xyz"); // no such language: fails, and leaves no engine behind
            read(b, "eng");
            read(a, "eng");
        });
        worker.join();
        QVERIFY(firstLoads);
        QVERIFY(!secondLoads);
        QVERIFY(nestedRefused);
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], QString("Harbour lights at dusk"));
        QVERIFY2(errors[1].contains("TessBaseAPI init failed"), qPrintable(errors[1]));
        QCOMPARE(texts[2], QString("Seven green bottles"));
        QCOMPARE(texts[3], texts[0]);
        QVERIFY(errors[0].isEmpty() && errors[2].isEmpty() && errors[3].isEmpty());
    }

    void engineLinesOnSlopingPage_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addRow("sloping_down_3") << 3.0;
        QTest::addRow("sloping_up_4") << -4.0;
    }

    void engineLinesOnSlopingPage()
    {
        // A page laid crooked and read as it lies (nothing straightens it): each line slopes
        // across several line heights' worth of the neighbouring lines' positions, so a rule
        // over word positions mixes them. The engine follows each line: every line read comes
        // from one drawn line, in its order.
        QFETCH(double, degrees);
        const pagegen::DrawnPage page = pagegen::drawProsePage(12, 300, 23);
        // The fixture is only a test if a line rises over its length by more than the white
        // between two lines: its far end then lies level with the next line's start.
        const int firstLineWords = page.text.split('\n')[0].split(' ').size();
        const int lineWidth = page.words[firstLineWords - 1].box.right() - page.words[0].box.left();
        const int lineStep = page.words[firstLineWords].box.top() - page.words[0].box.top();
        int inkHeight = 0;
        for (int i = 0; i < firstLineWords; ++i)
            inkHeight = std::max(inkHeight, page.words[i].box.height());
        QVERIFY(lineWidth * std::tan(std::abs(degrees) * M_PI / 180) > lineStep - inkHeight);
        const QImage crooked = pagegen::skewPage(page.image, degrees);
        const QByteArray file = path("sloping.png");
        QVERIFY(crooked.save(QString::fromLocal8Bit(file)));
        std::string err;
        TesseractResultSet set = tesseract_img2html(m_tessdata, "eng", file, &err);
        QVERIFY2(err.empty(), err.c_str());
        const QStringList drawn = page.text.split('\n');
        std::vector<TesseractField> fields;
        tesseract_resultset_fields(set, fields, 1000000); // one field per line
        QVERIFY(fields.size() >= size_t(drawn.size()) * 9 / 10);
        int matched = 0;
        for (const TesseractField &f : fields) {
            const QString line = QString::fromStdString(f.text());
            double best = 100;
            for (const QString &d : drawn)
                best = std::min(best, pagegen::charErrorRate(d, line));
            matched += best < 5 ? 1 : 0;
        }
        QVERIFY2(
            matched >= int(fields.size()) * 95 / 100,
            qPrintable(
                QString("%1 of %2 lines read are lines drawn").arg(matched).arg(fields.size())));
    }

    // The last case is longer than a typical fixed buffer: 5000 letters and two brackets must come
    // back whole, and an empty result must be a valid empty string.
    void stringFormat()
    {
        QCOMPARE(string_format("(%d,%d)->(%d,%d)", 1, 2, 3, 4), std::string("(1,2)->(3,4)"));
        QCOMPARE(string_format("%s", ""), std::string());
        const std::string longText(5000, 'x');
        QCOMPARE(string_format("<%s>", longText.c_str()), "<" + longText + ">");
    }

    void columnsReadInOrder_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("heading");
        QTest::addColumn<int>("pointSize");
        QTest::addRow("two_columns") << 2 << false << 11;
        QTest::addRow("three_columns_heading_across") << 3 << true << 10;
    }

    void columnsReadInOrder()
    {
        QFETCH(int, columns);
        QFETCH(bool, heading);
        QFETCH(int, pointSize);
        const pagegen::DrawnPage page =
            pagegen::drawColumnsPage(columns, heading, pointSize, 300, 5);
        QSizeF scale;
        TesseractResultSet set = recognise(page.image, "columns", false, nullptr, &scale);
        QVERIFY(!set.empty());
        // Each recognised word belongs to the drawn block its centre falls in.
        auto drawnBlock = [&](const TesseractWord &w) {
            const QPoint c(int((w.left + w.right) / 2 / scale.width()),
                           int((w.top + w.bottom) / 2 / scale.height()));
            for (const pagegen::DrawnWord &d : page.words)
                if (d.box.adjusted(-4, -4, 4, 4).contains(c))
                    return d.block;
            return -1;
        };
        int last = -1, matched = 0;
        for (const AbsTesseractResult *r : set) {
            const auto *block = dynamic_cast<const TesseractBlockResult *>(r);
            QVERIFY(block);
            QSet<int> drawn;
            for (const TesseractWord &w : block->words) {
                const int b = drawnBlock(w);
                if (b < 0)
                    continue;
                ++matched;
                QVERIFY2(b >= last, qPrintable(QString("'%1' of block %2 after a word of block %3")
                                                   .arg(QString::fromStdString(w.text))
                                                   .arg(b)
                                                   .arg(last)));
                last = b;
                drawn << b;
            }
            QVERIFY2(drawn.size() <= 1, "one result mixes columns");
        }
        QCOMPARE(last, heading ? columns : columns - 1);
        QVERIFY2(matched >= page.words.size() * 98 / 100,
                 qPrintable(QString("%1 of %2 words found").arg(matched).arg(page.words.size())));
        const double cer = pagegen::charErrorRate(page.text, wordsText(set));
        QVERIFY2(cer < 0.5, qPrintable(QString("error rate %1%").arg(cer)));
        tesseract_resultset_del(set);
    }

    void ruledTableKeepsEveryWord()
    {
        // Table detection off: the page is recognised whole, ruling lines and all.
        const pagegen::DrawnPage page = pagegen::drawRuledTablePage(7, 5, 300, 41);
        TesseractResultSet set = recognise(page.image, "table", false, nullptr, nullptr);
        QMap<QString, int> ours;
        for (const QString &w : wordsText(set).split(' ', Qt::SkipEmptyParts))
            ++ours[w];
        tesseract_resultset_del(set);

        QStringList missing;
        for (const pagegen::DrawnWord &d : page.words)
            if (d.block == 1 && !ours.contains(d.text))
                missing << d.text;
        QVERIFY2(missing.isEmpty(), qPrintable("table words missing: " + missing.join(' ')));

        const QString cli = QStandardPaths::findExecutable("tesseract");
        if (cli.isEmpty())
            QSKIP("the tesseract command line is not installed");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSDATA_PREFIX", QString::fromLocal8Bit(m_tessdata));
        env.insert("OMP_THREAD_LIMIT", "1");
        p.setProcessEnvironment(env);
        p.start(cli, {m_tmp.filePath("table.png"), "stdout", "-l", "eng"});
        QVERIFY(p.waitForFinished(300000));
        QCOMPARE(p.exitCode(), 0);
        QMap<QString, int> theirs;
        for (const QString &w : QString::fromUtf8(p.readAllStandardOutput())
                                    .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            ++theirs[w];
        QVERIFY(theirs.size() > 20);
        // Words it reads correctly; what it makes of the ruling lines ("|", "[", "Fawn") is
        // not a word to keep.
        QSet<QString> drawnWords;
        for (const pagegen::DrawnWord &d : page.words)
            drawnWords << d.text;
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
            if (drawnWords.contains(it.key()) && ours.value(it.key()) < it.value())
                missing << QString("%1 (%2 of %3)")
                               .arg(it.key())
                               .arg(ours.value(it.key()))
                               .arg(it.value());
        QVERIFY2(missing.isEmpty(),
                 qPrintable("words the command line reads, missing: " + missing.join(", ")));
    }

    void turnedPageReadsSameWords_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addRow("upright") << 0;
        QTest::addRow("turned_90") << 90;
        QTest::addRow("turned_180") << 180;
        QTest::addRow("turned_270") << 270;
    }

    void turnedPageReadsSameWords()
    {
        QFETCH(int, turn);
        QStringList lines;
        const pagegen::DrawnPage page = shortPage(&lines);
        const QByteArray turnedPath = path("turned_view.jpg");
        // The check for an upright page is that no view was written, so a file left from another
        // row has to go first.
        QFile::remove(QString::fromLocal8Bit(turnedPath));
        ocr::UprightResult turned;
        TesseractResultSet set = recognise(pagegen::turnPage(page.image, turn), "turned", true,
                                           &turned, nullptr, turnedPath);
        // The rotation is what has to be added to make the page upright: a page turned by 90 needs
        // 270, one turned by 180 needs 180, and the outer remainder keeps 0 from becoming 360.
        QCOMPARE(turned.rotation, (360 - turn) % 360);
        QCOMPARE(turned.skew, 0.0);
        // An upright page is told by its lines; the others by the orientation detection.
        QCOMPARE(turned.uprightByLines, turn == 0);
        if (turn != 0)
            QVERIFY2(turned.orientConf >= ocr::kMinOrientConf, turned.note.c_str());
        // The exact text, whichever way the page lay, proves that the right turn was also applied
        // to the pixels and not just reported.
        QCOMPARE(wordsText(set), lines.join(' '));
        tesseract_resultset_del(set);
        // The turned page is written for showing only when it was turned.
        const cv::Mat shown = cv::imread(turnedPath.constData());
        // imread gives an empty image for a file that does not exist, so this tells whether the
        // view was written.
        if (turn == 0) {
            QVERIFY(shown.empty());
        } else {
            // A page turned by 90 comes in as 1500 x 2480; the view must be 2480 x 1500 again, the
            // size of the drawing.
            QCOMPARE(QSize(shown.cols, shown.rows), page.image.size());
        }
    }

    // The straightened page shown and exported in place of the picture is the same kind of
    // picture: a black-and-white scan stays black and white (and lossless), and every page
    // keeps the resolution its picture states, so it is exported at its real size.
    void shownPageKeepsPictureKind_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("bilevel");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QString>("shownSuffix");
        QTest::addRow("bilevel_png_300") << "png" << true << 300 << ".png";
        QTest::addRow("bilevel_png_named_jpg_view_no_ppi") << "png" << true << 0 << ".png";
        QTest::addRow("grey_jpeg_200") << "jpg" << false << 200 << ".jpg";
        QTest::addRow("grey_png_400") << "png" << false << 400 << ".jpg";
    }
    void shownPageKeepsPictureKind()
    {
        QFETCH(QString, format);
        QFETCH(bool, bilevel);
        QFETCH(int, ppi);
        QFETCH(QString, shownSuffix);
        QStringList lines;
        const pagegen::DrawnPage page = shortPage(&lines);
        QImage img = pagegen::skewPage(page.image, 3.0).convertToFormat(QImage::Format_Grayscale8);
        if (bilevel)
            img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
        const QByteArray src = path(qPrintable("kind." + format));
        if (ppi > 0) {
            img.setDotsPerMeterX(qRound(ppi / 0.0254));
            img.setDotsPerMeterY(qRound(ppi / 0.0254));
            QVERIFY(img.save(QString::fromLocal8Bit(src), nullptr, 95));
        } else { // OpenCV writes no resolution at all
            const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
            cv::Mat m(g.height(), g.width(), CV_8UC1);
            for (int y = 0; y < g.height(); ++y)
                std::copy(g.constScanLine(y), g.constScanLine(y) + g.width(), m.ptr(y));
            QVERIFY(cv::imwrite(src.constData(), m));
        }
        QCOMPARE(ocr::image_file_ppi(src.constData()), ppi);

        const QByteArray view = path("kind_view.jpg");
        std::string err;
        ocr::NormalisedPage normalised;
        QVERIFY2(ocr::normalise_page(src, false, false, uprightOptions(false, true, "eng"),
                                     &normalised, &err, view.constData()),
                 err.c_str());
        QVERIFY(normalised.upright.skew > 2 && normalised.upright.skew < 4);
        const QString shownPath = QString::fromStdString(normalised.shownPath);
        QVERIFY2(shownPath.endsWith(shownSuffix), qPrintable(shownPath));
        QCOMPARE(ocr::image_file_ppi(normalised.shownPath.c_str()), ppi);
        const cv::Mat shown = cv::imread(normalised.shownPath, cv::IMREAD_UNCHANGED);
        QVERIFY(!shown.empty());
        QCOMPARE(shown.channels(), 1);
        QCOMPARE(ocr::is_bilevel(shown), bilevel);
        // Straightened: its lines run level again, at the picture's own size.
        cv::Mat grey = cv::imread(normalised.shownPath, cv::IMREAD_GRAYSCALE);
        QVERIFY(std::abs(ocr::estimate_skew(grey)) < 0.5);
        QVERIFY(std::abs(shown.cols - img.width()) < img.width() / 10);
    }

    // The quality a JPEG was saved with is read back from its quantisation table.
    void jpegQualityEstimated_data()
    {
        QTest::addColumn<int>("quality");
        for (int q : {30, 50, 75, 85, 94, 100})
            QTest::addRow("ijg_quality_%d", q) << q;
    }
    void jpegQualityEstimated()
    {
        QFETCH(int, quality);
        cv::Mat page(200, 300, CV_8UC3, cv::Scalar(240, 245, 250));
        cv::putText(page, "Quality", cv::Point(20, 100), cv::FONT_HERSHEY_SIMPLEX, 1.5,
                    cv::Scalar(30, 30, 30), 3);
        const QByteArray file = path(qPrintable(QString("quality%1.jpg").arg(quality)));
        QVERIFY(cv::imwrite(file.constData(), page, {cv::IMWRITE_JPEG_QUALITY, quality}));
        QCOMPARE(ocr::jpeg_file_quality(file.constData()), quality);
        const QByteArray png = path("quality.png");
        QVERIFY(cv::imwrite(png.constData(), page));
        QCOMPARE(ocr::jpeg_file_quality(png.constData()), 0);
        QCOMPARE(ocr::jpeg_file_quality(path("no_such_file.jpg").constData()), 0);
    }

    // A JPEG straightened for showing and exporting costs about what the JPEG cost, at about
    // its quality, even when straightened by a fraction of a degree (where the picture hardly
    // changes but every block is encoded anew): not the fixed high quality that made a receipt
    // of 86 KB a picture of 98 KB.
    void straightenedJpegCostsAboutItsSource_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<double>("skew");
        QTest::addRow("quality_70_skew_0.4") << 70 << 0.4;
        QTest::addRow("quality_85_skew_2") << 85 << 2.0;
        QTest::addRow("quality_94_skew_0.3") << 94 << 0.3;
        QTest::addRow("quality_100_skew_0.4") << 100 << 0.4;
    }
    void straightenedJpegCostsAboutItsSource()
    {
        QFETCH(int, quality);
        QFETCH(double, skew);
        QStringList lines;
        const pagegen::DrawnPage page = shortPage(&lines);
        const QImage skewed =
            pagegen::skewPage(page.image, skew).convertToFormat(QImage::Format_RGB888);
        // A phone scan: tinted paper and sensor noise (seeded).
        cv::Mat m(skewed.height(), skewed.width(), CV_8UC3);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 3);
        for (int y = 0; y < m.rows; ++y) {
            const uchar *in = skewed.constScanLine(y);
            uchar *out = m.ptr(y);
            for (int x = 0; x < m.cols * 3; x += 3) {
                const double n = noise(rng);
                out[x] = cv::saturate_cast<uchar>(in[x + 2] * 0.92 + n);     // blue
                out[x + 1] = cv::saturate_cast<uchar>(in[x + 1] * 0.96 + n); // green
                out[x + 2] = cv::saturate_cast<uchar>(in[x] * 0.98 + n);     // red
            }
        }
        const QByteArray src = path(qPrintable(QString("straighten_q%1.jpg").arg(quality)));
        QVERIFY(cv::imwrite(src.constData(), m, {cv::IMWRITE_JPEG_QUALITY, quality}));
        const QByteArray view = path(qPrintable(QString("straighten_q%1_view.jpg").arg(quality)));
        std::string err;
        ocr::NormalisedPage normalised;
        QVERIFY2(ocr::normalise_page(src, false, false, uprightOptions(false, true, "eng"),
                                     &normalised, &err, view.constData()),
                 err.c_str());
        QVERIFY2(normalised.upright.skew > skew / 2,
                 qPrintable(QString::number(normalised.upright.skew)));
        QCOMPARE(QString::fromStdString(normalised.shownPath), QString::fromLocal8Bit(view));
        const qint64 srcBytes = QFileInfo(QString::fromLocal8Bit(src)).size();
        const qint64 shownBytes = QFileInfo(QString::fromLocal8Bit(view)).size();
        QVERIFY2(
            shownBytes <= srcBytes * 12 / 10,
            qPrintable(QString("shown %1 bytes, source %2 bytes").arg(shownBytes).arg(srcBytes)));
        // Not bought by a coarser picture than the source's: at most 10 below its quality.
        const int shownQuality = ocr::jpeg_file_quality(view.constData());
        QVERIFY2(shownQuality >= std::min(95, quality) - 10 &&
                     shownQuality <= std::min(95, quality),
                 qPrintable(QString("shown at quality %1").arg(shownQuality)));
    }

    // A page of capitals and figures, as a shop receipt prints them: nothing rises above or hangs
    // below its lines, so the lines' shape cannot tell its orientation, and the engine's script
    // detection is rarely sure of it either. Reading a few of its lines each way tells.
    void capitalsPageTurnedByReading_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addRow("upright") << 0;
        QTest::addRow("turned_90") << 90;
        QTest::addRow("turned_180") << 180;
        QTest::addRow("turned_270") << 270;
    }

    void capitalsPageTurnedByReading()
    {
        QFETCH(int, turn);
        const QStringList lines{
            "TAX INVOICE NO 10045 DATE 19 10 2018",    "ST PRIVILEGE CARD GD INDAH 1 10.00",
            "GF TABLE LAMP STITCH 1 55.90 55.90",      "TOTAL AMOUNT RM 60.31 ROUNDING 0.01",
            "CASH RM 70.30 CHANGE RM 10.00 THANK YOU", "GOODS SOLD ARE NOT RETURNABLE 2018"};
        const pagegen::DrawnPage page =
            pagegen::drawText(lines, 11, 200, 1400, 1100, QStringLiteral("Liberation Mono"));
        ocr::UprightResult turned;
        TesseractResultSet set =
            recognise(pagegen::turnPage(page.image, turn), "capitals", true, &turned, nullptr);
        QVERIFY(!turned.uprightByLines);
        QCOMPARE(turned.rotation, (360 - turn) % 360);
        const double cer = pagegen::charErrorRate(lines.join(' '), wordsText(set));
        QVERIFY2(cer < 2.0, qPrintable(QString("%1 %: %2").arg(cer).arg(wordsText(set))));
        tesseract_resultset_del(set);
    }

    // With turning upright switched off, a sideways page is read at its own scale: its lines,
    // running down the page, are measured as lines rather than taken for tiny ones across it.
    // The engine reads a page turned 90 degrees on its own, in the order of its lines; upside-down
    // text it cannot read, like its command line.
    void sidewaysPageLeftAsIs_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addColumn<bool>("readsWords");
        QTest::addRow("turned_90") << 90 << true;
        QTest::addRow("turned_270") << 270 << false;
    }

    void sidewaysPageLeftAsIs()
    {
        QFETCH(int, turn);
        QFETCH(bool, readsWords);
        QStringList lines;
        const pagegen::DrawnPage page = shortPage(&lines);
        const QImage sideways = pagegen::turnPage(page.image, turn);
        QVERIFY(page.image.save(m_tmp.filePath("upright_h.png")));
        QVERIFY(sideways.save(m_tmp.filePath("sideways_h.png")));
        const int upright = checkTextHeight(cv::imread(path("upright_h.png").constData()));
        QVERIFY(upright > 0);
        const int measured =
            ocr::text_height_either_way(cv::imread(path("sideways_h.png").constData()));
        QVERIFY2(std::abs(measured - upright) <= 2,
                 qPrintable(QString("%1 against %2").arg(measured).arg(upright)));

        const QString src = m_tmp.filePath("sideways.png");
        QVERIFY(sideways.save(src));
        const ocr::UprightOptions options = uprightOptions(false, true, "");
        ocr::UprightResult turned;
        std::string err, info;
        const QByteArray norm = path("sideways_norm.jpg");
        QVERIFY2(tesseract_fixdpi(QFile::encodeName(src), norm, false, false, &err, &info, options,
                                  &turned),
                 err.c_str());
        QCOMPARE(turned.rotation, 0);
        const cv::Mat scaled = cv::imread(norm.constData());
        QVERIFY2(scaled.cols <= sideways.width() * 1.2, info.c_str());
        if (!readsWords)
            return;
        TesseractResultSet set = tesseract_img2html(m_tessdata, "eng", norm, &err);
        QCOMPARE(wordsText(set), lines.join(' '));
        tesseract_resultset_del(set);
    }

    void skewedPageReadsLinesWhole_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addRow("clockwise_4") << 4.0;
        QTest::addRow("counter_clockwise_4") << -4.0;
    }

    void skewedPageReadsLinesWhole()
    {
        QFETCH(double, degrees);
        QStringList lines;
        const pagegen::DrawnPage page = shortPage(&lines);
        ocr::UprightResult turned;
        TesseractResultSet set =
            recognise(pagegen::skewPage(page.image, degrees), "skewed", true, &turned, nullptr);
        QCOMPARE(turned.rotation, 0);
        QVERIFY2(std::abs(turned.skew - degrees) <= 0.3, qPrintable(QString::number(turned.skew)));
        // Every drawn line comes back as one line, whole and in order.
        std::vector<TesseractField> fields;
        tesseract_resultset_fields(set, fields, 1000);
        QStringList got;
        for (const TesseractField &f : fields)
            got << QString::fromStdString(f.text());
        QCOMPARE(got, lines);
        tesseract_resultset_del(set);
    }

    void unsureOrientationLeftAlone_data()
    {
        QTest::addColumn<QImage>("page");
        QImage blank(1200, 900, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::addRow("blank_page") << blank;
        QTest::addRow("one_word_upside_down")
            << pagegen::turnPage(pagegen::drawText({"Budget"}, 12, 300, 1200, 900).image, 180);
    }

    // When in doubt the page stays as it is: the answer must be 0 even though one of the pages
    // really is upside down, because a single word is too little to turn a page on.
    void unsureOrientationLeftAlone()
    {
        QFETCH(QImage, page);
        cv::Mat grey(page.height(), page.width(), CV_8UC1);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                grey.at<uchar>(y, x) = uchar(qGray(page.pixel(x, y)));
        float conf = -1;
        std::string note;
        QCOMPARE(ocr::detect_upright_turn(m_tessdata.toStdString(), grey, &conf, &note), 0);
        // The note has to say why nothing was turned, since a result of 0 is also what an upright
        // page gives.
        QVERIFY(!note.empty());
    }

    // Light letters on dark ground are read only when the engine also tries its unsure lines
    // inverted; a page is told to need that by a dark area a character high and three wide
    // that stays once strokes are taken away. Black print of any weight, rules and a stamp's
    // ring need no such reading; a white-on-black heading, a dark table heading, a picture and
    // a negative do. Drawn at 300 ppi and again at a third of it.
    void lightTextOnDarkGround_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("light");
        for (int dpi : {300, 100}) {
            const QString at = QString("_%1ppi").arg(dpi);
            QTest::addRow("%s", qPrintable("prose" + at)) << QString() << dpi << false;
            QTest::addRow("%s", qPrintable("bold_heading" + at)) << "bold" << dpi << false;
            QTest::addRow("%s", qPrintable("thick_rules" + at)) << "rules" << dpi << false;
            QTest::addRow("%s", qPrintable("stamp_over_text" + at)) << "stamp" << dpi << false;
            QTest::addRow("%s", qPrintable("white_on_black_heading" + at))
                << "inverse" << dpi << true;
            QTest::addRow("%s", qPrintable("dark_table_heading" + at))
                << "tablehead" << dpi << true;
            QTest::addRow("%s", qPrintable("grey_picture" + at)) << "picture" << dpi << true;
            QTest::addRow("%s", qPrintable("negative_page" + at)) << "negative" << dpi << true;
        }
    }

    void lightTextOnDarkGround()
    {
        QFETCH(QString, extra);
        QFETCH(int, dpi);
        QFETCH(bool, light);
        const QImage g = lightOnDarkFixture(extra, dpi).convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat grey(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.bits()),
                           size_t(g.bytesPerLine()));
        // A negative's letters may not be measurable (its ink is the ground); nothing measured
        // counts as dark ground.
        const int charHeight = ocr::character_height(grey);
        QVERIFY2(charHeight > 0 || light, "the page's letters must be measurable");
        QCOMPARE(ocr::may_hold_light_text(grey, charHeight), light);
        // Nothing measured, nothing ruled out.
        QVERIFY(ocr::may_hold_light_text(grey, 0));
    }

    // What the check is for: a heading printed white on black is read with the page's words,
    // and a page without dark ground is read without the inverted second reading.
    void whiteOnBlackHeadingRead_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("light");
        QTest::addRow("white_on_black_heading") << "inverse" << true;
        QTest::addRow("dark_table_heading") << "tablehead" << true;
        QTest::addRow("black_print_only") << "bold" << false;
        QTest::addRow("negative_page") << "negative" << true;
    }

    void whiteOnBlackHeadingRead()
    {
        QFETCH(QString, extra);
        QFETCH(bool, light);
        bool readInverted = !light;
        TesseractResultSet set =
            recognise(lightOnDarkFixture(extra, 300), qPrintable("light_" + extra), false, nullptr,
                      nullptr, QByteArray(), &readInverted);
        QVERIFY(!set.empty());
        QCOMPARE(readInverted, light);
        const QString text = wordsText(set);
        tesseract_resultset_del(set);
        for (const QString &w : lightOnDarkProse())
            QVERIFY2(text.contains(w), qPrintable(w + " missing from: " + text));
        for (const QString &w : lightOnDarkWords(extra))
            QVERIFY2(text.contains(w), qPrintable(w + " missing from: " + text));
    }

    // The engine is kept from page to page on a thread: after a page read without the inverted
    // reading, pages read through a file (as flattened pages are) and cell by cell (pages with
    // tables) still get it.
    void invertedReadingBackForTheNextPage_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("tables");
        QTest::addColumn<QStringList>("words");
        QTest::addRow("whole_page") << "inverse" << false << QStringList{"Quarterly", "northern"};
        QTest::addRow("table_cells")
            << "tablehead" << true << QStringList{"Branch", "Revenue", "Change"};
    }

    void invertedReadingBackForTheNextPage()
    {
        QFETCH(QString, extra);
        QFETCH(bool, tables);
        QFETCH(QStringList, words);
        const QString heading = m_tmp.filePath("light_next_" + extra + ".png");
        QVERIFY(lightOnDarkFixture(extra, 300).save(heading));
        bool readInverted = true;
        TesseractResultSet first = recognise(lightOnDarkFixture("bold", 300), "light_next_plain",
                                             false, nullptr, nullptr, QByteArray(), &readInverted);
        QVERIFY(!first.empty());
        QVERIFY(!readInverted);
        tesseract_resultset_del(first);
        std::string err;
        const QByteArray linesGone = QFile::encodeName(m_tmp.filePath("light_next_tabla.png"));
        TesseractResultSet next =
            tables ? tesseract_tbimg2html(m_tessdata, "eng", QFile::encodeName(heading), linesGone,
                                          &err)
                   : tesseract_img2html(m_tessdata, "eng", QFile::encodeName(heading), &err);
        QVERIFY2(!next.empty(), err.c_str());
        // The page's HTML holds the table cells' words as well.
        const QString text = QString::fromStdString(tesseract_resultset_html(next, 5, nullptr));
        tesseract_resultset_del(next);
        for (const QString &w : words)
            QVERIFY2(text.contains(w), qPrintable(w + " missing from: " + text));
    }

    // Lines marked with highlighters, as a reader marks a printed page: the marks are light
    // but deep in one colour channel, and the words under them are read like the others,
    // whether the page is read from memory or through a file (as flattened pages are).
    void highlightedWordsRead_data()
    {
        QTest::addColumn<bool>("throughFile");
        QTest::addRow("in_memory") << false;
        QTest::addRow("through_file") << true;
    }

    void highlightedWordsRead()
    {
        QFETCH(bool, throughFile);
        const QStringList lines{"Payment is due within thirty days of the invoice date.",
                                "Late payments carry interest at two percent a month.",
                                "Goods remain our property until paid for in full.",
                                "Claims for damage must reach us within a week.",
                                "Orders over fifty pounds are delivered free of charge.",
                                "Prices include tax at the rate in force on the day."};
        QImage page(2480, 1200, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            QFont body(QStringLiteral("DejaVu Sans"));
            body.setPixelSize(46);
            p.setFont(body);
            p.setPen(Qt::black);
            for (int i = 0; i < lines.size(); ++i)
                p.drawText(200, 250 + 110 * i, lines[i]);
            // A yellow marker over the whole of the second line, and a blue one drawn low over
            // the start of the last, as a hand draws it.
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.fillRect(180, 250 + 110 - 50, 1900, 66, QColor(255, 238, 88));
            p.fillRect(250, 250 + 550 - 20, 900, 70, QColor(128, 222, 234));
        }
        TesseractResultSet set;
        if (throughFile) {
            const QString file = m_tmp.filePath("highlighted.png");
            QVERIFY(page.save(file));
            std::string err;
            set = tesseract_img2html(m_tessdata, "eng", QFile::encodeName(file), &err);
            QVERIFY2(!set.empty(), err.c_str());
        } else {
            set = recognise(page, "highlighted", false, nullptr, nullptr);
            QVERIFY(!set.empty());
        }
        const QString text = wordsText(set);
        tesseract_resultset_del(set);
        for (const QString &line : lines)
            QVERIFY2(text.contains(line), qPrintable(line + " missing from: " + text));
    }

    // Marks rising above and hanging below the lines of a page, as drawn and turned.
    void lineShapes_data()
    {
        QTest::addColumn<QImage>("page");
        QTest::addColumn<bool>("upright");
        QTest::addColumn<int>("moreOf"); // 1: more rising, -1: more hanging, 0: hardly any
        QStringList lines;
        const QImage prose = shortPage(&lines).image;
        QImage blank(1200, 900, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::addRow("upright") << prose << true << 1;
        QTest::addRow("upside_down") << pagegen::turnPage(prose, 180) << false << -1;
        QTest::addRow("turned_90") << pagegen::turnPage(prose, 90) << false << 0;
        QTest::addRow("turned_270") << pagegen::turnPage(prose, 270) << false << 0;
        QTest::addRow("two_columns")
            << pagegen::drawColumnsPage(2, false, 11, 300, 7).image << true << 1;
        QTest::addRow("ruled_table")
            << pagegen::drawRuledTablePage(6, 4, 300, 3).image << true << 1;
        QTest::addRow("ten_point_150_dpi") << pagegen::drawProsePage(10, 150, 5).image << true << 1;
        QTest::addRow("blank") << blank << false << 0;
    }

    void lineShapes()
    {
        QFETCH(QImage, page);
        QFETCH(bool, upright);
        QFETCH(int, moreOf);
        const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat grey(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.bits()),
                           size_t(g.bytesPerLine()));
        const ocr::LineShapes shapes = ocr::line_shapes(grey);
        const QString got = QString("up %1, down %2").arg(shapes.up).arg(shapes.down);
        QVERIFY2(shapes.upright() == upright, qPrintable(got));
        if (moreOf > 0)
            QVERIFY2(shapes.up >= 2 * shapes.down, qPrintable(got));
        else if (moreOf < 0)
            QVERIFY2(shapes.down >= 2 * shapes.up &&
                         shapes.down >= ocr::LineShapes::kMinUprightMarks,
                     qPrintable(got));
        else
            QVERIFY2(shapes.up + shapes.down < ocr::LineShapes::kMinUprightMarks, qPrintable(got));
    }

    // A grey page stored in colour stays grey however its channels wobble by a few levels; one
    // pixel further apart, anywhere, makes it colour.
    void hasColour_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("r");
        QTest::addColumn<bool>("colour");
        QTest::addRow("grey") << 0 << 0 << 128 << 128 << 128 << false;
        // Six levels apart is still grey and seven is colour, so the limit lies between this row
        // and the one for seven.
        QTest::addRow("six_levels_apart") << 5 << 5 << 100 << 106 << 100 << false;
        QTest::addRow("six_below_white") << 5 << 5 << 255 << 249 << 249 << false;
        QTest::addRow("seven_levels_apart") << 5 << 5 << 100 << 107 << 100 << true;
        // Here blue is the larger value, in the next row green. With unsigned values a difference
        // taken one way round sticks at 0, so both directions have to be looked at to see both
        // pixels.
        QTest::addRow("blue_above_green_near_black") << 5 << 5 << 7 << 0 << 0 << true;
        QTest::addRow("green_above_black") << 5 << 5 << 0 << 7 << 0 << true;
        // The last row and column of the 400 x 300 page: a search that stops early or looks at a
        // sample of pixels would miss this one.
        QTest::addRow("red_in_the_last_pixel") << 299 << 399 << 0 << 0 << 200 << true;
    }

    void hasColour()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(int, b);
        QFETCH(int, g);
        QFETCH(int, r);
        QFETCH(bool, colour);
        cv::Mat page(300, 400, CV_8UC3, cv::Scalar(230, 230, 230));
        // OpenCV stores blue first, so the columns are named in that order. The rest of the page
        // is an even grey and cannot influence the answer.
        page.at<cv::Vec3b>(row, col) = cv::Vec3b(uchar(b), uchar(g), uchar(r));
        QCOMPARE(ocr::has_colour(page), colour);
    }

    void latinScriptOnly_data()
    {
        QTest::addColumn<QString>("languages");
        QTest::addColumn<bool>("latin");
        QTest::addRow("english") << "eng" << true;
        QTest::addRow("three_latin") << "eng+deu+fra" << true;
        // One language in another script is enough for false, wherever it stands in the list.
        QTest::addRow("latin_and_cyrillic") << "eng+rus" << false;
        // Tesseract reads a leading tilde as leaving that language out, so the Russian part must
        // not count against the page.
        QTest::addRow("cyrillic_left_out") << "~rus+eng" << true;
        QTest::addRow("empty_pieces") << "+eng+" << true;
        QTest::addRow("chinese") << "chi_sim" << false;
        QTest::addRow("fraktur") << "frk" << false;
        QTest::addRow("latin_script_data") << "script/Latin" << true;
        // An empty list names no Latin language, so it is not taken as Latin; the same goes for a
        // list of excluded languages alone.
        QTest::addRow("none") << "" << false;
        QTest::addRow("only_left_out") << "~eng" << false;
        // Codes are compared whole, so the beginning of a known code is not enough.
        QTest::addRow("prefix_of_a_code") << "en" << false;
    }

    void latinScriptOnly()
    {
        QFETCH(QString, languages);
        QFETCH(bool, latin);
        QCOMPARE(ocr::latin_script_only(languages.toStdString()), latin);
    }

    // A page its lines show upright skips the orientation detection, for Latin-script languages
    // only: Cyrillic hangs more below its lines than it rises above them, so an upside-down
    // Russian page would pass for upright by its lines and must go to the detection.
    void uprightByLinesForLatinOnly_data()
    {
        QTest::addColumn<QImage>("page");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("byLines");
        QStringList lines;
        const QImage latin = shortPage(&lines).image;
        const QStringList russian = {
            QString::fromUtf8("В небольшом городе на берегу реки жили люди, которые"),
            QString::fromUtf8("каждое утро выходили на работу ещё до рассвета. Отчёт"),
            QString::fromUtf8("за третий квартал показал рост продаж на пятнадцать"),
            QString::fromUtf8("процентов, хотя погода была плохой. Директор предложил"),
            QString::fromUtf8("провести совещание в пятницу после обеда и обсудить"),
            QString::fromUtf8("планы на следующий год, включая новые поставки и цены."),
            QString::fromUtf8("Город просыпался медленно под бледным небом, и к полудню"),
            QString::fromUtf8("жара опустилась на улицы, где торговцы раскладывали свои"),
            QString::fromUtf8("товары. Мы получили письмо от поставщика о задержке груза"),
            QString::fromUtf8("на две недели. Студенты готовились к экзаменам в библиотеке."),
        };
        const QImage cyrillic = pagegen::drawText(russian, 12, 300, 2480, 1500).image;
        QTest::addRow("latin_upright") << latin << "eng" << 0 << true;
        QTest::addRow("latin_upright_two_languages") << latin << "eng+deu" << 0 << true;
        QTest::addRow("latin_upright_with_russian") << latin << "eng+rus" << 0 << false;
        QTest::addRow("latin_upright_no_languages") << latin << "" << 0 << false;
        QTest::addRow("latin_upside_down")
            << pagegen::turnPage(latin, 180) << "eng" << 180 << false;
        QTest::addRow("latin_sideways") << pagegen::turnPage(latin, 90) << "eng" << 270 << false;
        QTest::addRow("russian_upside_down")
            << pagegen::turnPage(cyrillic, 180) << "rus" << 180 << false;
    }

    void uprightByLinesForLatinOnly()
    {
        QFETCH(QImage, page);
        QFETCH(QString, languages);
        QFETCH(int, rotation);
        QFETCH(bool, byLines);
        const QByteArray src = path("by_lines.png");
        QVERIFY(page.save(QString::fromLocal8Bit(src)));
        const ocr::UprightOptions options = uprightOptions(true, true, languages.toStdString());
        ocr::NormalisedPage normalised;
        std::string err;
        QVERIFY2(ocr::normalise_page(src, false, false, options, &normalised, &err), err.c_str());
        QCOMPARE(normalised.upright.uprightByLines, byLines);
        QCOMPARE(normalised.upright.rotation, rotation);
    }

    // Told upright by its lines, a page reaches the engine exactly as the orientation detection
    // would have left it: same straightening, same scale, same pixels.
    void uprightByLinesSamePage_data()
    {
        QTest::addColumn<double>("skew");
        QTest::addRow("straight") << 0.0;
        QTest::addRow("clockwise_3_5") << 3.5;
        QTest::addRow("counter_clockwise_6") << -6.0;
    }

    void uprightByLinesSamePage()
    {
        QFETCH(double, skew);
        QStringList lines;
        const QImage page = pagegen::skewPage(shortPage(&lines).image, skew);
        const QByteArray src = path("same_page.png");
        QVERIFY(page.save(QString::fromLocal8Bit(src)));
        ocr::NormalisedPage byLines, byDetection;
        ocr::UprightOptions options = uprightOptions(true, true, "");
        std::string err;
        QVERIFY2(ocr::normalise_page(src, false, false, options, &byDetection, &err), err.c_str());
        options.languages = "eng";
        QVERIFY2(ocr::normalise_page(src, false, false, options, &byLines, &err), err.c_str());
        QVERIFY(byLines.upright.uprightByLines);
        QVERIFY(!byDetection.upright.uprightByLines);
        QVERIFY2(byDetection.upright.orientConf >= ocr::kMinOrientConf,
                 byDetection.upright.note.c_str());
        QCOMPARE(byLines.upright.rotation, byDetection.upright.rotation);
        QCOMPARE(byLines.upright.skew, byDetection.upright.skew);
        QCOMPARE(byLines.ppi, byDetection.ppi);
        QCOMPARE(byLines.image.size(), byDetection.image.size());
        QCOMPARE(byLines.image.type(), byDetection.image.type());
        QCOMPARE(cv::norm(byLines.image, byDetection.image, cv::NORM_INF), 0.0);
    }

    void orientationNeedsItsData()
    {
        QStringList lines;
        const QImage page = pagegen::turnPage(shortPage(&lines).image, 180)
                                .convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat grey(page.height(), page.width(), CV_8UC1, const_cast<uchar *>(page.bits()),
                           size_t(page.bytesPerLine()));
        std::string note;
        QCOMPARE(ocr::detect_upright_turn(m_tmp.path().toStdString(), grey, nullptr, &note), 0);
        QVERIFY(QString::fromStdString(note).contains("osd.traineddata"));
        QCOMPARE(ocr::detect_upright_turn(m_tessdata.toStdString(), grey, nullptr, &note), 180);
    }

    void estimateSkew_data()
    {
        QTest::addColumn<double>("drawn");
        QTest::addColumn<double>("expected");
        QTest::addRow("straight") << 0.0 << 0.0;
        QTest::addRow("clockwise_3") << 3.0 << 3.0;
        QTest::addRow("counter_clockwise_7") << -7.0 << -7.0;
        QTest::addRow("clockwise_9_5") << 9.5 << 9.5;
        // A slope of 0.2 degrees is reported as none at all, so that a nearly level page is not
        // resampled for no gain.
        QTest::addRow("too_small_to_matter") << 0.2 << 0.0;
    }

    void estimateSkew()
    {
        // Bars like text lines, turned clockwise on screen by `drawn` degrees.
        QFETCH(double, drawn);
        QFETCH(double, expected);
        cv::Mat page(1400, 1000, CV_8UC1, cv::Scalar(255));
        // Bars of 55 x 22 pixels with gaps of 15 stand for words, in rows 60 pixels apart, so the
        // rows are clear and the exact angle is known.
        for (int y = 150; y < 1250; y += 60)
            for (int x = 150; x < 850; x += 70)
                cv::rectangle(page, cv::Rect(x, y, 55, 22), cv::Scalar(0), cv::FILLED);
        // deskew_image undoes a clockwise slope of the angle it is given, so the negative angle
        // creates that slope. The same function with the positive angle straightens the page again
        // below.
        const cv::Mat skewed = ocr::deskew_image(page, -drawn);
        QVERIFY(std::abs(ocr::estimate_skew(skewed) - expected) <= 0.15);
        // Straightening it brings it back to level.
        QVERIFY(std::abs(ocr::estimate_skew(ocr::deskew_image(skewed, drawn))) <= 0.15);
    }

    // Neither an empty page nor random noise has lines to measure, and both must give exactly 0
    // instead of the angle that happens to score best.
    void estimateSkewOfNothing()
    {
        QCOMPARE(ocr::estimate_skew(cv::Mat(800, 600, CV_8UC1, cv::Scalar(255))), 0.0);
        cv::Mat noise(800, 600, CV_8UC1);
        cv::randu(noise, 0, 256);
        QCOMPARE(ocr::estimate_skew(noise), 0.0);
    }

    void turnImageIsExact()
    {
        // Six different values in two rows of three show any mix-up of direction, since each turn
        // brings another value to the top left corner.
        const cv::Mat m = (cv::Mat_<uchar>(2, 3) << 1, 2, 3, 4, 5, 6);
        const cv::Mat r90 = ocr::turn_image(m, 90);
        // A quarter turn swaps the sides: two rows of three become three rows of two, starting 4,
        // 1.
        QCOMPARE(r90.rows, 3);
        QCOMPARE(int(r90.at<uchar>(0, 0)), 4); // the bottom-left corner comes to the top left
        QCOMPARE(int(ocr::turn_image(m, 180).at<uchar>(0, 0)), 6);
        // 270 degrees clockwise brings the top right value, 3, to the top left.
        QCOMPARE(int(ocr::turn_image(m, 270).at<uchar>(0, 0)), 3);
        QCOMPARE(int(ocr::turn_image(m, 0).at<uchar>(1, 2)), 6);
    }

    void normalisedJpegCarriesResolution()
    {
        const pagegen::DrawnPage page = pagegen::drawProsePage(12, 300, 3);
        QVERIFY(page.image.save(m_tmp.filePath("res.png")));
        std::string err, info;
        QVERIFY2(tesseract_fixdpi(path("res.png"), path("res_norm.jpg"), false, false, &err, &info),
                 err.c_str());
        // 12-point type at 300 dpi needs no rescaling: the engine is told about the page's
        // own resolution, as its characters show it.
        const int ppi = ocr::jpeg_file_ppi(path("res_norm.jpg"));
        // The range of 250 to 350 allows for a resolution worked out from the height of the
        // characters instead of copied from the file.
        QVERIFY2(ppi >= 250 && ppi <= 350, qPrintable(QString::number(ppi)));
        // The function for JPEG files gives 0 for a PNG, whatever resolution that file may state.
        QCOMPARE(ocr::jpeg_file_ppi(path("res.png")), 0);
    }
};

// Supplies main() and creates the application object before the slots run. The generated moc file
// is included after the class because Q_OBJECT is used in a source file and the generated code
// needs the full class definition.
QTEST_MAIN(TestTesseractOcr)
#include "tst_tesseract_ocr.moc"
