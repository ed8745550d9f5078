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
#include <QRegularExpression>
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

// The driver: a list of steps run one per timer tick; a step returning false is tried again on
// the next tick. shot() saves the window as it is now into the screenshot folder.
const char *kDriverBase = R"QML(
import QtQuick 2.15
Item {
    id: driver
    property int step: 0
    property bool busy: false
    property var steps
    function log(s) { console.log("E2E " + s) }
    function plain(html) { return html.replace(/<[^>]*>/g, " ").replace(/&nbsp;/g, " ").replace(/\s+/g, " ").trim() }
    function shot(name) {
        driver.busy = true
        var ratio = window.screen ? window.screen.devicePixelRatio : 1 // device pixels
        window.contentItem.grabToImage(function(r) {
            driver.log((r.saveToFile("@SHOTS@/" + name + ".png") ? "shot " : "shot failed ") + name)
            driver.busy = false
        }, Qt.size(window.contentItem.width * ratio, window.contentItem.height * ratio))
        return true
    }
    Timer {
        interval: 150; repeat: true; running: true
        onTriggered: {
            if (driver.busy)
                return
            if (driver.step >= driver.steps.length) {
                running = false
                Qt.quit()
            } else if (driver.steps[driver.step]() !== false) {
                driver.step += 1
            }
        }
    }
    @STEPS@
}
)QML";

// First start: add the pages, look at both modes and a failed page, export from each mode.
const char *kFirstRun = R"QML(
    property var exporter: null
    property bool exported: false
    function exportTo(url, typeIndex) {
        exported = false
        exporter.folderDialog.close()
        exporter.saveUrl = url
        exporter.typeIndex = typeIndex
        exporter.run()
        exporter.job.finished.connect(function() {
            driver.log("export " + (exporter.job.hasErr ? "failed " + exporter.job.lastErr : "ok " + exporter.job.totalFinished))
            driver.exported = true
        })
    }
    function closeResult() {
        // The box telling how the export went: confirm it like a person pressing Return.
        exporter.resultBox.finish([exporter.resultBox.ok])
    }
    steps: [
        function() { return shot("start") },
        function() { window.addImages(["@PAGE@", "@PDF@", "@BROKEN@"]).okPressed() },
        function() {
            if (imgmodel.total !== 4 || imgmodel.totalFinished !== 4)
                return false
            log("pages " + imgmodel.total + " errors " + imgmodel.totalErr)
            for (var i = 0; i < imgmodel.total; ++i) {
                var it = imgmodel.item(i)
                log("page " + i + ": " + (it.isSuc ? plain(it.htmlResult) : "failed " + it.errStr))
            }
            log("status " + window.statusText())
            window.listImg.currentIndex = 0
        },
        function() { return shot("work_list") },
        function() { exporter = window.openExport() },
        function() { exporter.folderDialog.close(); exporter.saveUrl = "@LISTOUT@"; exporter.open() },
        function() { return shot("export_dialog") },
        function() { exportTo("@LISTOUT@", 0) },                  // list mode, Excel
        function() { return exported },
        function() { closeResult(); window.ckFilesMode.toggle(); window.listImg.currentIndex = 1 },
        function() { return shot("work_files") },
        function() { window.listImg.currentIndex = 3 },           // the unreadable picture
        function() { return shot("failed_page") },
        function() { exporter = window.openExport() },
        function() { exportTo("@FILESOUT@", 1) },                 // files mode, Word, one file per source
        function() { return exported },
        function() { closeResult() }
    ]
)QML";

// Second start: load the project back through Recent Projects.
const char *kSecondRun = R"QML(
    property var recents: null
    steps: [
        function() { recents = window.openRecents() },
        function() { return recents.list.count > 0 },
        function() { return shot("recent_projects") },
        function() {
            log("recents " + recents.list.count)
            var box = recents.askLoad(recents.list.itemAtIndex(0).projectName)
            box.finish([box.yes]) // as Return on the question
        },
        function() {
            log("load pages " + imgmodel.total + " errors " + imgmodel.totalErr)
            for (var i = 0; i < imgmodel.total; ++i) {
                var it = imgmodel.item(i)
                log("page " + i + ": " + (it.isSuc ? plain(it.htmlResult) : "failed"))
            }
        }
    ]
)QML";

// Each logged line must match the pattern at its place, and no line be missing or extra.
void expectLines(const QStringList &got, const QStringList &patterns)
{
    const QString all = got.join(QLatin1Char('\n'));
    QVERIFY2(got.size() == patterns.size(), qPrintable(all));
    for (int i = 0; i < got.size(); ++i) {
        const QRegularExpression rx(QRegularExpression::anchoredPattern(patterns[i]));
        QVERIFY2(rx.match(got[i]).hasMatch(), qPrintable(QString("line %1 ~ %2:\n%3").arg(i).arg(patterns[i], all)));
    }
}

// Output of one of the independent file readers of the export tests.
QByteArray python(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3", {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The paragraphs of a DOCX, joined by new lines.
QString docText(const QString &file)
{
    QStringList paragraphs;
    const QJsonObject o = QJsonDocument::fromJson(python("read_docx.py", file)).object();
    for (const QJsonValue &v : o.value("paragraphs").toArray())
        paragraphs << v.toString();
    return paragraphs.join(QLatin1Char('\n'));
}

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
        if (!p.waitForFinished(150000)) {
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
        const QString broken = m_tmp.filePath("unreadable.png");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a picture") > 0);
        }
        const QString listOut = m_tmp.filePath("list_out");
        const QString filesOut = m_tmp.filePath("files_out");
        const QString shots = m_tmp.filePath("shots");
        QVERIFY(QDir().mkpath(listOut) && QDir().mkpath(filesOut) && QDir().mkpath(shots));

        const QString hook1 = m_tmp.filePath("first.qml");
        QVERIFY(writeTemplate(hook1, QString(kDriverBase).replace("@STEPS@", kFirstRun),
                              {{"PAGE", urlOf(page)}, {"PDF", urlOf(pdf)}, {"BROKEN", urlOf(broken)},
                               {"LISTOUT", urlOf(listOut)}, {"FILESOUT", urlOf(filesOut)}, {"SHOTS", shots}}));
        const QStringList first = driverLines(run(hook1));
        // Pages sorted by file name, the PDF's pages in its own order; the picture that cannot
        // be read fails alone and is counted.
        expectLines(first, {"shot start", "pages 4 errors 1",
                            "page 0: Budget meeting, Friday Revenue grew 12 percent",
                            "page 1: First page text", "page 2: Second page text", "page 3: failed .+",
                            "status Total: 4 / 4, Error: 1", "shot work_list", "shot export_dialog",
                            "export ok 4", "shot work_files", "shot failed_page", "export ok 4"});

        // List mode: one workbook, one row per page.
        const QStringList sheets = QDir(listOut).entryList({"*.xlsx"}, QDir::Files);
        QCOMPARE(sheets.size(), 1);
        const QByteArray sheetJson = python("read_xlsx.py", QDir(listOut).filePath(sheets[0]));
        QVERIFY2(sheetJson.contains("Budget") && sheetJson.contains("Second page"), sheetJson.constData());

        // Files mode without merging: a folder with one document per source, named after it,
        // the PDF's pages kept together.
        const QStringList folders = QDir(filesOut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QDir docDir(QDir(filesOut).filePath(folders[0]));
        const QStringList docs = docDir.entryList({"*.docx"}, QDir::Files, QDir::Name);
        QVERIFY2(docs.contains("memo.png.docx") && docs.contains("report.pdf.docx"), qPrintable(docs.join(", ")));
        QCOMPARE(docText(docDir.filePath("memo.png.docx")).simplified(),
                 QStringLiteral("Budget meeting, Friday Revenue grew 12 percent"));
        QCOMPARE(docText(docDir.filePath("report.pdf.docx")).simplified(),
                 QStringLiteral("First page text Second page text"));

        // The batch was kept: a second start loads it back through Recent Projects.
        const QString hook2 = m_tmp.filePath("second.qml");
        QVERIFY(writeTemplate(hook2, QString(kDriverBase).replace("@STEPS@", kSecondRun), {{"SHOTS", shots}}));
        const QStringList second = driverLines(run(hook2));
        expectLines(second, {"shot recent_projects", "recents 1", "load pages 4 errors 1",
                             "page 0: Budget meeting, Friday Revenue grew 12 percent",
                             "page 1: First page text", "page 2: Second page text", "page 3: failed"});

        // Every screenshot was written and shows something (not one flat colour).
        for (const char *name : {"start", "work_list", "export_dialog", "work_files", "failed_page", "recent_projects"}) {
            const QImage img(QDir(shots).filePath(QString(name) + ".png"));
            QVERIFY2(!img.isNull(), name);
            const QImage small = img.scaled(64, 64).convertToFormat(QImage::Format_Grayscale8);
            int lo = 255, hi = 0;
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x) {
                    lo = qMin(lo, qGray(small.pixel(x, y)));
                    hi = qMax(hi, qGray(small.pixel(x, y)));
                }
            QVERIFY2(hi - lo > 64, name);
        }
        // Kept for looking at when asked for.
        const QString keep = qEnvironmentVariable("LEXIRO_SHOTS_OUT");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            for (const QString &f : QDir(shots).entryList(QDir::Files)) {
                QFile::remove(QDir(keep).filePath(f));
                QVERIFY(QFile::copy(QDir(shots).filePath(f), QDir(keep).filePath(f)));
            }
        }
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
