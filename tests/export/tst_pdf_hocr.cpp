// Searchable PDF and hOCR export of drawn pages whose word boxes are known, checked with
// independent tools: pdftotext, qpdf, mutool, pdfimages and Python's html.parser.

#include "app/prodinfo.h"
#include "db/OcrProjectDb.h"
#include "document/page_results.h"
#include "export/ExportThread.h"
#include "export/PdfExportHandler.h"
#include "export/page_image.h"
#include "model/OcrImgModel.h"
#include "model/page_run.h"
#include "ocr/orientation.h"
#include "tests/common/pagegen.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <ctime>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A drawn A4 page saved at 300 dpi: bilevel as PNG, otherwise as JPEG.
struct Page
{
    QString path;
    pagegen::DrawnPage drawn;
    double scale = 1; // recognised pixels -> page image pixels
};

Page makePage(const QString &path, unsigned seed, bool bilevel)
{
    Page p;
    p.path = path;
    p.drawn = pagegen::drawProsePage(12, 300, seed);
    QImage img = p.drawn.image;
    if (bilevel)
        img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
    img.setDotsPerMeterX(11811); // 300 dpi
    img.setDotsPerMeterY(11811);
    if (!img.save(path, bilevel ? "PNG" : "JPG", 90))
        qFatal("cannot save %s", qPrintable(path));
    p.scale = PdfExportHandler::recognisedToImage(path, img.size());
    return p;
}

// The results the recognition would have given: the drawn words in recognised pixels.
TesseractResultSet resultsOf(const Page &p)
{
    auto block = std::make_unique<TesseractBlockResult>();
    for (const pagegen::DrawnWord &w : p.drawn.words) {
        TesseractWord tw;
        tw.text = w.text.toStdString();
        tw.left = int(w.box.left() / p.scale);
        tw.top = int(w.box.top() / p.scale);
        tw.right = int((w.box.right() + 1) / p.scale);
        tw.bottom = int((w.box.bottom() + 1) / p.scale);
        tw.conf = 91 + int(w.box.left() % 9);
        block->words.push_back(tw);
    }
    TesseractResultSet set;
    set.add(std::move(block));
    return set;
}

struct BoxWord
{
    QString text;
    QRectF box;
};

QVector<BoxWord> bboxWords(const QByteArray &xhtml)
{
    static const QRegularExpression rx(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QVector<BoxWord> out;
    auto it = rx.globalMatch(QString::fromUtf8(xhtml));
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// `jpeg` with an EXIF segment that says how to show it: `orientation` 1..8 as the EXIF
// standard numbers them.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0\x2A\0\0\0\x08", 8);       // big-endian TIFF header, its directory at 8
    exif += QByteArray("\0\x01", 2);                   // one entry:
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, one SHORT
    exif += char(0);
    exif += char(orientation);
    exif += QByteArray(2, '\0');
    exif += QByteArray(4, '\0'); // no further directory
    QByteArray segment("\xFF\xE1", 2);
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

double iou(const QRectF &a, const QRectF &b)
{
    const QRectF i = a.intersected(b);
    const double inter = i.isValid() ? i.width() * i.height() : 0;
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    return uni > 0 ? inter / uni : 0;
}

} // namespace

class TestPdfHocr : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    OcrImgModel m_model;
    QVector<Page> m_pages;
    QString m_renderPdf; // the three pages exported once for rendering

    QString exportAs(const QString &format, const QString &dir)
    {
        QDir().mkpath(dir);
        const Exported e = exportModel(m_model, format, dir);
        if (e.file.isEmpty())
            qWarning("export failed: %s", qPrintable(e.error));
        return e.file;
    }

    // Page `page` of `pdf` rendered in grey to the size of `source`, and how far it lies from
    // it: the mean absolute difference in grey levels; `ink` gets the dark pixels shown and in
    // the source.
    static double renderDifference(const QString &pdf, int page, const QImage &sourceImage,
                                   const QString &prefix, QPair<qint64, qint64> *ink = nullptr)
    {
        const QImage source = sourceImage.convertToFormat(QImage::Format_Grayscale8);
        // Rendered to the source's pixel size (a renderer rounds 300 dpi of a fractional page
        // up by a pixel; the page's size in points is checked on its own).
        const Run r =
            run("pdftoppm", {"-scale-to-x", QString::number(source.width()), "-scale-to-y",
                             QString::number(source.height()), "-gray", "-singlefile", "-f",
                             QString::number(page), "-l", QString::number(page), pdf, prefix});
        const QImage shown = QImage(prefix + ".pgm").convertToFormat(QImage::Format_Grayscale8);
        if (r.exitCode != 0 || shown.size() != source.size())
            return 1000;
        qint64 sum = 0, inkShown = 0, inkSource = 0;
        for (int y = 0; y < source.height(); ++y) {
            const uchar *a = shown.constScanLine(y), *b = source.constScanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                sum += std::abs(int(a[x]) - int(b[x]));
                inkShown += a[x] < 128;
                inkSource += b[x] < 128;
            }
        }
        if (ink)
            *ink = {inkShown, inkSource};
        return double(sum) / (qint64(source.width()) * source.height());
    }

    // `picture` as a page recognised with `words` (in pixels of `recognised`), shown as `shown`
    // where that is another picture (a straightened copy).
    static void addRecognisedPage(OcrImgModel &model, const QString &picture,
                                  const QVector<pagegen::DrawnWord> &words, const QSize &recognised,
                                  const QString &shown = QString())
    {
        ImgUrlInputItem in;
        in.src = in.orgSrc = QUrl::fromLocalFile(picture).toString();
        in.hasErr = true;
        in.errStr = "set by test";
        model.addItems({in});
        OcrImgItem *item = model.item(model.rowCount() - 1);
        RunResult outcome;
        outcome.reached = RunStage::Recognised;
        Page p;
        p.drawn.words = words;
        p.scale = 1;
        outcome.results = std::make_shared<const TesseractResultSet>(resultsOf(p));
        outcome.recognisedSize = recognised;
        if (!shown.isEmpty())
            outcome.viewSrc = QUrl::fromLocalFile(shown).toString();
        const PageAfterRun after = pageAfterRun(item->record(), item->isSuc(), outcome);
        item->applyRun(after.record, after.document);
    }

    struct Exported
    {
        QString file;  // empty when the export failed or wrote other than one file
        QString error; // what it failed with
        QString said;  // what it tells the person when done
    };
    // The model's pages exported as one file of `format` into `dir`.
    static Exported exportModel(OcrImgModel &model, const QString &format, const QString &dir)
    {
        return exportPages(model.exportPages(), format, dir);
    }
    // `pages` exported as one file of `format` into `dir`, with the PDF options given.
    static Exported exportPages(const ExportPages &pages, const QString &format, const QString &dir,
                                bool pdfA = false, bool recogniseTextPages = false)
    {
        ExportThread t;
        t.setPages(pages);
        t.setTypeInfo(format);
        t.setMergeAll(true);
        t.setPdfA(pdfA);
        t.setRecogniseTextPages(recogniseTextPages);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        t.start();
        t.wait();
        Exported e;
        if (!t.hasErr() && t.writtenFiles().size() == 1)
            e.file = t.writtenFiles().value(0);
        e.error =
            t.hasErr() ? t.getLastErr() : QString("%1 files written").arg(t.writtenFiles().size());
        e.said = t.resultText();
        return e;
    }

    // A read page of the picture `src` (added as `orgSrc`) whose words refer to `size`; no words
    // yet (setResults gives them).
    static ExportPage readPage(const QString &src, const QString &orgSrc, const QSize &size)
    {
        ExportPage page;
        page.record.src = src;
        page.record.orgSrc = orgSrc;
        page.record.state = doc::PageState::Done;
        page.record.options.mainlang = "eng";
        doc::PageDocument d;
        d.imageSize = {size.width(), size.height()};
        page.document = std::make_shared<const doc::PageDocument>(d);
        return page;
    }

    // `block` as the recognised words of `page` (whose document keeps its picture size).
    static void setResults(ExportPage &page, std::unique_ptr<TesseractBlockResult> block)
    {
        TesseractResultSet set;
        if (block)
            set.add(std::move(block));
        page.document = std::make_shared<const doc::PageDocument>(
            doc::fromResults(set, page.document->imageSize));
    }

    QString pageText(const QString &pdf, int page)
    {
        const Run r =
            run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
        return QString::fromUtf8(r.out);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_pages << makePage(m_tmp.filePath("scan.png"), 7, true)
                << makePage(m_tmp.filePath("photo.jpg"), 8, false)
                << makePage(m_tmp.filePath("corrected.png"), 9, true);
        QList<ImgUrlInputItem> inputs;
        for (const Page &p : m_pages) {
            ImgUrlInputItem in;
            in.src = in.orgSrc = QUrl::fromLocalFile(p.path).toString();
            in.hasErr = true; // no recognition run: results are set below
            in.errStr = "set by test";
            inputs << in;
        }
        m_model.addItems(inputs);
        for (int i = 0; i < m_pages.size(); ++i) {
            OcrImgItem *item = m_model.item(i);
            QVERIFY2(m_pages[i].scale > 1.2,
                     "the drawn page should be one the recognition shrinks");
            if (i == 1) {
                // As a recognition run hands its page over, with the size of the rescaled
                // image the words refer to.
                RunResult outcome;
                outcome.reached = RunStage::Recognised;
                outcome.results = std::make_shared<const TesseractResultSet>(resultsOf(m_pages[i]));
                const QSize size = m_pages[i].drawn.image.size();
                outcome.recognisedSize = QSize(qRound(size.width() / m_pages[i].scale),
                                               qRound(size.height() / m_pages[i].scale));
                const PageAfterRun after = pageAfterRun(item->record(), false, outcome);
                item->applyRun(after.record, after.document);
                QCOMPARE(item->exportPage().recognisedSize(), outcome.recognisedSize);
                continue;
            }
            // As a page loaded from a project: the rescaled size is not known.
            item->setState(doc::PageState::Done);
            item->setDocument(
                std::make_shared<const doc::PageDocument>(doc::fromResults(resultsOf(m_pages[i]))));
        }
        // Two pages in German (with English as a second language), one in English.
        m_model.item(0)->setMainlang("deu");
        m_model.item(0)->setOtherlangs({"eng"});
        m_model.item(1)->setMainlang("deu");
        m_model.item(2)->setMainlang("eng");
        m_model.closeProject();
    }

    void textAndBoxes_data()
    {
        QTest::addColumn<int>("page");
        QTest::addRow("bilevel_scan_scale_measured") << 1;
        QTest::addRow("jpeg_photo_scale_from_run") << 2;
    }

    void textAndBoxes()
    {
        QFETCH(int, page);
        const QString pdf = exportAs("pdf", m_tmp.filePath("text_" + QString::number(page)));
        QVERIFY(!pdf.isEmpty());
        const Page &p = m_pages[page - 1];
        const double cer = pagegen::charErrorRate(p.drawn.text, pageText(pdf, page));
        QVERIFY2(cer <= 1.0, qPrintable(QString("character error rate %1 %").arg(cer)));

        const Run bbox = run("pdftotext", {"-bbox", "-f", QString::number(page), "-l",
                                           QString::number(page), pdf, "-"});
        // No complaint about the file, its text map included.
        QVERIFY2(bbox.err.isEmpty(), bbox.err.constData());
        const QVector<BoxWord> got = bboxWords(bbox.out);
        QCOMPARE(got.size(), p.drawn.words.size());
        int good = 0;
        const double pt = 72.0 / 300.0;
        for (int i = 0; i < got.size(); ++i) {
            const QRect r = p.drawn.words[i].box;
            const QRectF want(r.left() * pt, r.top() * pt, (r.width()) * pt, (r.height()) * pt);
            if (got[i].text == p.drawn.words[i].text && iou(got[i].box, want) >= 0.5)
                ++good;
        }
        QVERIFY2(good >= got.size() * 95 / 100,
                 qPrintable(QString("%1 of %2 words on their place").arg(good).arg(got.size())));
    }

    void fileChecks()
    {
        const QString pdf = exportAs("pdf", m_tmp.filePath("checks"));
        QVERIFY(!pdf.isEmpty());
        const Run check = run("qpdf", {"--check", pdf});
        QVERIFY2(check.exitCode == 0, check.out + check.err);

        const Run draw = run(
            "mutool", {"draw", "-q", "-r", "20", "-o", m_tmp.filePath("checks/page%d.png"), pdf});
        QCOMPARE(draw.exitCode, 0);
        QStringList warnings = QString::fromUtf8(draw.err).split('\n', Qt::SkipEmptyParts);
        warnings.removeAll("warning: ICC support is not available"); // how this mutool was built
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(QFileInfo::exists(m_tmp.filePath(QString("checks/page%1.png").arg(i))));

        // A 300-dpi A4 page gives an A4 page.
        const Run info = run("pdfinfo", {"-f", "1", "-l", "3", pdf});
        QCOMPARE(QString::fromUtf8(info.out).count(
                     QRegularExpression("Page +\\d size: +595\\.\\d+ x 841\\.\\d+ pts \\(A4\\)")),
                 3);
        // Named by the program that wrote it, the same on every platform, and dated.
        QVERIFY2(QRegularExpression("Producer: +Lexiro Image To Text Converter 3\\.")
                     .match(QString::fromUtf8(info.out))
                     .hasMatch(),
                 info.out.constData());
        QVERIFY2(!info.out.contains("for Mac"), info.out.constData());
        QVERIFY2(
            QRegularExpression("CreationDate: +\\S+").match(QString::fromUtf8(info.out)).hasMatch(),
            info.out.constData());

        // The bilevel scan stays bilevel and lossless; the photo is a JPEG.
        const Run images = run("pdfimages", {"-list", pdf});
        const QStringList rows =
            QString::fromUtf8(images.out).split('\n', Qt::SkipEmptyParts).mid(2);
        QCOMPARE(rows.size(), 3);
        const QSize size = m_pages[0].drawn.image.size();
        const QString dims = QString("image %1 %2 gray 1").arg(size.width()).arg(size.height());
        QVERIFY2(rows[0].simplified().contains(dims + " 1 ccitt"), qPrintable(rows[0]));
        // The JPEG file goes in as it is (colour, as it was saved).
        QVERIFY2(rows[1].simplified().contains(
                     QString("image %1 %2 rgb 3 8 jpeg").arg(size.width()).arg(size.height())),
                 qPrintable(rows[1]));
        QVERIFY2(rows[2].simplified().contains(dims + " 1 ccitt"), qPrintable(rows[2]));
    }

    // The document describes itself the same way in its Info dictionary and its XMP stream
    // (read by pikepdf and pdfinfo): title, the program that wrote it, dates; its language is
    // the one most pages were recognised in.
    void metadata()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QString pdf = exportAs("pdf", m_tmp.filePath("meta"));
        QVERIFY(!pdf.isEmpty());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        const Run r =
            run("/usr/bin/python3",
                {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_pdf_meta.py", pdf});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject m = QJsonDocument::fromJson(r.out).object();
        const QJsonObject info = m["info"].toObject();
        const QJsonObject xmp = m["xmp"].toObject();
        const QString all = QString::fromUtf8(r.out);
        const QString tool = QString("Lexiro Image To Text Converter ") + prodinfo::PROD_VER;
        QCOMPARE(info["Title"].toString(), QFileInfo(pdf).completeBaseName());
        QCOMPARE(xmp["dc:title"].toString(), info["Title"].toString());
        QCOMPARE(info["Creator"].toString(), tool);
        QCOMPARE(info["Producer"].toString(), tool);
        QCOMPARE(xmp["xmp:CreatorTool"].toString(), tool);
        QCOMPARE(xmp["pdf:Producer"].toString(), tool);
        // The same instant in both, and the time it was written.
        QVERIFY2(!m["infoCreationUtc"].toString().isEmpty(), qPrintable(all));
        QCOMPARE(m["xmpCreateUtc"].toString(), m["infoCreationUtc"].toString());
        QCOMPARE(m["xmpModifyUtc"].toString(), m["infoModUtc"].toString());
        const QDateTime created =
            QDateTime::fromString(m["infoCreationUtc"].toString(), Qt::ISODate);
        QVERIFY2(created >= before && created <= after, qPrintable(all));
        QCOMPARE(m["lang"].toString(), QString("de"));
        QCOMPARE(xmp["dc:language"].toArray(), QJsonArray({"de"}));
        // Not asked to be PDF/A: does not claim to be.
        QCOMPARE(m["pdfaStatus"].toString(), QString());
        const Run meta = run("pdfinfo", {"-meta", pdf});
        QVERIFY2(meta.out.contains("<xmp:CreatorTool>" + tool.toUtf8()), meta.out.constData());
    }

    // The XMP dates carry the same offset from UTC as the Info dictionary's: a date without one
    // names no instant, and readers take it for their own local time.
    void datesInTimeZone_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("xmpOffset");
        QTest::addColumn<QString>("infoOffset");
        QTest::addRow("utc") << QByteArray("UTC0") << "Z"
                             << "Z";
        QTest::addRow("east_of_utc") << QByteArray("CET-1") << "+01:00"
                                     << "+01'00'";
        QTest::addRow("west_of_utc") << QByteArray("EST5") << "-05:00"
                                     << "-05'00'";
        QTest::addRow("quarter_hour_offset") << QByteArray("<+0545>-5:45") << "+05:45"
                                             << "+05'45'";
    }
    void datesInTimeZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, xmpOffset);
        QFETCH(QString, infoOffset);
        const QByteArray saved = qgetenv("TZ");
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", tz);
        tzset();
        const QString pdf =
            exportAs("pdf", m_tmp.filePath("tz_" + QString(QTest::currentDataTag())));
        if (hadTz)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
        QVERIFY(!pdf.isEmpty());
        const Run r =
            run("/usr/bin/python3",
                {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_pdf_meta.py", pdf});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject m = QJsonDocument::fromJson(r.out).object();
        const QString all = QString::fromUtf8(r.out);
        const QJsonObject xmp = m["xmp"].toObject();
        QVERIFY2(xmp["xmp:CreateDate"].toString().endsWith(xmpOffset), qPrintable(all));
        QVERIFY2(xmp["xmp:ModifyDate"].toString().endsWith(xmpOffset), qPrintable(all));
        QVERIFY2(m["info"].toObject()["CreationDate"].toString().endsWith(infoOffset),
                 qPrintable(all));
        QVERIFY2(!m["infoCreationUtc"].toString().isEmpty(), qPrintable(all));
        QCOMPARE(m["xmpCreateUtc"].toString(), m["infoCreationUtc"].toString());
        QCOMPARE(m["xmpModifyUtc"].toString(), m["infoModUtc"].toString());
    }

    // PDF/A-2b as far as the tools Debian has can tell (there is no full validator): it says
    // so in its XMP, states sRGB by an output intent with a real ICC profile, has a document
    // ID, embeds every font, is not encrypted, and qpdf and Ghostscript read it without a
    // complaint.
    void pdfA()
    {
        const QString dir = m_tmp.filePath("pdfa");
        QDir().mkpath(dir);
        const Exported e = exportPages(m_model.exportPages(), "pdf", dir, true);
        QVERIFY2(!e.file.isEmpty(), qPrintable(e.error));
        const QString pdf = e.file;
        const Run r =
            run("/usr/bin/python3",
                {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_pdf_meta.py", pdf});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject m = QJsonDocument::fromJson(r.out).object();
        const QString all = QString::fromUtf8(r.out);
        QCOMPARE(m["pdfaStatus"].toString(), QString("2B"));
        QCOMPARE(m["xmpFiltered"].toBool(), false);
        const QJsonArray intents = m["outputIntents"].toArray();
        QCOMPARE(intents.size(), 1);
        const QJsonObject intent = intents.first().toObject();
        QCOMPARE(intent["S"].toString(), QString("/GTS_PDFA1"));
        QCOMPARE(intent["N"].toInt(), 3);
        QCOMPARE(intent["profileSpace"].toString(), QString("RGB "));
        QCOMPARE(intent["profileSignature"].toString(), QString("acsp"));
        const QJsonArray id = m["idParts"].toArray();
        QVERIFY2(id.size() == 2 && id[0].toInt() >= 16 && id[1].toInt() >= 16, qPrintable(all));
        QVERIFY2(!m["fonts"].toObject().isEmpty(), qPrintable(all));
        for (const QJsonValue &embedded : m["fonts"].toObject())
            QVERIFY2(embedded.toBool(), qPrintable(all));
        QCOMPARE(m["cidFontsWithoutGidMap"].toArray().size(), 0);
        QCOMPARE(m["encrypted"].toBool(), false);
        QVERIFY2(m["version"].toString() <= QString("1.7"), qPrintable(all));
        // Info and XMP agree, as PDF/A asks.
        QCOMPARE(m["xmp"].toObject()["dc:title"].toString(),
                 m["info"].toObject()["Title"].toString());
        QCOMPARE(m["xmpCreateUtc"].toString(), m["infoCreationUtc"].toString());

        const Run check = run("qpdf", {"--check", pdf});
        QVERIFY2(check.exitCode == 0, check.out + check.err);
        const Run gs = run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray",
                                  "-r30", "-o", dir + "/gs-%d.png", pdf});
        QVERIFY2(gs.exitCode == 0 && gs.err.isEmpty() && !gs.out.contains("rror"), gs.out + gs.err);
        for (int n = 1; n <= 3; ++n)
            QVERIFY(!QImage(dir + QString("/gs-%1.png").arg(n)).isNull());
        // What the pages show is the same as without PDF/A.
        const QString plain = exportAs("pdf", dir + "/plain");
        QCOMPARE(pageText(pdf, 2), pageText(plain, 2));
    }

    // A PDF page whose font is not embedded (Helvetica, left to the reader) is kept as it is
    // in a plain PDF, but becomes its picture, with the text over it, in a PDF/A file, which
    // may hold embedded fonts only.
    void pdfAWithUnembeddedFontInSource_data()
    {
        QTest::addColumn<bool>("pdfA");
        QTest::addRow("plain_pdf_keeps_the_page") << false;
        QTest::addRow("pdfa_takes_the_picture") << true;
    }
    void pdfAWithUnembeddedFontInSource()
    {
        QFETCH(bool, pdfA);
        const QString dir = m_tmp.filePath(QString("unembedded_%1").arg(pdfA));
        QVERIFY(QDir().mkpath(dir + "/out"));
        // Written by hand, cross-reference table left to qpdf to make.
        const QByteArray content = "BT /F1 36 Tf 72 700 Td (Helvetica left out) Tj ET";
        const QByteArray raw =
            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
            "4 0 obj << /Length " +
            QByteArray::number(content.size()) + " >> stream\n" + content +
            "\nendstream endobj\n"
            "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
            "trailer << /Root 1 0 R >>\n%%EOF\n";
        QFile rawFile(dir + "/raw.pdf");
        QVERIFY(rawFile.open(QIODevice::WriteOnly));
        rawFile.write(raw);
        rawFile.close();
        const QString source = dir + "/helvetica.pdf";
        run("qpdf", {dir + "/raw.pdf", source}); // exits 3: it warns about the repaired table
        QVERIFY(QFileInfo::exists(source));
        const Run render = run("mutool", {"convert", "-F", "PNG", "-O", "resolution=150", "-o",
                                          dir + "/helvetica.pdf-page.png", source});
        QVERIFY2(render.exitCode == 0, render.err.constData());
        const QString shown = dir + "/helvetica.pdf-page1.png";
        ExportPage page = readPage(QUrl::fromLocalFile(shown).toString(),
                                   QUrl::fromLocalFile(source).toString(), QImage(shown).size());
        // The words where the renderer drew them: 150 dpi, baseline 92 points from the top.
        auto block = std::make_unique<TesseractBlockResult>();
        block->words.push_back(TesseractWord{150, 165, 350, 200, 95, "Helvetica"});
        block->words.push_back(TesseractWord{365, 165, 450, 200, 95, "left"});
        block->words.push_back(TesseractWord{465, 165, 540, 200, 95, "out"});
        setResults(page, std::move(block));
        const Exported e = exportPages({page}, "pdf", dir + "/out", pdfA);
        QVERIFY2(!e.file.isEmpty(), qPrintable(e.error));
        const QString pdf = e.file;
        const Run r =
            run("/usr/bin/python3",
                {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_pdf_meta.py", pdf});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject fonts = QJsonDocument::fromJson(r.out).object()["fonts"].toObject();
        QCOMPARE(fonts.contains("/Helvetica"), !pdfA);
        for (auto it = fonts.begin(); it != fonts.end(); ++it)
            QVERIFY2(it.value().toBool() || (!pdfA && it.key() == "/Helvetica"),
                     qPrintable(it.key()));
        const Run images = run("pdfimages", {"-list", pdf});
        QCOMPARE(QString::fromUtf8(images.out).split('\n', Qt::SkipEmptyParts).size() - 2,
                 pdfA ? 1 : 0);
        QCOMPARE(pageText(pdf, 1).simplified(), QString("Helvetica left out"));
    }

    // A PDF that was added is exported as its own pages: the page of vector text as it is
    // (its font, its text once, no picture of it), the page holding a picture as it is with
    // the recognised text laid over it; the file about the size of the source.
    void pdfSourceKeepsItsPages_data()
    {
        QTest::addColumn<bool>("recogniseTextPages");
        QTest::addColumn<bool>("turned"); // the picture page stored sideways, shown with /Rotate 90
        QTest::addRow("text_page_kept_without_a_second_layer") << false << false;
        QTest::addRow("text_page_recognised_when_asked") << true << false;
        QTest::addRow("picture_page_shown_turned") << false << true;
    }
    void pdfSourceKeepsItsPages()
    {
        QFETCH(bool, recogniseTextPages);
        QFETCH(bool, turned);
        const QString dir =
            m_tmp.filePath(QString("pdfsource_%1_%2").arg(recogniseTextPages).arg(turned));
        QVERIFY(QDir().mkpath(dir + "/out"));
        const QStringList lines = pagegen::prose(60, 60, 21);
        const pagegen::DrawnPage picture = pagegen::drawProsePage(12, 150, 23);
        const QString source = dir + "/source.pdf";
        if (turned) {
            QVERIFY(pagegen::writeVectorAndPicturePdf(dir + "/sideways.pdf", lines, picture.image,
                                                      true));
            const Run rotate = run("qpdf", {"--rotate=+90:2", dir + "/sideways.pdf", source});
            QVERIFY2(rotate.exitCode == 0, rotate.err.constData());
        } else {
            QVERIFY(pagegen::writeVectorAndPicturePdf(source, lines, picture.image));
        }
        // Rendered as the intake renders it: "source.pdf-page1.png", "source.pdf-page2.png".
        const Run render = run("mutool", {"convert", "-F", "PNG", "-O", "resolution=150", "-o",
                                          dir + "/source.pdf-page.png", source});
        QVERIFY2(render.exitCode == 0, render.err.constData());
        ExportPages pages;
        for (int n = 1; n <= 2; ++n) {
            const QString shown = dir + QString("/source.pdf-page%1.png").arg(n);
            const QSize size = QImage(shown).size();
            QVERIFY2(!size.isEmpty(), qPrintable(shown));
            ExportPage page = readPage(QUrl::fromLocalFile(shown).toString(),
                                       QUrl::fromLocalFile(source).toString(), size);
            auto block = std::make_unique<TesseractBlockResult>();
            if (n == 1) {
                // What a second layer would say, told apart from the page's own text.
                for (int i = 0; i < 3; ++i)
                    block->words.push_back(
                        TesseractWord{300 + 200 * i, 150, 480 + 200 * i, 180, 95, "Zyxwordlayer"});
            } else {
                // The drawn words, on the rendered picture (drawn at the same 150 dpi).
                const double k = double(size.width()) / picture.image.width();
                for (const pagegen::DrawnWord &w : picture.words)
                    block->words.push_back(TesseractWord{
                        int(w.box.left() * k), int(w.box.top() * k), int((w.box.right() + 1) * k),
                        int((w.box.bottom() + 1) * k), 95, w.text.toStdString()});
            }
            setResults(page, std::move(block));
            pages << page;
        }
        const Exported e = exportPages(pages, "pdf", dir + "/out", false, recogniseTextPages);
        QVERIFY2(!e.file.isEmpty(), qPrintable(e.error));
        const QString pdf = e.file;
        QVERIFY(QFileInfo::exists(pdf));
        const Run check = run("qpdf", {"--check", pdf});
        QVERIFY2(check.exitCode == 0, check.out + check.err);

        // The vector page keeps its font; the text layer's font comes on top only where a
        // layer was laid.
        auto fonts = [](const QString &file, int page) {
            const Run r =
                run("pdffonts", {"-f", QString::number(page), "-l", QString::number(page), file});
            QStringList names;
            for (const QString &row :
                 QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts).mid(2))
                names << row.section(' ', 0, 0).section('+', -1);
            names.removeDuplicates();
            names.sort();
            return names;
        };
        const QStringList sourceFonts = fonts(source, 1);
        QVERIFY2(!sourceFonts.isEmpty(), "the source's vector page has no font");
        QStringList exportedFonts = fonts(pdf, 1);
        for (const QString &f : sourceFonts)
            QVERIFY2(exportedFonts.contains(f), qPrintable(exportedFonts.join(", ")));
        QCOMPARE(exportedFonts.size(), sourceFonts.size() + (recogniseTextPages ? 1 : 0));

        // The page's text once, and the second layer only when asked for.
        const QString text1 = pageText(pdf, 1);
        QCOMPARE(text1.count(lines.first()), 1);
        QVERIFY2(pagegen::charErrorRate(lines.join('\n'), pageText(source, 1)) < 1.0,
                 "the source's own text");
        QCOMPARE(text1.contains("Zyxwordlayer"), recogniseTextPages);
        if (!recogniseTextPages)
            QCOMPARE(text1, pageText(source, 1));
        // The picture page gets the recognised text, where the words are.
        const double cer = pagegen::charErrorRate(picture.text, pageText(pdf, 2));
        QVERIFY2(cer <= 1.0, qPrintable(QString("character error rate %1 %").arg(cer)));
        QVERIFY2(pageText(source, 2).trimmed().isEmpty(),
                 "the source's picture page has text already");
        // Each word where the picture shows it (as the page is shown, turned or not).
        const Run bbox = run("pdftotext", {"-bbox", "-f", "2", "-l", "2", pdf, "-"});
        const QVector<BoxWord> got = bboxWords(bbox.out);
        QCOMPARE(got.size(), picture.words.size());
        int good = 0;
        const double pt = 595.276 / picture.image.width(); // the picture fills the A4 page
        for (int i = 0; i < got.size(); ++i) {
            const QRect r = picture.words[i].box;
            const QRectF want(r.left() * pt, r.top() * pt, r.width() * pt, r.height() * pt);
            if (got[i].text == picture.words[i].text && iou(got[i].box, want) >= 0.5)
                ++good;
        }
        QVERIFY2(good >= got.size() * 95 / 100,
                 qPrintable(QString("%1 of %2 words on their place").arg(good).arg(got.size())));

        // The pages are the source's, not pictures of them: same sizes, same look, same images.
        const Run infoSource = run("pdfinfo", {"-f", "1", "-l", "2", source});
        const Run infoOut = run("pdfinfo", {"-f", "1", "-l", "2", pdf});
        const QRegularExpression sizes("Page +\\d size: +[^\n]+");
        QStringList a, b;
        for (auto it = sizes.globalMatch(QString::fromUtf8(infoSource.out)); it.hasNext();)
            a << it.next().captured();
        for (auto it = sizes.globalMatch(QString::fromUtf8(infoOut.out)); it.hasNext();)
            b << it.next().captured();
        QCOMPARE(b, a);
        const Run imagesSource = run("pdfimages", {"-list", source});
        const Run imagesOut = run("pdfimages", {"-list", pdf});
        auto imageRows = [](const QByteArray &out) {
            QStringList rows;
            for (const QString &row : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts).mid(2))
                rows << row.simplified().section(
                    ' ', 2, 9); // type, size, colour, bits, encoding, interpolation
            return rows;
        };
        QCOMPARE(imageRows(imagesOut.out), imageRows(imagesSource.out));
        // Rendered by one renderer, the exported pages look exactly like the source's.
        for (int n = 1; n <= 2; ++n) {
            QImage rendered[2];
            const QStringList files{source, pdf};
            for (int k = 0; k < 2; ++k) {
                const QString prefix = dir + QString("/out/render%1_%2").arg(n).arg(k);
                const Run r =
                    run("pdftoppm", {"-r", "100", "-gray", "-singlefile", "-f", QString::number(n),
                                     "-l", QString::number(n), files[k], prefix});
                QCOMPARE(r.exitCode, 0);
                rendered[k] = QImage(prefix + ".pgm").convertToFormat(QImage::Format_Grayscale8);
            }
            QVERIFY(!rendered[0].isNull());
            QCOMPARE(rendered[1].size(), rendered[0].size());
            qint64 sum = 0;
            for (int y = 0; y < rendered[0].height(); ++y) {
                const uchar *a = rendered[0].constScanLine(y), *b = rendered[1].constScanLine(y);
                for (int x = 0; x < rendered[0].width(); ++x)
                    sum += std::abs(int(a[x]) - int(b[x]));
            }
            const double mean = double(sum) / (qint64(rendered[0].width()) * rendered[0].height());
            QVERIFY2(
                mean <= 0.2,
                qPrintable(QString("page %1: mean difference %2 grey levels").arg(n).arg(mean)));
        }
        const qint64 sourceSize = QFileInfo(source).size(), outSize = QFileInfo(pdf).size();
        QVERIFY2(outSize <= sourceSize * 11 / 10 + 60000,
                 qPrintable(QString("%1 bytes from a source of %2").arg(outSize).arg(sourceSize)));
    }

    // What a person sees: each page rendered at its source's resolution is its source, pixel
    // for pixel: the same size, black where the source is black (a bilevel page drawn the
    // wrong way round is a white-on-black page), no shift.
    void pagesRenderLikeTheirSource_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("meanLimit"); // mean absolute difference in grey levels
        // Resampling at the edges of letters accounts for a few levels; a page shifted by one
        // pixel differs by about ten, one drawn inverted by over two hundred.
        QTest::addRow("bilevel_scan") << 1 << 4;
        QTest::addRow("jpeg_photo") << 2 << 4;
        QTest::addRow("bilevel_corrected") << 3 << 4;
    }
    void pagesRenderLikeTheirSource()
    {
        QFETCH(int, page);
        QFETCH(int, meanLimit);
        if (m_renderPdf.isEmpty())
            m_renderPdf = exportAs("pdf", m_tmp.filePath("render"));
        QVERIFY(!m_renderPdf.isEmpty());
        const QImage source(m_pages[page - 1].path);
        QVERIFY(!source.isNull());
        QPair<qint64, qint64> ink;
        const double mean = renderDifference(m_renderPdf, page, source,
                                             m_tmp.filePath(QString("render/p%1").arg(page)), &ink);
        const QString figures =
            QString("mean difference %1 grey levels; dark pixels %2 shown, %3 in the source")
                .arg(mean)
                .arg(ink.first)
                .arg(ink.second);
        QVERIFY2(mean <= meanLimit, qPrintable(figures));
        QVERIFY2(std::abs(ink.first - ink.second) <= ink.second / 50, qPrintable(figures));
    }

    // Pictures the toolkit may have no reader for (TIFF) and pages shown as a straightened
    // copy: exported all the same, at the size their scan states, looking like their picture.
    void otherPictures_data()
    {
        QTest::addColumn<QString>("format"); // of the picture shown
        QTest::addColumn<bool>("bilevel");
        QTest::addColumn<int>("shownPpi"); // what the shown picture states (0: nothing)
        QTest::addColumn<int>("scanPpi");  // what the scan it came from states (-1: it is the scan)
        QTest::addColumn<int>("expectedPpi");
        QTest::addColumn<QString>("encoding"); // as pdfimages lists it
        QTest::addRow("tiff_bilevel_200dpi") << "tif" << true << 200 << -1 << 200 << "ccitt";
        QTest::addRow("tiff_grey_no_resolution") << "tif" << false << 0 << -1 << 300 << "image";
        QTest::addRow("straightened_copy_of_400dpi_scan")
            << "jpg" << false << 0 << 400 << 400 << "jpeg";
        QTest::addRow("bilevel_straightened_copy") << "png" << true << 0 << 150 << 150 << "ccitt";
    }
    void otherPictures()
    {
        QFETCH(QString, format);
        QFETCH(bool, bilevel);
        QFETCH(int, shownPpi);
        QFETCH(int, scanPpi);
        QFETCH(int, expectedPpi);
        QFETCH(QString, encoding);
        const QString dir = m_tmp.filePath(QString("other/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        QImage img =
            pagegen::drawProsePage(12, 300, 31).image.convertToFormat(QImage::Format_Grayscale8);
        if (bilevel)
            img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
        // Written by OpenCV, which writes TIFF without the toolkit's plugin.
        cv::Mat m(img.height(), img.width(), CV_8UC1);
        const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < g.height(); ++y)
            std::memcpy(m.ptr(y), g.constScanLine(y), size_t(g.width()));
        const QString shown = dir + "/page." + format;
        std::vector<int> params;
        if (format == "tif" && shownPpi > 0)
            params = {cv::IMWRITE_TIFF_RESUNIT, 2,       cv::IMWRITE_TIFF_XDPI, shownPpi,
                      cv::IMWRITE_TIFF_YDPI,    shownPpi};
        QVERIFY(cv::imwrite(QFile::encodeName(shown).toStdString(), m, params));
        QString scan = shown;
        if (scanPpi > 0) {
            scan = dir + "/scan.png";
            QImage s = img;
            s.setDotsPerMeterX(qRound(scanPpi / 0.0254));
            s.setDotsPerMeterY(qRound(scanPpi / 0.0254));
            QVERIFY(s.save(scan));
        }

        OcrImgModel model;
        addRecognisedPage(model, scan, pagegen::drawProsePage(12, 300, 31).words, img.size(),
                          shown != scan ? shown : QString());
        QCOMPARE(QUrl(model.item(0)->viewSrc()).toLocalFile(), shown);
        const Exported exported = exportModel(model, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const QString pdf = exported.file;

        const Run info = run("pdfinfo", {pdf});
        const QRegularExpressionMatch size =
            QRegularExpression("Page size: +([\\d.]+) x ([\\d.]+) pts")
                .match(QString::fromUtf8(info.out));
        QVERIFY2(size.hasMatch(), info.out.constData());
        QVERIFY(std::abs(size.captured(1).toDouble() - img.width() * 72.0 / expectedPpi) < 0.5);
        QVERIFY(std::abs(size.captured(2).toDouble() - img.height() * 72.0 / expectedPpi) < 0.5);
        const QStringList rows = QString::fromUtf8(run("pdfimages", {"-list", pdf}).out)
                                     .split('\n', Qt::SkipEmptyParts)
                                     .mid(2);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].simplified().contains(
                     QString("gray 1 %1 %2").arg(bilevel ? 1 : 8).arg(encoding)),
                 qPrintable(rows[0]));
        const double mean = renderDifference(pdf, 1, img, dir + "/shown");
        QVERIFY2(mean <= 4, qPrintable(QString("mean difference %1 grey levels").arg(mean)));
        QVERIFY(pagegen::charErrorRate(pagegen::drawProsePage(12, 300, 31).text,
                                       pageText(pdf, 1)) <= 1.0);

        // hOCR names the picture and its size.
        const Exported h = exportModel(model, "hocr", dir);
        QVERIFY2(!h.file.isEmpty(), qPrintable(h.error));
        QFile hocr(h.file);
        QVERIFY(hocr.open(QIODevice::ReadOnly));
        QVERIFY(hocr.readAll().contains(
            QString("bbox 0 0 %1 %2").arg(img.width()).arg(img.height()).toUtf8()));
    }

    // A photo stored turned or mirrored, with an EXIF orientation saying how to show it, as
    // cameras and phones write them. The recognition reads it as shown (OpenCV applies the
    // orientation), so the word boxes belong to the picture as shown: the PDF page shows it the
    // same way, at the size it has so, its JPEG data still as stored, and its words lie on their
    // place; hOCR gives the page size and the boxes of the picture as shown.
    void exifOrientedPhoto_data()
    {
        QTest::addColumn<int>("orientation");
        // How to make the stored pixels from the picture as shown (undoing the orientation).
        QTest::addColumn<QTransform>("store");
        QTest::addRow("as_stored") << 1 << QTransform();
        QTest::addRow("mirrored") << 2 << QTransform(-1, 0, 0, 1, 0, 0);
        QTest::addRow("upside_down") << 3 << QTransform().rotate(180);
        QTest::addRow("flipped") << 4 << QTransform(1, 0, 0, -1, 0, 0);
        QTest::addRow("transposed") << 5 << QTransform(0, 1, 1, 0, 0, 0);
        QTest::addRow("shown_turned_clockwise") << 6 << QTransform().rotate(-90);
        QTest::addRow("transversed") << 7 << QTransform(0, -1, -1, 0, 0, 0);
        QTest::addRow("shown_turned_anticlockwise") << 8 << QTransform().rotate(90);
    }
    void exifOrientedPhoto()
    {
        QFETCH(int, orientation);
        QFETCH(QTransform, store);
        const QString dir = m_tmp.filePath(QString("exif/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(12, 150, 41);
        const QImage shownImage = drawn.image.convertToFormat(QImage::Format_RGB888);
        QImage stored = shownImage.transformed(store);
        stored.setDotsPerMeterX(5906); // 150 dpi
        stored.setDotsPerMeterY(5906);
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        QVERIFY(buf.open(QIODevice::WriteOnly) && stored.save(&buf, "JPG", 92));
        const QString path = dir + "/photo.jpg";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) &&
                f.write(withExifOrientation(jpeg, orientation)) > 0);
        f.close();
        // The fixture: shown as drawn by the toolkit, and read so by the recognition's decoder.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage readBack = reader.read();
        QCOMPARE(readBack.size(), shownImage.size());
        const cv::Mat decoded = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
        QCOMPARE(QSize(decoded.cols, decoded.rows), shownImage.size());

        OcrImgModel model;
        addRecognisedPage(model, path, drawn.words, shownImage.size());
        const Exported exported = exportModel(model, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const QString pdf = exported.file;

        // A page upright, as the photo is shown, at its 150 dpi.
        const Run info = run("pdfinfo", {pdf});
        const QRegularExpressionMatch size =
            QRegularExpression("Page size: +([\\d.]+) x ([\\d.]+) pts")
                .match(QString::fromUtf8(info.out));
        QVERIFY2(size.hasMatch(), info.out.constData());
        QVERIFY2(std::abs(size.captured(1).toDouble() - shownImage.width() * 72.0 / 150) < 0.5,
                 info.out.constData());
        QVERIFY2(std::abs(size.captured(2).toDouble() - shownImage.height() * 72.0 / 150) < 0.5,
                 info.out.constData());
        // The JPEG as stored, not decoded and encoded again.
        const QStringList rows = QString::fromUtf8(run("pdfimages", {"-list", pdf}).out)
                                     .split('\n', Qt::SkipEmptyParts)
                                     .mid(2);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].simplified().contains(
                     QString("image %1 %2 rgb 3 8 jpeg").arg(stored.width()).arg(stored.height())),
                 qPrintable(rows[0]));
        QPair<qint64, qint64> ink;
        const double mean = renderDifference(pdf, 1, readBack, dir + "/shown", &ink);
        const QString figures =
            QString("mean difference %1 grey levels; dark pixels %2 shown, %3 in the photo")
                .arg(mean)
                .arg(ink.first)
                .arg(ink.second);
        // Resampling the small letters of a 150-dpi page accounts for about five levels and a few
        // percent of the dark pixels; a page shown turned or mirrored differs by twelve or more.
        QVERIFY2(mean <= 8, qPrintable(figures));
        QVERIFY2(std::abs(ink.first - ink.second) <= ink.second / 20, qPrintable(figures));

        const Run bbox = run("pdftotext", {"-bbox", pdf, "-"});
        const QVector<BoxWord> got = bboxWords(bbox.out);
        int good = 0;
        const double pt = 72.0 / 150.0;
        for (const pagegen::DrawnWord &w : drawn.words) {
            const QRectF want(w.box.left() * pt, w.box.top() * pt, w.box.width() * pt,
                              w.box.height() * pt);
            good += std::any_of(got.begin(), got.end(), [&](const BoxWord &b) {
                return b.text == w.text && iou(b.box, want) >= 0.5;
            });
        }
        QVERIFY2(
            good >= drawn.words.size() * 95 / 100,
            qPrintable(QString("%1 of %2 words on their place").arg(good).arg(drawn.words.size())));

        // hOCR gives the page and its words in pixels of the same picture as shown.
        const Exported h = exportModel(model, "hocr", dir);
        QVERIFY2(!h.file.isEmpty(), qPrintable(h.error));
        QFile hocr(h.file);
        QVERIFY(hocr.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(hocr.readAll());
        QVERIFY(text.contains(
            QString("bbox 0 0 %1 %2").arg(shownImage.width()).arg(shownImage.height())));
        const QRegularExpressionMatch first =
            QRegularExpression("ocrx_word\"[^>]*bbox (\\d+) (\\d+) (\\d+) (\\d+)").match(text);
        QVERIFY(first.hasMatch());
        const QRect box = drawn.words.first().box;
        const QRect inHocr(QPoint(first.captured(1).toInt(), first.captured(2).toInt()),
                           QPoint(first.captured(3).toInt() - 1, first.captured(4).toInt() - 1));
        QVERIFY2(std::abs(inHocr.left() - box.left()) <= 2 &&
                     std::abs(inHocr.top() - box.top()) <= 2 &&
                     std::abs(inHocr.right() - box.right()) <= 2 &&
                     std::abs(inHocr.bottom() - box.bottom()) <= 2,
                 qPrintable(QString("first word at %1,%2 %3x%4, drawn at %5,%6 %7x%8")
                                .arg(inHocr.x())
                                .arg(inHocr.y())
                                .arg(inHocr.width())
                                .arg(inHocr.height())
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())));
    }

    // A picture that states no resolution, or only a screen's, gets the page of a 300-dpi
    // scan; the person exporting is told which pages were sized so.
    void assumedResolutionTold_data()
    {
        QTest::addColumn<int>("ppi"); // stated by the picture; 0: none
        QTest::addColumn<bool>("told");
        QTest::addRow("states_300") << 300 << false;
        QTest::addRow("states_150") << 150 << false;
        QTest::addRow("states_a_screens_72") << 72 << true;
        QTest::addRow("states_nothing") << 0 << true;
    }
    void assumedResolutionTold()
    {
        QFETCH(int, ppi);
        QFETCH(bool, told);
        const QString dir = m_tmp.filePath(QString("assumed/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(12, 150, 43);
        QImage img = drawn.image.convertToFormat(QImage::Format_Grayscale8);
        // PNG: Qt writes a pHYs chunk only for a resolution it is given.
        const QString path = dir + "/page-" + QString::number(ppi) + ".png";
        if (ppi > 0) {
            img.setDotsPerMeterX(qRound(ppi / 0.0254));
            img.setDotsPerMeterY(qRound(ppi / 0.0254));
            QVERIFY(img.save(path));
        } else {
            cv::Mat m(img.height(), img.width(), CV_8UC1);
            for (int y = 0; y < img.height(); ++y)
                std::memcpy(m.ptr(y), img.constScanLine(y), size_t(img.width()));
            QVERIFY(cv::imwrite(QFile::encodeName(path).toStdString(), m));
        }
        OcrImgModel model;
        addRecognisedPage(model, path, drawn.words, img.size());
        const Exported exported = exportModel(model, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const int expectedPpi = told ? 300 : ppi;
        const Run info = run("pdfinfo", {exported.file});
        const QRegularExpressionMatch size =
            QRegularExpression("Page size: +([\\d.]+) x").match(QString::fromUtf8(info.out));
        QVERIFY2(size.hasMatch(), info.out.constData());
        QVERIFY2(std::abs(size.captured(1).toDouble() - img.width() * 72.0 / expectedPpi) < 0.5,
                 info.out.constData());
        const QString result = exported.said;
        QCOMPARE(result.contains("300 dpi"), told);
        QCOMPARE(result.contains(QFileInfo(path).fileName()), told);
    }

    // Which copies are straightened scans: widened as a turn of a few degrees widens, and not
    // pictures that merely differ in size (a flattened photo, a page turned a quarter).
    void straightenedScanArea_data()
    {
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QSize>("scan");
        QTest::addColumn<QRectF>("area");
        // 2550 x 3300 turned by 1.5 degrees: 2550 cos + 3300 sin = 2635.6, 2550 sin + 3300 cos =
        // 3365.6.
        QTest::addRow("letter_straightened_1.5_degrees")
            << QSize(2636, 3366) << QSize(2550, 3300) << QRectF(43, 33, 2550, 3300);
        QTest::addRow("lying_letter_straightened")
            << QSize(2636, 3366) << QSize(3300, 2550) << QRectF(43, 33, 2550, 3300);
        QTest::addRow("same_size") << QSize(2550, 3300) << QSize(2550, 3300) << QRectF();
        QTest::addRow("turned_a_quarter_only")
            << QSize(3300, 2550) << QSize(2550, 3300) << QRectF();
        QTest::addRow("flattened_photo_smaller")
            << QSize(2200, 3000) << QSize(4000, 3000) << QRectF();
        QTest::addRow("larger_in_one_side_only")
            << QSize(2636, 3300) << QSize(2550, 3300) << QRectF();
        QTest::addRow("larger_not_as_a_turn_widens")
            << QSize(2600, 3366) << QSize(2550, 3300) << QRectF();
        QTest::addRow("no_scan_size") << QSize(2636, 3366) << QSize() << QRectF();
    }
    void straightenedScanArea()
    {
        QFETCH(QSize, shown);
        QFETCH(QSize, scan);
        QFETCH(QRectF, area);
        QCOMPARE(exportutil::straightenedScanArea(shown, scan), area);
    }

    // A straightened scan keeps the scan's size: the straightened picture, widened to hold its
    // turned corners, is centred on the page, and each word lies where it lies on the scan.
    void straightenedScanKeepsItsSize_data()
    {
        QTest::addColumn<double>("skew");   // clockwise degrees the straightening undid
        QTest::addColumn<bool>("sideways"); // the scan lay a quarter turned
        QTest::addRow("straightened_1.5_degrees") << 1.5 << false;
        QTest::addRow("straightened_-2.5_degrees") << -2.5 << false;
        QTest::addRow("turned_a_quarter_and_straightened") << 1.0 << true;
    }
    void straightenedScanKeepsItsSize()
    {
        QFETCH(double, skew);
        QFETCH(bool, sideways);
        const QString dir = m_tmp.filePath(QString("straightened/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(12, 150, 53);
        const QImage page = drawn.image.convertToFormat(QImage::Format_Grayscale8);
        cv::Mat upright(page.height(), page.width(), CV_8UC1);
        for (int y = 0; y < page.height(); ++y)
            std::memcpy(upright.ptr(y), page.constScanLine(y), size_t(page.width()));
        auto save = [](const cv::Mat &m, const QString &path) {
            QImage q(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8);
            q.setDotsPerMeterX(qRound(150 / 0.0254));
            q.setDotsPerMeterY(qRound(150 / 0.0254));
            return q.save(path);
        };
        // The scan as it lay, skewed (and a quarter turned), and the copy the recognition read:
        // turned upright and straightened, so widened twice over the drawn page.
        const QString scanPath = dir + "/scan.png", shownPath = dir + "/shown.png";
        const cv::Mat scan = ocr::deskew_image(upright, -skew);
        QVERIFY(save(sideways ? ocr::turn_image(scan, 270) : scan, scanPath));
        const cv::Mat shown = ocr::deskew_image(scan, skew);
        QVERIFY(shown.cols > scan.cols && shown.rows > scan.rows);
        QVERIFY(save(shown, shownPath));

        // The drawn words where the straightening put them: the page's middle.
        Page p;
        p.drawn = drawn;
        for (pagegen::DrawnWord &w : p.drawn.words)
            w.box.translate((shown.cols - upright.cols) / 2, (shown.rows - upright.rows) / 2);

        OcrImgModel model;
        addRecognisedPage(model, scanPath, p.drawn.words, QSize(shown.cols, shown.rows), shownPath);
        const Exported exported = exportModel(model, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const QString pdf = exported.file;

        // The scan's size in inches, not the widened picture's.
        const double pt = 72.0 / 150;
        const Run info = run("pdfinfo", {pdf});
        const QRegularExpressionMatch size =
            QRegularExpression("Page size: +([\\d.]+) x ([\\d.]+) pts")
                .match(QString::fromUtf8(info.out));
        QVERIFY2(size.hasMatch(), info.out.constData());
        QVERIFY2(std::abs(size.captured(1).toDouble() - scan.cols * pt) < 0.5,
                 info.out.constData());
        QVERIFY2(std::abs(size.captured(2).toDouble() - scan.rows * pt) < 0.5,
                 info.out.constData());

        // The page shows the middle of the straightened picture (its corners half a pixel in
        // where the sides differ by an odd number of pixels).
        const double dx = (shown.cols - scan.cols) / 2.0, dy = (shown.rows - scan.rows) / 2.0;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -dx, 0, 1, -dy);
        cv::Mat cut;
        cv::warpAffine(shown, cut, shift, scan.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(255));
        const QImage expected(cut.data, cut.cols, cut.rows, int(cut.step),
                              QImage::Format_Grayscale8);
        const double mean = renderDifference(pdf, 1, expected, dir + "/render");
        QVERIFY2(mean <= 4, qPrintable(QString("mean difference %1 grey levels").arg(mean)));

        // Each word's box where the word shows on the page.
        const QVector<BoxWord> found = bboxWords(run("pdftotext", {"-bbox", pdf, "-"}).out);
        int misplaced = 0;
        for (const pagegen::DrawnWord &w : p.drawn.words) {
            const QPointF want = (QRectF(w.box).center() - QPointF(dx, dy)) * pt;
            const bool near = std::any_of(found.begin(), found.end(), [&](const BoxWord &b) {
                return b.text == w.text && QLineF(b.box.center(), want).length() < 2.0;
            });
            misplaced += near ? 0 : 1;
        }
        QVERIFY2(misplaced <= p.drawn.words.size() / 50,
                 qPrintable(QString("%1 of %2 words away from their place")
                                .arg(misplaced)
                                .arg(p.drawn.words.size())));
    }

    // A picture that is neither a JPEG nor black and white goes into the PDF without loss: the
    // image the PDF holds is the picture's pixels (transparent parts on white), and the file
    // costs about what the picture does.
    void losslessPictures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("listed"); // pdfimages' colour, components, bits and encoding
        QTest::addRow("grey_png") << "grey"
                                  << "gray 1 8 image";
        QTest::addRow("colour_png") << "colour"
                                    << "rgb 3 8 image";
        QTest::addRow("transparent_png") << "transparent"
                                         << "rgb 3 8 image";
    }
    void losslessPictures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, listed);
        const QString dir = m_tmp.filePath(QString("lossless/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const pagegen::DrawnPage drawn = pagegen::drawProsePage(12, 150, 47);
        QImage img = drawn.image.convertToFormat(QImage::Format_Grayscale8);
        QImage expected = img;
        if (kind == "colour") {
            // Dark blue letters on cream paper with a soft shade across it.
            img = QImage(img.size(), QImage::Format_RGB888);
            for (int y = 0; y < img.height(); ++y) {
                const uchar *g = expected.constScanLine(y);
                uchar *o = img.scanLine(y);
                for (int x = 0; x < img.width(); ++x) {
                    const int shade = 20 * x / img.width();
                    o[3 * x] = uchar(g[x] * (250 - shade) / 255);
                    o[3 * x + 1] = uchar(g[x] * (240 - shade) / 255);
                    o[3 * x + 2] = uchar(40 + g[x] * (170 - shade) / 255);
                }
            }
            expected = img;
        } else if (kind == "transparent") {
            // Letters on nothing: what is not ink is fully transparent, and shows as white.
            QImage a(img.size(), QImage::Format_ARGB32);
            for (int y = 0; y < img.height(); ++y) {
                const uchar *g = expected.constScanLine(y);
                auto *o = reinterpret_cast<QRgb *>(a.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    o[x] = g[x] < 128 ? qRgba(0, 0, 0, 255) : qRgba(200, 30, 30, 0);
            }
            const QImage grey = img;
            img = a;
            expected = QImage(img.size(), QImage::Format_RGB888);
            for (int y = 0; y < img.height(); ++y) {
                const uchar *g = grey.constScanLine(y);
                uchar *o = expected.scanLine(y);
                for (int x = 0; x < img.width(); ++x)
                    o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = g[x] < 128 ? 0 : 255;
            }
        }
        img.setDotsPerMeterX(qRound(150 / 0.0254));
        img.setDotsPerMeterY(qRound(150 / 0.0254));
        const QString path = dir + "/page.png";
        QVERIFY(img.save(path));

        OcrImgModel model;
        addRecognisedPage(model, path, drawn.words, img.size());
        const Exported exported = exportModel(model, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const QString pdf = exported.file;

        const QStringList rows = QString::fromUtf8(run("pdfimages", {"-list", pdf}).out)
                                     .split('\n', Qt::SkipEmptyParts)
                                     .mid(2);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].simplified().contains(listed), qPrintable(rows[0]));
        QCOMPARE(run("pdfimages", {"-png", pdf, dir + "/held"}).exitCode, 0);
        const QImage held(dir + "/held-000.png");
        QCOMPARE(held.size(), expected.size());
        const QImage::Format format =
            kind == "grey" ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
        QVERIFY2(held.convertToFormat(format) == expected.convertToFormat(format),
                 "the PDF's picture differs from the page's");
        const qint64 picture = QFileInfo(path).size(), file = QFileInfo(pdf).size();
        QVERIFY2(
            file < picture * 13 / 10 + 16 * 1024,
            qPrintable(QString("%1 bytes in the PDF, %2 in the picture").arg(file).arg(picture)));
        QVERIFY(pagegen::charErrorRate(drawn.text, pageText(pdf, 1)) <= 1.0);
    }

    // The text layer costs little: its font is a program of one empty glyph, not a subset of a
    // real font (a 250-word page of prose used about 30 KB of Liberation Sans). The same picture
    // exported with its words and with none: the difference is what the text layer adds.
    void textLayerIsSmall_data()
    {
        QTest::addColumn<int>("page");
        QTest::addRow("bilevel_scan") << 1;
        QTest::addRow("jpeg_photo") << 2;
    }
    void textLayerIsSmall()
    {
        QFETCH(int, page);
        const Page &p = m_pages[page - 1];
        const QString dir = m_tmp.filePath(QString("layer/%1").arg(QTest::currentDataTag()));
        auto exported = [&](bool withWords) {
            const QSize size = p.drawn.image.size();
            const QString src = QUrl::fromLocalFile(p.path).toString();
            ExportPage e = readPage(
                src, src, QSize(qRound(size.width() / p.scale), qRound(size.height() / p.scale)));
            e.document = std::make_shared<const doc::PageDocument>(doc::fromResults(
                withWords ? resultsOf(p) : TesseractResultSet(), e.document->imageSize));
            const QString out = dir + (withWords ? "/words" : "/none");
            QDir().mkpath(out);
            return exportPages({e}, "pdf", out).file;
        };
        const QString withWords = exported(true);
        const QString without = exported(false);
        QVERIFY(!withWords.isEmpty() && !without.isEmpty());
        const qint64 layer = QFileInfo(withWords).size() - QFileInfo(without).size();
        const int words = p.drawn.words.size();
        QVERIFY(words > 150);
        // The font and its maps take about 1 KB; each word's position, scaling and codes about
        // 15 bytes once compressed.
        QVERIFY2(layer < 2048 + 25 * words,
                 qPrintable(QString("text layer %1 bytes for %2 words").arg(layer).arg(words)));
        QVERIFY(pageText(without, 1).trimmed().isEmpty());

        // One font, embedded, Identity-H coded, with a text map.
        const Run fonts = run("pdffonts", {withWords});
        const QStringList rows =
            QString::fromUtf8(fonts.out).split('\n', Qt::SkipEmptyParts).mid(2);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(
            QRegularExpression("CID TrueType +Identity-H +yes +no +yes").match(rows[0]).hasMatch(),
            qPrintable(rows[0]));

        // Every word where it was recognised, and as wide as its box: its characters share the
        // box's width whatever they are, so the box pdftotext gives starts and ends with the ink.
        const Run bbox = run("pdftotext", {"-bbox", withWords, "-"});
        QVERIFY2(bbox.err.isEmpty(), bbox.err.constData());
        const QVector<BoxWord> got = bboxWords(bbox.out);
        QCOMPARE(got.size(), words);
        const double pt = 72.0 / 300.0;
        for (int i = 0; i < words; ++i) {
            const QRect r = p.drawn.words[i].box;
            QCOMPARE(got[i].text, p.drawn.words[i].text);
            // Recognised boxes are whole pixels of the smaller recognised image.
            const double slack = 1.5 * p.scale * pt;
            QVERIFY2(std::abs(got[i].box.left() - r.left() * pt) < slack &&
                         std::abs(got[i].box.right() - (r.right() + 1) * pt) < slack,
                     qPrintable(QString("%1: %2..%3 pt, drawn %4..%5 pt")
                                    .arg(got[i].text)
                                    .arg(got[i].box.left())
                                    .arg(got[i].box.right())
                                    .arg(r.left() * pt)
                                    .arg((r.right() + 1) * pt)));
            QVERIFY(got[i].box.top() < (r.top() + r.height() / 2.0) * pt &&
                    got[i].box.bottom() > (r.top() + r.height() / 2.0) * pt);
        }
    }

    // The text layer reads back as the lines were recognised, on the pages where the engine's
    // boxes are untidy, as on real receipts: a colon whose box overlaps its label's, a stamp read
    // as a word that reaches up into the line above, lines that slope so that each line's box,
    // and the engine's measure of its row, are taller than the step from one line to the next.
    // Extractors ran such words together and mixed such lines ("4395000584089600").
    void textLayerReadsAsRecognised_data()
    {
        QTest::addColumn<double>("slope");  // baseline rise per pixel to the right
        QTest::addColumn<int>("step");      // pixels from one baseline to the next
        QTest::addColumn<int>("overlap");   // pixels the colon's box reaches into its label's
        QTest::addColumn<int>("stampRise"); // pixels the last word of line 2 reaches above its line
        QTest::addColumn<int>("rowHeight"); // the engine's measure of every row
        QTest::addRow("level_tidy") << 0.0 << 40 << -12 << 0 << 34;
        QTest::addRow("colon_overlapping_its_label") << 0.0 << 40 << 4 << 0 << 34;
        QTest::addRow("colon_touching_its_label") << 0.0 << 40 << 0 << 0 << 34;
        QTest::addRow("stamp_up_into_the_line_above") << 0.0 << 40 << -12 << 45 << 34;
        QTest::addRow("sloping_lines") << 0.05 << 32 << -12 << 0 << 50;
        QTest::addRow("sloping_with_colon_and_stamp") << -0.045 << 36 << 3 << 40 << 52;
    }
    void textLayerReadsAsRecognised()
    {
        QFETCH(double, slope);
        QFETCH(int, step);
        QFETCH(int, overlap);
        QFETCH(int, stampRise);
        QFETCH(int, rowHeight);
        const QStringList lines = {"LIGHTROOM GALLERY SDN BHD",     "ROC No. : (1072825-A)",
                                   "Tel:03-3362 4395 Fax: 03-3362", "GST No. : 000584089600",
                                   "Bill Date : 20/12/2017",        "Thank You Come Again"};
        const int letter = 26, charWidth = 17, blank = 14, x0 = 60;
        const QSize size(900, 120 + step * lines.size() + 80);
        auto block = std::make_unique<TesseractBlockResult>();
        block->paras.push_back({});
        std::vector<int> letterMiddles; // of each word, where its letters stand
        std::vector<int> wordCentres, lineCentres;
        for (int l = 0; l < lines.size(); ++l) {
            const int base = 120 + l * step; // at x0
            auto baseAt = [&](double x) { return int(std::lround(base + slope * (x - x0))); };
            TesseractLine line;
            line.para = 0;
            line.left = x0;
            line.top = size.height();
            line.right = 0;
            line.bottom = 0;
            int x = x0;
            const QStringList words = lines[l].split(' ');
            for (int i = 0; i < words.size(); ++i) {
                TesseractWord w;
                w.text = words[i].toStdString();
                w.line = l;
                w.conf = 90;
                w.left = x;
                w.right = x + charWidth * int(words[i].size());
                const int wordBase = baseAt((w.left + w.right) / 2.0);
                w.top = wordBase - letter;
                w.bottom = wordBase;
                if (words[i] == ":" && i > 0) {
                    // The colon stands close to its label, or its box overlaps it.
                    const int shift = blank + overlap;
                    w.left -= shift;
                    w.right -= shift;
                    w.top -= 6; // the engine's colon boxes are tall
                    w.bottom += 6;
                }
                if (l == 1 && i == words.size() - 1)
                    w.top -= stampRise;
                letterMiddles.push_back(wordBase - letter / 2);
                wordCentres.push_back((w.left + w.right) / 2);
                x = w.right + blank;
                line.left = std::min(line.left, w.left);
                line.top = std::min(line.top, w.top);
                line.right = std::max(line.right, w.right);
                line.bottom = std::max(line.bottom, w.bottom);
                block->words.push_back(w);
            }
            lineCentres.resize(block->words.size(), (line.left + line.right) / 2);
            line.baseX0 = line.left;
            line.baseY0 = baseAt(line.left);
            line.baseX1 = line.right;
            line.baseY1 = baseAt(line.right);
            line.rowHeight = float(rowHeight);
            line.ascenders = float(rowHeight) / 4;
            line.descenders = -float(rowHeight) / 4;
            block->lines.push_back(line);
        }

        const QString dir = m_tmp.filePath(QString("untidy/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        QImage page(size, QImage::Format_Grayscale8);
        page.fill(255);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        const QString picture = dir + "/receipt.png";
        QVERIFY(page.save(picture));
        ExportPage e = readPage(QUrl::fromLocalFile(picture).toString(),
                                QUrl::fromLocalFile(picture).toString(), size);
        const TesseractBlockResult kept = *block;
        setResults(e, std::move(block));
        const TesseractBlockResult *recognised = &kept;
        const Exported exported = exportPages({e}, "pdf", dir);
        QVERIFY2(!exported.file.isEmpty(), qPrintable(exported.error));
        const QString pdf = exported.file;

        // Line by line as recognised, word by word, by poppler and by MuPDF.
        QStringList popplerLines = pageText(pdf, 1).split('\n', Qt::SkipEmptyParts);
        for (QString &l : popplerLines)
            l = l.simplified();
        popplerLines.removeAll(QString());
        QCOMPARE(popplerLines, lines);
        const Run mutool = run("mutool", {"draw", "-q", "-F", "txt", "-o", "-", pdf});
        QCOMPARE(mutool.exitCode, 0);
        QStringList mupdfLines = QString::fromUtf8(mutool.out).split('\n', Qt::SkipEmptyParts);
        for (QString &l : mupdfLines)
            l = l.simplified();
        mupdfLines.removeAll(QString());
        QCOMPARE(mupdfLines, lines);

        // Each word's box still on its ink: it starts where the word does (a colon moved off
        // its label by a few pixels at most) and holds the middle of its letters. A line's
        // words share one baseline, that of the line's middle, so on a sloping line they are
        // as far off as the line rises from its middle to them.
        const Run bbox = run("pdftotext", {"-bbox", pdf, "-"});
        const QVector<BoxWord> got = bboxWords(bbox.out);
        const TesseractBlockResult &b = *recognised;
        QCOMPARE(got.size(), int(b.words.size()));
        const double pt = 72.0 / 300.0;
        for (int i = 0; i < got.size(); ++i) {
            const TesseractWord &w = b.words[size_t(i)];
            QCOMPARE(got[i].text, QString::fromStdString(w.text));
            const double middle = letterMiddles[size_t(i)] * pt;
            const double rise =
                std::abs(slope * (wordCentres[size_t(i)] - lineCentres[size_t(i)])) * pt;
            QVERIFY2(std::abs(got[i].box.left() - w.left * pt) <= 24 * pt &&
                         got[i].box.top() < middle + rise && got[i].box.bottom() > middle - rise,
                     qPrintable(QString("%1 at %2,%3..%4; recognised at %5, middle %6")
                                    .arg(got[i].text)
                                    .arg(got[i].box.left())
                                    .arg(got[i].box.top())
                                    .arg(got[i].box.bottom())
                                    .arg(w.left * pt)
                                    .arg(middle)));
        }
    }

    // A JPEG page goes in without loss: the picture in the file decodes to the source's pixels
    // exactly, and costs less than the source file, its Huffman coding made for its data, and
    // deflated on top of that where it saves.
    void jpegPageLosslessAndSmaller()
    {
        const QString dir = m_tmp.filePath("jpeg_lossless");
        QVERIFY(QDir().mkpath(dir));
        if (m_renderPdf.isEmpty())
            m_renderPdf = exportAs("pdf", m_tmp.filePath("render"));
        QVERIFY(!m_renderPdf.isEmpty());
        const Run extract =
            run("pdfimages", {"-f", "2", "-l", "2", "-j", m_renderPdf, dir + "/img"});
        QCOMPARE(extract.exitCode, 0);
        const QString inPdf = dir + "/img-000.jpg";
        QVERIFY(QFileInfo::exists(inPdf));
        const QString source = m_pages[1].path;
        const cv::Mat a = cv::imread(QFile::encodeName(source).toStdString(), cv::IMREAD_UNCHANGED);
        const cv::Mat b = cv::imread(QFile::encodeName(inPdf).toStdString(), cv::IMREAD_UNCHANGED);
        QVERIFY(!a.empty() && a.size == b.size && a.type() == b.type());
        QCOMPARE(cv::norm(a, b, cv::NORM_INF), 0.0);
        QVERIFY2(QFileInfo(inPdf).size() < QFileInfo(source).size() * 97 / 100,
                 qPrintable(QString("%1 bytes in the PDF, %2 in the file")
                                .arg(QFileInfo(inPdf).size())
                                .arg(QFileInfo(source).size())));

        // Stored deflated where that costs less, as the JPEG of a page of plain paper does.
        QFile jpegFile(inPdf);
        QVERIFY(jpegFile.open(QIODevice::ReadOnly));
        const QByteArray jpeg = jpegFile.readAll();
        const qint64 deflated = qCompress(jpeg, 9).size() - 4;
        QVERIFY2(deflated < jpeg.size() * 97 / 100, "the drawn photo should be one that deflates");
        const Run stored =
            run("/usr/bin/python3", {"-c",
                                     "import pikepdf,sys\n"
                                     "pdf=pikepdf.open(sys.argv[1])\n"
                                     "img=list(pdf.pages[1].images.values())[0]\n"
                                     "print(len(img.read_raw_bytes()), repr(img.Filter))",
                                     m_renderPdf});
        QVERIFY2(stored.exitCode == 0, stored.err.constData());
        const QList<QByteArray> fields = stored.out.trimmed().split(' ');
        QVERIFY2(fields.value(0).toLongLong() <= deflated + 64 &&
                     stored.out.contains("/FlateDecode") && stored.out.contains("/DCTDecode"),
                 qPrintable(QString("stored %1; the JPEG is %2 bytes, deflated %3")
                                .arg(QString::fromUtf8(stored.out.trimmed()))
                                .arg(jpeg.size())
                                .arg(deflated)));
    }

    void correctedPage_data()
    {
        QTest::addColumn<bool>("addLine");
        QTest::addRow("line_changed_in_place") << false;
        QTest::addRow("line_added_structure_changed") << true;
    }

    void correctedPage()
    {
        QFETCH(bool, addLine);
        OcrImgItem *item = m_model.item(2);
        const std::shared_ptr<const doc::PageDocument> original = item->document();
        const QStringList lines = m_pages[2].drawn.text.split('\n');
        QStringList edited = lines;
        edited[1] = "Corrected wording of the second line";
        if (addLine)
            edited.insert(3, "An extra line somebody typed");
        item->setHtmlResult("<div>" + edited.join("<br/>") + "</div>");
        const QString pdf = exportAs("pdf", m_tmp.filePath(QString("corrected_%1").arg(addLine)));
        item->setDocument(original);
        QVERIFY(!pdf.isEmpty());
        const QString text = pageText(pdf, 3);
        const double cer = pagegen::charErrorRate(edited.join('\n'), text);
        QVERIFY2(cer <= 1.0,
                 qPrintable(QString("character error rate %1 %:\n%2").arg(cer).arg(text)));
        QVERIFY(text.contains("Corrected wording of the second line"));
        QVERIFY(!text.contains(lines[1]));
        if (!addLine) {
            // The corrected line lies where the second line was drawn.
            const QVector<BoxWord> got =
                bboxWords(run("pdftotext", {"-bbox", "-f", "3", "-l", "3", pdf, "-"}).out);
            const QRect second =
                m_pages[2].drawn.words[lines[0].split(' ', Qt::SkipEmptyParts).size()].box;
            QRectF corrected;
            for (const BoxWord &w : got)
                if (w.text == "Corrected")
                    corrected = w.box;
            const double secondMiddle = (second.top() + second.bottom()) / 2.0 * 72.0 / 300.0;
            QVERIFY2(
                corrected.top() < secondMiddle && corrected.bottom() > secondMiddle,
                qPrintable(QString("corrected word at %1..%2 pt, second line's middle at %3 pt")
                               .arg(corrected.top())
                               .arg(corrected.bottom())
                               .arg(secondMiddle)));
            QVERIFY(std::abs(corrected.left() - second.left() * 72.0 / 300.0) < 3);
        }
    }

    void hocrParsed()
    {
        const QString hocr = exportAs("hocr", m_tmp.filePath("hocr"));
        QVERIFY(!hocr.isEmpty());
        const Run r =
            run("/usr/bin/python3",
                {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_hocr.py", hocr});
        QVERIFY2(r.exitCode == 0, r.err);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        const QJsonArray pages = doc["pages"].toArray();
        QCOMPARE(pages.size(), 3);
        for (int i = 0; i < pages.size(); ++i) {
            const QJsonObject page = pages[i].toObject();
            QCOMPARE(page["image"].toString(), m_pages[i].path);
            const QSize size = m_pages[i].drawn.image.size();
            QCOMPARE(page["bbox"].toArray(), QJsonArray({0, 0, size.width(), size.height()}));
            QCOMPARE(page["words"].toInt(), m_pages[i].drawn.words.size());
            QCOMPARE(page["words_with_bbox_and_conf"].toInt(), m_pages[i].drawn.words.size());
            QVERIFY(page["lines"].toInt() > 10);
            QCOMPARE(page["careas"].toInt(), 1);
            QCOMPARE(page["pars"].toInt(), 1);
            // Boxes in page image pixels: the first word where it was drawn.
            const QJsonArray first = page["first_word_bbox"].toArray();
            const QRect drawn = m_pages[i].drawn.words[0].box;
            QVERIFY(std::abs(first[0].toInt() - drawn.left()) <= 3);
            QVERIFY(std::abs(first[1].toInt() - drawn.top()) <= 3);
        }
        QCOMPARE(doc["text"].toArray()[0].toString().simplified(),
                 m_pages[0].drawn.text.simplified());
    }
};

QTEST_MAIN(TestPdfHocr)
#include "tst_pdf_hocr.moc"
