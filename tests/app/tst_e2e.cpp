// Drives the real application end to end: it starts the built `lexiro` with a private HOME and a
// small driver script (LEXIRO_TEST_HOOK) that adds a drawn page and a two-page PDF through the
// start form, waits for recognition, exports XLSX from list mode and DOCX from files mode through
// the export form, and quits. A second start loads the stored project back.
#include "tests/common/pagegen.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QString app() { return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro"; }

QString urlOf(const QString &path) { return QUrl::fromLocalFile(path).toString(); }

// Writes text to a file, replacing every "@KEY@" by its value.
bool writeTemplate(const QString &path, QString text, const QMap<QString, QString> &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace('@' + it.key() + '@', it.value());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
}

// The lines the driver logged with the "E2E " prefix, in order.
QStringList driverLines(const QString &output)
{
    QStringList out;
    for (const QString &line : output.split('\n')) {
        const int at = line.indexOf(QLatin1String("E2E "));
        if (at >= 0)
            out << line.mid(at + 4).trimmed();
    }
    return out;
}

const char *kFirstRun = R"QML(
import QtQuick 2.15
Item {
    id: driver
    property int step: 0
    property var exporter: null
    property bool exported: false
    function log(s) { console.log("E2E " + s) }
    function plain(html) { return html.replace(/<[^>]*>/g, " ").replace(/&nbsp;/g, " ").replace(/\s+/g, " ").trim() }
    function exportTo(url, typeIndex) {
        exported = false
        exporter = window.openExport()
        exporter.folderDialog.close()
        exporter.saveUrl = url
        exporter.typeIndex = typeIndex
        exporter.run()
        exporter.job.finished.connect(function() {
            driver.log("export " + (exporter.job.hasErr ? "failed " + exporter.job.lastErr : "ok " + exporter.job.totalFinished))
            driver.exported = true
        })
    }
    Timer {
        interval: 100; repeat: true; running: true
        onTriggered: {
            if (driver.step === 0) {
                var form = window.addImages(["@PAGE@", "@PDF@"])
                form.okPressed()
                driver.step = 1
            } else if (driver.step === 1) {
                if (imgmodel.total !== 3 || imgmodel.totalFinished !== 3)
                    return
                driver.log("pages " + imgmodel.total + " errors " + imgmodel.totalErr)
                for (var i = 0; i < imgmodel.total; ++i)
                    driver.log("page " + i + ": " + driver.plain(imgmodel.item(i).htmlResult))
                driver.log("status " + window.statusText())
                driver.exportTo("@LISTOUT@", 0) // list mode, Excel
                driver.step = 2
            } else if (driver.step === 2 && driver.exported) {
                window.ckFilesMode.toggle()
                driver.exportTo("@FILESOUT@", 1) // files mode, Word, one file per source
                driver.step = 3
            } else if (driver.step === 3 && driver.exported) {
                driver.step = 4
                Qt.quit()
            }
        }
    }
}
)QML";

const char *kSecondRun = R"QML(
import QtQuick 2.15
Item {
    Timer {
        interval: 300; running: true
        onTriggered: {
            var err = imgmodel.loadProject("@PROJECT@")
            console.log("E2E load '" + err + "' pages " + imgmodel.total)
            for (var i = 0; i < imgmodel.total; ++i)
                console.log("E2E page " + i + ": " + imgmodel.item(i).htmlResult.replace(/<[^>]*>/g, " ").replace(/&nbsp;/g, " ").replace(/\s+/g, " ").trim())
            Qt.quit()
        }
    }
}
)QML";

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QString run(const QString &hook)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_tmp.filePath("home"));
        env.insert("LEXIRO_TEST_HOOK", hook);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(app(), QStringList());
        if (!p.waitForFinished(400000)) {
            p.kill();
            p.waitForFinished();
        }
        const QString out = QString::fromUtf8(p.readAll());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning("application ended with %d:\n%s", p.exitCode(), qPrintable(out));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(m_tmp.filePath("home")));
    }

    void addRecogniseExportReload()
    {
        const QString page = m_tmp.filePath("memo.png");
        QVERIFY(pagegen::writeMemoPage(page));
        const QString pdf = m_tmp.filePath("report.pdf");
        QVERIFY(pagegen::writeTwoPagePdf(pdf));
        const QString listOut = m_tmp.filePath("list_out");
        const QString filesOut = m_tmp.filePath("files_out");
        QVERIFY(QDir().mkpath(listOut) && QDir().mkpath(filesOut));

        const QString hook1 = m_tmp.filePath("first.qml");
        QVERIFY(writeTemplate(hook1, kFirstRun, {{"PAGE", urlOf(page)}, {"PDF", urlOf(pdf)},
                                                 {"LISTOUT", urlOf(listOut)}, {"FILESOUT", urlOf(filesOut)}}));
        const QStringList first = driverLines(run(hook1));
        QVERIFY2(first.size() == 7, qPrintable(first.join('\n')));
        QCOMPARE(first[0], QStringLiteral("pages 3 errors 0"));
        // Pages in the order they were given, the PDF's pages in its own order.
        QVERIFY2(first[1].contains("Budget meeting") && first[1].contains("Revenue grew 12"), qPrintable(first[1]));
        QVERIFY2(first[2].contains("First page text"), qPrintable(first[2]));
        QVERIFY2(first[3].contains("Second page text"), qPrintable(first[3]));
        QCOMPARE(first[4], QStringLiteral("status Total: 3 / 3"));
        QCOMPARE(first[5], QStringLiteral("export ok 3"));
        QCOMPARE(first[6], QStringLiteral("export ok 3"));

        // List mode: one workbook, one row per page.
        const QStringList sheets = QDir(listOut).entryList({"*.xlsx"}, QDir::Files);
        QCOMPARE(sheets.size(), 1);
        QProcess reader;
        reader.start("/usr/bin/python3", {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_xlsx.py",
                                 QDir(listOut).filePath(sheets[0])});
        QVERIFY(reader.waitForFinished(60000));
        const QByteArray sheetJson = reader.readAllStandardOutput();
        QVERIFY2(sheetJson.contains("Budget") && sheetJson.contains("Second page"), sheetJson.constData());

        // Files mode without merging: a folder with one document per source, named after it,
        // the PDF's pages kept together.
        const QStringList folders = QDir(filesOut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QDir docDir(QDir(filesOut).filePath(folders[0]));
        const QStringList docs = docDir.entryList({"*.docx"}, QDir::Files, QDir::Name);
        QCOMPARE(docs, QStringList({"memo.png.docx", "report.pdf.docx"}));
        QString allText;
        for (const QString &doc : docs) {
            reader.start("/usr/bin/python3", {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/read_docx.py",
                                     docDir.filePath(doc)});
            QVERIFY(reader.waitForFinished(60000));
            const QJsonObject o = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
            QStringList paragraphs;
            for (const QJsonValue &v : o.value("paragraphs").toArray())
                paragraphs << v.toString();
            const QString text = paragraphs.join('\n');
            if (doc.startsWith("report"))
                QVERIFY2(text.contains("First page") && text.contains("Second page"), qPrintable(text));
            else
                QVERIFY2(text.contains("Budget"), qPrintable(doc + ": " + text));
            allText += text;
        }
        QVERIFY(allText.contains("Revenue"));

        // The batch was kept: a second start loads the stored project with the same pages.
        const QDir projects(m_tmp.filePath("home/Library/Application Support/lexiro_img2text_mac/projects"));
        QStringList stored;
        for (const QString &name : projects.entryList(QDir::Files, QDir::Time)) {
            if (!name.endsWith(".manifest") && !name.endsWith("-wal") && !name.endsWith("-shm"))
                stored << name;
        }
        QVERIFY2(stored.size() == 1, qPrintable(projects.path() + ": " + stored.join(", ")));
        const QString hook2 = m_tmp.filePath("second.qml");
        QVERIFY(writeTemplate(hook2, kSecondRun, {{"PROJECT", stored.first()}}));
        const QStringList second = driverLines(run(hook2));
        QVERIFY2(second.size() == 4, qPrintable(second.join('\n')));
        QCOMPARE(second[0], QStringLiteral("load '' pages 3"));
        QVERIFY2(second[1].contains("Budget meeting"), qPrintable(second.join(QLatin1Char(10))));
        QVERIFY(second[3].contains("Second page text"));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
