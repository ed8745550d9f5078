// A correction made anywhere is in every view and every export: each row corrects a page in one
// view (files mode's editor, or list mode's field editor), then looks for the correction in the
// other view at once, and in every export format read back by an independent reader.
#include "document/page_fields.h"
#include "export/ExportThread.h"
#include "export/export_formats.h"
#include "model/ListModeEditFieldsModel.h"
#include "model/OcrImgModel.h"
#include "tests/common/docgen.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

QJsonDocument runPython(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(script), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Every text a reader's summary holds, one after the other.
void collect(const QJsonValue &v, QStringList &out)
{
    if (v.isString())
        out << v.toString();
    else if (v.isDouble())
        out << QString::number(v.toDouble());
    else if (v.isArray())
        for (const QJsonValue &e : v.toArray())
            collect(e, out);
    else if (v.isObject())
        for (const QJsonValue &e : v.toObject())
            collect(e, out);
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of an export as its reader gives it.
QString readBack(const QString &format, const QString &file)
{
    if (format == "txt" || format == "csv")
        return readFile(file);
    if (format == "pdf") {
        QProcess p;
        p.start("pdftotext", {file, "-"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    const QString script = format == "docx"   ? "read_docx.py"
                           : format == "html" ? "read_html.py"
                           : format == "xlsx" ? "read_xlsx.py"
                                              : "read_hocr.py";
    const QJsonDocument read = runPython(script, file);
    QStringList texts;
    collect(read.isArray() ? QJsonValue(read.array()) : QJsonValue(read.object()), texts);
    return texts.join('\n');
}

// The word boxes of an hOCR file, by word.
QMap<QString, QString> hocrBoxes(const QString &file)
{
    QMap<QString, QString> out;
    static const QRegularExpression word(
        "<span class=\"ocrx_word\"[^>]*title=\"bbox (\\d+ \\d+ \\d+ \\d+);[^\"]*\">([^<]*)</span>");
    QRegularExpressionMatchIterator it = word.globalMatch(readFile(file));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(2), m.captured(1));
    }
    return out;
}

} // namespace

class TestCorrections : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Two read pages: an invoice with a table, and a page of two lines; white pictures of the
    // size their words refer to.
    void fill(OcrImgModel &model)
    {
        QList<ImgUrlInputItem> inputs;
        for (const char *name : {"invoice.png", "terms.png"}) {
            QImage white(1200, 1600, QImage::Format_Grayscale8);
            white.fill(255);
            const QString path = m_tmp.filePath(name);
            QVERIFY(white.save(path));
            ImgUrlInputItem in;
            in.src = in.orgSrc = QUrl::fromLocalFile(path).toString();
            in.hasErr = true; // no recognition run: the pages are read below
            in.errStr = "set by test";
            inputs << in;
        }
        model.addItems(inputs);
        const std::shared_ptr<const doc::PageDocument> docs[] = {
            docgen::document({{"ANOUNI! 12.50", "DEDAF! DUE"}}, {{"Item", "789117-W"}}),
            docgen::document({{"Quarterly report", "Net 90 days"}}, {})};
        for (int i = 0; i < 2; ++i) {
            model.item(i)->setState(doc::PageState::Done);
            model.item(i)->setDocument(docs[i]);
            QVERIFY(model.savePage(model.item(i)));
        }
    }

    QString exportTo(OcrImgModel &model, const QString &format, const QString &dir)
    {
        ExportThread t;
        t.setPages(model.exportPages());
        t.setTypeInfo(format);
        t.setMergeAll(true);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        t.start();
        t.wait();
        return t.hasErr() || t.writtenFiles().size() != 1 ? QString() : t.writtenFiles().first();
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void correctionInEveryViewAndFormat_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("view"); // files, list, list_add
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("gone"); // text no view or export may still show
        QTest::addRow("files_mode_word") << 0 << "files"
                                         << "ANOUNI"
                                         << "AMOUNT"
                                         << "ANOUNI";
        QTest::addRow("files_mode_table_cell") << 0 << "files"
                                               << "789117-W"
                                               << "789417-W"
                                               << "789117";
        QTest::addRow("files_mode_words_joined") << 1 << "files"
                                                 << "Net 90"
                                                 << "Net90"
                                                 << "Net 90";
        QTest::addRow("list_mode_field") << 0 << "list"
                                         << "DEDAF DUE"
                                         << "DEDAP DUE"
                                         << "DEDAF";
        QTest::addRow("list_mode_second_page") << 1 << "list"
                                               << "Quarterly report"
                                               << "Quarterly summary"
                                               << "report";
        QTest::addRow("list_mode_field_added") << 1 << "list_add"
                                               << ""
                                               << "Total 42"
                                               << "";
    }
    void correctionInEveryViewAndFormat()
    {
        QFETCH(int, page);
        QFETCH(QString, view);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, gone);
        OcrImgModel model;
        fill(model);
        if (QTest::currentTestFailed())
            return;
        OcrImgItem *item = model.item(page);
        QSignalSpy rows(&model, &OcrImgModel::dataChanged);
        QSignalSpy text(item, &OcrImgItem::htmlResultChanged);
        QSignalSpy fields(item, &OcrImgItem::fieldsChanged);

        if (view == "files") {
            // As the editor gives the text back: its own rich text of the page's mark-up.
            QTextDocument editor;
            editor.setHtml(item->htmlResult());
            QTextCursor found = editor.find(from);
            QVERIFY2(!found.isNull(), qPrintable(from));
            found.insertText(to);
            QVERIFY(item->applyText(editor.toHtml()));
        } else {
            ListModeEditFieldsModel edit;
            QAbstractItemModelTester tester(&edit,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
            edit.setItem(item);
            int row = -1;
            if (view == "list_add") {
                edit.addField(QString());
                row = edit.rowCount() - 1;
            } else {
                for (int i = 0; i < edit.rowCount(); ++i)
                    if (edit.data(edit.index(i, 0), ListModeEditFieldsModel::FtextRole) == from)
                        row = i;
            }
            QVERIFY2(row >= 0, qPrintable(from));
            edit.saveField(row, to);
            QCOMPARE(edit.data(edit.index(row, 0), ListModeEditFieldsModel::FtextRole).toString(),
                     to);
        }

        // Both views at once: the text, the fields, and the page list's row told.
        QVERIFY(text.count() >= 1);
        QVERIFY(fields.count() >= 1);
        QVERIFY(rows.count() >= 1);
        const QString html = item->htmlResult();
        QVERIFY2(html.contains(to), qPrintable(html));
        QStringList shown;
        for (int i = 0; i < model.getFieldsCount(page); ++i)
            shown << model.getField(page, i).value<OcrImgItemField>().text;
        QVERIFY2(shown.join('\n').contains(to), qPrintable(shown.join(" | ")));
        if (!gone.isEmpty()) {
            QVERIFY2(!html.contains(gone), qPrintable(html));
            QVERIFY2(!shown.join('\n').contains(gone), qPrintable(shown.join(" | ")));
        }
        // Stored: the project read again has it.
        {
            OcrImgModel reader;
            QCOMPARE(reader.loadProject(model.projectFile()), QString());
            QCOMPARE(reader.item(page)->htmlResult(), html);
        }

        for (const exportformats::Format &f : exportformats::all()) {
            const QString format = QString::fromLatin1(f.key);
            if (format == "csv-ansi")
                continue; // the same fields as csv, in another code page
            const QString dir =
                m_tmp.filePath(QString("%1_%2").arg(QTest::currentDataTag(), format));
            QVERIFY(QDir().mkpath(dir));
            const QString file = exportTo(model, format, dir);
            QVERIFY2(!file.isEmpty(), qPrintable(format));
            const QString back = readBack(format, file);
            if (qEnvironmentVariableIsSet("LEXIRO_KEEP_EXPORTS"))
                QFile::copy(file, qEnvironmentVariable("LEXIRO_KEEP_EXPORTS") + "/" +
                                      QTest::currentDataTag() + "." + f.suffix);
            QVERIFY2(back.contains(to), qPrintable(format + ":\n" + back));
            if (!gone.isEmpty())
                QVERIFY2(!back.contains(gone), qPrintable(format + ":\n" + back));
            // The corrected word where the word it replaced was read.
            if (format == "hocr" && view == "files" &&
                QString(QTest::currentDataTag()) == QLatin1String("files_mode_word"))
                QCOMPARE(hocrBoxes(file).value("AMOUNT"), QString("10 20 82 40"));
        }
    }

    // A person's corrections stay where they are when the fields are formed with another
    // spacing: the fields are the document's, formed anew, not copies that would be rebuilt.
    void spacingChangeKeepsCorrections()
    {
        OcrImgModel model;
        fill(model);
        ListModeEditFieldsModel edit;
        edit.setItem(model.item(0));
        edit.saveField(1, "DEDAP DUE");
        model.setFieldCspan(0); // every word a field of its own
        model.refreshFields(true);
        QStringList shown;
        for (int i = 0; i < model.getFieldsCount(0); ++i)
            shown << model.getField(0, i).value<OcrImgItemField>().text;
        QVERIFY2(shown.contains("DEDAP"), qPrintable(shown.join(" | ")));
        QVERIFY(model.item(0)->htmlResult().contains("DEDAP DUE"));
    }
};

QTEST_MAIN(TestCorrections)
#include "tst_corrections.moc"
