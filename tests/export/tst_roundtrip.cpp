// From recognition results through the page mark-up to every export format, each read back by
// its own reader: the words of a page arrive in every file with the blanks between them, and
// each line as the engine found it.

#include "document/page_edit.h"
#include "document/page_results.h"
#include "document/page_text.h"
#include "export/ExportThread.h"
#include "model/OcrImgModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <cstring>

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

QJsonDocument readWith(const QString &script, const QString &file)
{
    const Run r = run("/usr/bin/python3",
                      {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    if (r.exitCode != 0)
        qWarning("%s: %s", qPrintable(script), r.err.constData());
    return QJsonDocument::fromJson(r.out);
}

// A word of `line` (the engine's line number; -1 for words stored without it), 30 pixels high.
TesseractWord word(const char *text, int left, int top, float conf, int line)
{
    TesseractWord w;
    w.text = text;
    w.left = left;
    w.top = top;
    w.right = left + 22 * int(std::strlen(text));
    w.bottom = top + 30;
    w.conf = conf;
    w.line = line;
    return w;
}

// A block of lines, each a list of (text, confidence); the engine's lines when `withLines`,
// laid out sloping down to the right by `slope` pixels per word so that a rule over positions
// would mix neighbouring lines.
std::unique_ptr<TesseractBlockResult> block(const QList<QList<QPair<const char *, float>>> &lines,
                                            bool withLines, int slope = 0)
{
    auto b = std::make_unique<TesseractBlockResult>();
    int top = 100;
    for (int i = 0; i < lines.size(); ++i) {
        int left = 100;
        if (withLines) {
            TesseractLine l;
            l.left = 100;
            l.top = top;
            l.bottom = top + 30 + slope * lines[i].size();
            b->lines.push_back(l);
        }
        int y = top;
        for (const auto &w : lines[i]) {
            b->words.push_back(word(w.first, left, y, w.second, withLines ? i : -1));
            left = b->words.back().right + 18;
            y += slope;
        }
        if (withLines)
            b->lines.back().right = left;
        top += 45;
    }
    if (withLines)
        b->paras.emplace_back();
    return b;
}

// The recognition results of the pages the test exports.
TesseractResultSet resultsOf(const QString &name)
{
    TesseractResultSet set;
    if (name == "unsure") {
        set.add(block(
            {{{"DESC", 60}, {"QTY", 70}, {"PRICE", 55}, {"AMOUNT", 80}, {"TAX", 40}, {"CODE", 50}},
             {{"(RM)", 30}, {"(RM)", 30}, {"10.00", 95}}},
            true));
    } else if (name == "sloped") {
        // Each line slopes down by more than a word's height: by position, the words of the two
        // lines would interleave; the engine's lines keep them apart.
        set.add(block(
            {{{"lasting,", 95}, {"positive", 95}, {"effects", 95}, {"on", 95}, {"growing", 95}},
             {{"children", 95}, {"and", 95}, {"their", 95}, {"parents", 95}}},
            true, 12));
    } else if (name == "table") {
        auto t = std::make_unique<TesseractTableResult>();
        t->colXs = {100, 700, 1300};
        t->rowYs = {100, 200};
        TesseractTableTd a, b;
        a.block = std::move(*block({{{"Unit", 50}, {"price", 40}}}, true));
        b.block = std::move(*block({{{"12.50", 60}, {"RM", 70}}}, true));
        t->rows.emplace_back();
        t->rows.back().push_back(std::move(a));
        t->rows.back().push_back(std::move(b));
        set.add(std::move(t));
    }
    return set;
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_picture;

    QString exportAs(OcrImgModel &model, const QString &format, const QString &dir)
    {
        QDir().mkpath(dir);
        ExportThread t;
        t.setPages(model.exportPages());
        t.setTypeInfo(format);
        t.setMergeAll(true);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        t.start();
        t.wait();
        if (t.hasErr() || t.writtenFiles().size() != 1) {
            qWarning("%s export failed: %s", qPrintable(format), qPrintable(t.getLastErr()));
            return QString();
        }
        return t.writtenFiles().value(0);
    }

    // The text each format's reader finds in the exported file, lines joined by '\n'.
    QString readBack(OcrImgModel &model, const QString &format)
    {
        const QString dir = m_tmp.filePath(QString("%1_%2").arg(QTest::currentDataTag(), format));
        const QString file = exportAs(model, format, dir);
        if (file.isEmpty())
            return QStringLiteral("<export failed>");
        if (format == "txt") {
            QFile f(file);
            // A table row is one line of tab-separated cells: a cell per line here.
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).trimmed().replace('\t', '\n')
                       : QString();
        }
        if (format == "docx") {
            QStringList lines;
            for (const QJsonValue &v : readWith("read_docx.py", file)["paragraphs"].toArray())
                lines << v.toString().split('\n');
            for (const QJsonValue &t : readWith("read_docx.py", file)["tables"].toArray())
                for (const QJsonValue &row : t.toObject()["rows"].toArray())
                    for (const QJsonValue &cell : row.toArray())
                        lines << cell.toObject()["text"].toString().split('\n');
            lines.removeAll(QString());
            return lines.join('\n');
        }
        if (format == "html") {
            const QJsonObject doc = readWith("read_html.py", file).object();
            QStringList lines = doc["pages"].toArray()[0].toString().split('\n');
            for (const QJsonValue &cell : doc["cells"].toArray())
                lines << cell.toObject()["text"].toString().simplified();
            lines.removeAll(QString());
            return lines.join('\n');
        }
        if (format == "hocr")
            return readWith("read_hocr.py", file)["text"].toArray()[0].toString();
        if (format == "pdf") {
            // -raw: the text in the order it was written, each recognised line on a line.
            const Run r = run("pdftotext", {"-raw", file, "-"});
            return QString::fromUtf8(r.out).remove(QChar('\f')).trimmed();
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The page picture the searchable PDF and hOCR refer to; the words' boxes lie on it.
        QImage page(1400, 700, QImage::Format_RGB32);
        page.fill(Qt::white);
        m_picture = m_tmp.filePath("page.png");
        QVERIFY(page.save(m_picture));
    }

    void everyFormatKeepsBlanks_data()
    {
        // `results` names the recognition results of the page (resultsOf), `html` its text:
        // the mark-up made of the results, the editor's after a correction, or given as is.
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("formats");
        const QStringList all{"txt", "docx", "html", "pdf", "hocr"};
        QTest::addRow("unsure_neighbours")
            << "unsure"
            << "recognised"
            << "DESC QTY PRICE AMOUNT TAX CODE\n(RM) (RM) 10.00" << all;
        QTest::addRow("engine_lines_sloping")
            << "sloped"
            << "recognised"
            << "lasting, positive effects on growing\nchildren and their parents" << all;
        QTest::addRow("table_cells_unsure")
            << "table"
            << "recognised"
            << "Unit price\n12.50 RM" << QStringList{"txt", "docx", "html"};
        QTest::addRow("corrected_rich_text")
            << "unsure"
            << "edited"
            << "DESC QTY COST AMOUNT TAX CODE\n(RM) (RM) 10.00" << all;
        QTest::addRow("old_format_page")
            << ""
            << "<div><span style=\"background-color:#FFFFAB\">salta</span>&nbsp;<span "
               "style=\"background-color:#FFFFAB\">sobre</span>"
               "&nbsp;el<br/>&nbsp;<span "
               "style=\"background-color:#FFFFAB\">perro</span>&nbsp;perezoso</div>"
            << "salta sobre el\nperro perezoso" << QStringList{"txt", "docx", "html"};
    }

    void everyFormatKeepsBlanks()
    {
        QFETCH(QString, results);
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QStringList, formats);
        TesseractResultSet set = resultsOf(results);
        if (html == "recognised") {
            html = QString::fromStdString(tesseract_resultset_html(set, 5, nullptr));
        } else if (html == "edited") {
            // What the editor hands back after a person changed one word.
            QTextDocument edited;
            edited.setHtml(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
            QTextCursor found = edited.find("PRICE");
            QVERIFY(!found.isNull());
            found.insertText("COST");
            html = edited.toHtml();
        }
        // The editor's rich text, brought into the page's document, gives the text.
        doc::PageDocument read = doc::fromResults(set);
        doc::applyText(read, doc::readMarkup(html));
        QCOMPARE(doc::plainText(read).replace('\t', '\n'), text);

        OcrImgModel model;
        ImgUrlInputItem in;
        in.src = in.orgSrc = QUrl::fromLocalFile(m_picture).toString();
        in.hasErr = true; // no recognition run: results are set below
        in.errStr = "set by test";
        model.addItems({in});
        OcrImgItem *item = model.item(0);
        item->setState(doc::PageState::Done);
        item->setDocument(std::make_shared<const doc::PageDocument>(doc::fromResults(set)));
        item->setHtmlResult(html);
        for (const QString &format : formats) {
            QString got = readBack(model, format);
            QString want = text;
            // Word processors and browsers get the engine's paragraphs, whose lines reflow.
            if (format == "docx" || format == "html") {
                got.replace('\n', ' ');
                want.replace('\n', ' ');
            }
            QCOMPARE(got + " (" + format + ")", want + " (" + format + ")");
        }
        model.closeProject();
    }
};

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
