// Drives the application end to end, two ways.
//
// In this process, with real input events (QTest mouse and key events sent to the windows, as a
// person's clicks and key presses arrive): the main window of qrc:/main.qml over a page model,
// files added through the real file dialog of QtQuick.Dialogs (its own window, which hands the
// chosen files over as a QList<QUrl>), by mouse alone and by keyboard alone; then a table of
// edits in files mode left in each ordinary way, checking what the project store holds.
//
// As a separate process: the built `lexiro` with a private HOME and a small driver script
// (LEXIRO_TEST_HOOK) that adds a drawn page and a two-page PDF through the start form, waits for
// recognition, exports XLSX from list mode and DOCX from files mode through the export form, and
// quits; a second start loads the stored project back.
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/OcrImgModel.h"
#include "qml/AppShell.h"
#include "tests/common/pagegen.h"

#include <opencv2/imgcodecs.hpp>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTextDocumentFragment>
#include <QTranslator>

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString app()
{
    return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro";
}

QString urlOf(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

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
        // The box telling how the export went: closed like a person pressing Escape.
        exporter.resultBox.finish([exporter.resultBox.cancel])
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
        QVERIFY2(rx.match(got[i]).hasMatch(),
                 qPrintable(QString("line %1 ~ %2:\n%3").arg(i).arg(patterns[i], all)));
    }
}

// Output of one of the independent file readers of the export tests.
QByteArray python(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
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

// The main window of the application in this process, over its own page model.
struct AppWindow
{
    OcrImgModel model; // outlives the engine, whose bindings read it to the end
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    bool load()
    {
        appshell::publishProductContext(engine.rootContext(), &model);
        engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        return window && QTest::qWaitForWindowExposed(window);
    }
};

// Items of a window: every item below `root` (visible ones only when asked), depth first.
void collect(QQuickItem *root, QList<QQuickItem *> &out)
{
    for (QQuickItem *c : root->childItems()) {
        out << c;
        collect(c, out);
    }
}
QQuickItem *findItem(QQuickWindow *w, const QString &name)
{
    QList<QQuickItem *> all;
    collect(w->contentItem(), all);
    for (QQuickItem *i : all)
        if (i->objectName() == name && i->isVisible())
            return i;
    return nullptr;
}
// An item whose QML type name starts with `type` and, when given, whose `text` is `text`.
QQuickItem *findTyped(QQuickWindow *w, const char *type, const QString &text = QString())
{
    QList<QQuickItem *> all;
    collect(w->contentItem(), all);
    for (QQuickItem *i : all) {
        if (!i->isVisible() || !QByteArray(i->metaObject()->className()).startsWith(type))
            continue;
        if (text.isNull() || i->property("text").toString() == text)
            return i;
    }
    return nullptr;
}
// Drops `urls` on `target` as a file manager does: drag enter, move, drop.
void dropUrls(QQuickWindow *w, QQuickItem *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint p =
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    QDragMoveEvent move(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QDropEvent drop(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
}
// Turns the mouse wheel over `target` by `notches` (forward when positive).
void wheel(QQuickWindow *w, QQuickItem *target, int notches)
{
    const QPointF p = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent e(p, w->mapToGlobal(p.toPoint()), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    }
}
// The name a screen reader says for an item.
QString accessibleName(QQuickItem *item)
{
    return QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
        .read()
        .toString();
}
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
void click(QQuickItem *item)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
}
// Waits until `item` stays where it is: a popup that has just opened is laid out and centred
// over the next frames, and a click meant for one of its controls could land beside it (on
// the question's No, say, while its row of buttons is still being placed).
// A busy machine may draw no frame in 20 ms, so the item has to stay put for five samples.
bool settled(QQuickItem *item)
{
    QPoint last = centreOf(item);
    int still = 0;
    for (int i = 0; i < 200; ++i) {
        QTest::qWait(20);
        const QPoint now = centreOf(item);
        still = now == last ? still + 1 : 0;
        if (still == 5)
            return true;
        last = now;
    }
    return false;
}
// Types text key by key into the window's focused item.
void typeText(QWindow *w, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(w, c.toLatin1());
}
// Replaces the text of the file dialog's path field by typing: Ctrl+A selects what it shows
// (the folder the dialog is in), the typed text replaces it.
bool retypePath(QQuickWindow *w, QQuickItem *field, const QString &text)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        if (field->property("selectedText").toString() != field->property("text").toString())
            continue;
        typeText(w, text);
        if (field->property("text").toString() == text)
            return true;
    }
    return false;
}
void activate(QQuickWindow *w)
{
    w->requestActivate();
    QVERIFY2(QTest::qWaitForWindowActive(w), qPrintable(w->title() + " did not become active"));
}
// Plain text of a page's HTML.
QString plain(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}
// What the project store holds for each page: the text of each page, read back by a model of
// its own from the open project file.
QStringList storedTexts(const QString &projectFile)
{
    OcrImgModel reader;
    if (!reader.loadProject(projectFile).isEmpty())
        return {QStringLiteral("<load failed>")};
    QStringList texts;
    for (int i = 0; i < reader.rowCount(); ++i)
        texts << plain(reader.item(i)->htmlResult());
    return texts;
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

    QTranslator m_translator;
    QString m_scans;          // the folder the file dialog is pointed at
    QStringList m_scanUrls;   // the files in it, as the model names its pages
    QString m_projectFile;    // the project the dialog test made
    QString m_columnsProject; // the project of the two-column page

    // The file dialog (the product's own over the window: the offscreen desktop offers none),
    // once it shows: its list of files, which has the keyboard.
    QQuickItem *fileDialog(AppWindow &app)
    {
        QQuickItem *list = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((list = findItem(app.window, "filePickerList")) != nullptr,
                                     20000);
            QTRY_VERIFY(list->hasActiveFocus());
            // Sized from the window (in its own units, whatever the scaling), not a little box
            // of fixed pixels: most of its width, and several rows even in a window as small as
            // a 1024x768 screen gives at 200 %.
            const int rows = int(list->height() / list->property("rowHeight").toReal());
            QVERIFY2(list->width() >= 0.6 * app.window->width() && rows >= 4,
                     qPrintable(QString("%1x%2 (%3 rows) in %4x%5")
                                    .arg(list->width())
                                    .arg(list->height())
                                    .arg(rows)
                                    .arg(app.window->width())
                                    .arg(app.window->height())));
        }();
        return list;
    }
    // Clicks the dialog's path field, types `text` over it and presses Return; returns the
    // field (null when a step failed).
    QQuickItem *enterPath(AppWindow &app, const QString &text)
    {
        QQuickItem *path = nullptr;
        [&] {
            QQuickItem *field = findItem(app.window, "filePickerPath");
            QVERIFY(field);
            click(field);
            QTRY_VERIFY(field->hasActiveFocus());
            QVERIFY(retypePath(app.window, field, text));
            QTest::keyClick(app.window, Qt::Key_Return);
            path = field;
        }();
        return path;
    }
    // Types a folder into the dialog's path field and goes there (Return); the list shows its
    // `files` files.
    void goToFolder(AppWindow &app, const QString &folder, int files)
    {
        QQuickItem *path = enterPath(app, folder);
        QVERIFY(path);
        QQuickItem *list = findItem(app.window, "filePickerList");
        QVERIFY(list);
        QTRY_VERIFY2(list->property("count").toInt() == files,
                     qPrintable(path->property("text").toString()));
    }
    // Clicks the start page, goes to `folder` in the file dialog, selects its `files` files
    // (the first row, then Shift+click on the last), presses Open, then Start in Convert
    // Settings.
    void addFolderWithMouse(AppWindow &app, const QString &folder, int files)
    {
        QQuickItem *start = findItem(app.window, "addFilesArea");
        QVERIFY(start);
        click(start);
        QVERIFY(fileDialog(app));
        goToFolder(app, folder, files);
        QQuickItem *first = nullptr, *last = nullptr;
        QTRY_VERIFY((first = findItem(app.window, "fileRow_0")) != nullptr);
        QTRY_VERIFY((last = findItem(app.window, QString("fileRow_%1").arg(files - 1))) != nullptr);
        // File names show whole.
        for (QQuickItem *c : first->childItems())
            if (c->property("text").toString().endsWith(".png"))
                QVERIFY2(!c->property("truncated").toBool(),
                         qPrintable(c->property("text").toString()));
        click(first);
        if (files > 1)
            QTest::mouseClick(app.window, Qt::LeftButton, Qt::ShiftModifier, centreOf(last));
        QQuickItem *list = findItem(app.window, "filePickerList");
        QTRY_COMPARE(list->property("selectedCount").toInt(), files);
        keepShot(app.window, files > 1 ? "file_dialog" : "file_dialog_one");
        click(findItem(app.window, "filePickerOpen"));
        QTRY_VERIFY(!findItem(app.window, "filePickerList"));

        // Convert Settings lists the files by name; every setting can be reached, the last
        // row too; Start adds them.
        QQuickItem *ok = nullptr;
        QTRY_VERIFY((ok = findItem(app.window, "okButton")) != nullptr);
        QVERIFY(settingsReachable(app));
        keepShot(app.window, "convert_settings");
        QVERIFY(settled(ok));
        click(ok);
    }
    // Tab through Convert Settings: every control it reaches shows whole in the settings area
    // (which scrolls when the rows need more room), "Rotate pages upright" among them; the
    // keyboard ends back on Start.
    bool settingsReachable(AppWindow &app)
    {
        bool ok = false;
        [&] {
            QQuickItem *area = findItem(app.window, "settingsArea");
            QVERIFY(area);
            QStringList seen;
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(app.window, Qt::Key_Tab);
                QQuickItem *f = app.window->activeFocusItem();
                QVERIFY(f);
                if (!area->isAncestorOf(f))
                    continue;
                const QString name = accessibleName(f);
                // Whole once the form has laid out its rows (a frame may pass).
                const auto where = [&] {
                    return f->mapRectToItem(area, QRectF(0, 0, f->width(), f->height()));
                };
                QTRY_VERIFY2(where().top() >= 0 && where().bottom() <= area->height() + 0.5,
                             qPrintable(QString("%1 at %2..%3 of %4")
                                            .arg(name)
                                            .arg(where().top())
                                            .arg(where().bottom())
                                            .arg(area->height())));
                seen << name;
            }
            QVERIFY2(seen.contains("Rotate pages upright"), qPrintable(seen.join(", ")));
            QQuickItem *start = findItem(app.window, "okButton");
            for (int i = 0; i < 8 && !start->hasActiveFocus(); ++i)
                QTest::keyClick(app.window, Qt::Key_Tab);
            QVERIFY(start->hasActiveFocus());
            ok = true;
        }();
        return ok;
    }
    // Saves what the window shows into the folder named by LEXIRO_SHOTS_OUT, when it is set.
    void keepShot(QQuickWindow *w, const QString &name)
    {
        const QString keep = qEnvironmentVariable("LEXIRO_SHOTS_OUT");
        if (keep.isEmpty())
            return;
        QVERIFY(QDir().mkpath(keep));
        const qreal dpr = w->devicePixelRatio(); // device pixels, as the screen shows them
        const QSharedPointer<QQuickItemGrabResult> shot = w->contentItem()->grabToImage(
            QSize(qRound(w->width() * dpr), qRound(w->height() * dpr)));
        QVERIFY(shot);
        QSignalSpy ready(shot.data(), &QQuickItemGrabResult::ready);
        QVERIFY(ready.count() > 0 || ready.wait(10000));
        // At 200 % (QT_SCALE_FACTOR=2) beside the one at 100 %.
        const QString suffix = w->devicePixelRatio() > 1.5 ? QStringLiteral("_200") : QString();
        QVERIFY(std::as_const(*shot).saveToFile(QDir(keep).filePath(name + suffix + ".png")));
    }

    // Clicks Files Mode, then the page of `row` in the page list; returns the text editor
    // (null when a step failed).
    QQuickItem *openInFilesMode(AppWindow &app, int row)
    {
        QQuickItem *editor = nullptr;
        [&] {
            activate(app.window);
            click(findItem(app.window, "filesModeButton"));
            QQuickItem *page = nullptr;
            QTRY_VERIFY((page = findItem(app.window, QStringLiteral("page_%1").arg(row))) !=
                        nullptr);
            click(page);
            QTRY_VERIFY((editor = findItem(app.window, "filesEditor")) != nullptr);
        }();
        return editor;
    }

    void waitRecognised(AppWindow &app, int pages)
    {
        QTRY_COMPARE_WITH_TIMEOUT(app.model.total(), pages, 60000);
        QVERIFY(app.model.waitForRuns(240000));
        QCOMPARE(app.model.totalFinished(), pages);
        QCOMPARE(app.model.totalErr(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(m_tmp.filePath("home")));
        appshell::initResources();
        appshell::registerQmlTypes();
        m_translator.load(QStringLiteral(":/lexiro_en_US.qm"));
        QCoreApplication::installTranslator(&m_translator);
        startup::installRequiredLangData(OcrLangDb::tdataDir());

        m_scans = m_tmp.filePath("scans");
        QVERIFY(QDir().mkpath(m_scans));
        QVERIFY(pagegen::writeMemoPage(m_scans + "/a_memo.png"));
        QVERIFY(pagegen::drawText({"Invoice number 4711", "Delivery on Monday"}, 14, 300, 1600, 600)
                    .image.save(m_scans + "/b_invoice.png"));
        QVERIFY(pagegen::drawText({"Quarterly report", "Sales rose in spring"}, 14, 300, 1600, 600)
                    .image.save(m_scans + "/c_report.png"));
        for (const QString &f : QDir(m_scans).entryList(QDir::Files, QDir::Name))
            m_scanUrls << urlOf(m_scans + "/" + f);
    }

    // Mouse alone: click the start page, go to the folder in the file dialog, select every file
    // in its list, press Open, press Start. The pages appear, are recognised and stored.
    void addFilesByDialogWithMouse()
    {
        AppWindow app;
        QVERIFY(app.load());
        addFolderWithMouse(app, m_scans, 3);
        waitRecognised(app, 3);
        QStringList srcs;
        for (int i = 0; i < app.model.rowCount(); ++i)
            srcs << app.model.item(i)->src();
        QCOMPARE(srcs, m_scanUrls);
        QVERIFY(plain(app.model.item(1)->htmlResult()).contains("Invoice number"));
        m_projectFile = app.model.projectFileName();
        QVERIFY(!m_projectFile.isEmpty());
        QCOMPARE(storedTexts(m_projectFile).size(), 3);
    }

    // A page set in two columns, added through the file dialog: files mode shows the first
    // column whole, then the second.
    void twoColumnPageInFilesMode()
    {
        const QString folder = m_tmp.filePath("columns");
        QVERIFY(QDir().mkpath(folder));
        const pagegen::DrawnPage page = pagegen::drawColumnsPage(2, false, 11, 300, 21);
        QVERIFY(page.image.save(folder + "/two_columns.png"));
        const QStringList drawnLines = page.text.split(QLatin1Char('\n'));
        const int line = pagegen::firstLineOfBlock(page, 1); // where the second column begins
        QVERIFY(line > 1);

        AppWindow app;
        QVERIFY(app.load());
        addFolderWithMouse(app, folder, 1);
        waitRecognised(app, 1);
        m_columnsProject = app.model.projectFileName();
        QQuickItem *editor = openInFilesMode(app, 0);
        QVERIFY(editor);
        QTRY_VERIFY(!plain(editor->property("text").toString()).isEmpty());
        const QString shown = plain(editor->property("text").toString());
        const int end = shown.indexOf(drawnLines[line - 1]),
                  start = shown.indexOf(drawnLines[line]);
        QVERIFY2(end >= 0 && start > end, qPrintable(QString("'%1' at %2, '%3' at %4 in:\n%5")
                                                         .arg(drawnLines[line - 1])
                                                         .arg(end)
                                                         .arg(drawnLines[line])
                                                         .arg(start)
                                                         .arg(shown)));
        const double cer = pagegen::charErrorRate(page.text, shown);
        QVERIFY2(cer < 1.0, qPrintable(QString("error rate %1 %").arg(cer)));
        keepShot(app.window, "two_columns_files");

        // Exported by keyboard: Export, the folder typed into the dialog and Return, Return on
        // Save, Return on View Result. Nothing here opens files (the offscreen desktop has no
        // launcher), so a warning says where they are; Return closes it and the window goes on.
        const QString out = m_tmp.filePath("columns_out");
        QVERIFY(QDir().mkpath(out));
        click(findItem(app.window, "exportButton"));
        QVERIFY(fileDialog(app));
        QVERIFY(enterPath(app, out));
        QTRY_VERIFY(!findItem(app.window, "filePickerList"));
        QQuickItem *save = nullptr;
        QTRY_VERIFY((save = findItem(app.window, "okButton")) != nullptr && save->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = findItem(app.window, "messageOkButton")) != nullptr,
                                 30000);
        QCOMPARE(view->property("text").toString(), QStringLiteral("View Result"));
        QTRY_VERIFY(view->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *warning = nullptr;
        QTRY_VERIFY((warning = findTyped(app.window, "MessageBox")) != nullptr &&
                    warning->property("text").toString().contains("No program was found"));
        QVERIFY(!findItem(app.window, "okButton")); // the export settings closed
        QTest::qWait(300); // what was closed is gone from the window by now
        keepShot(app.window, "view_result_warning");
        QTRY_VERIFY(findItem(app.window, "messageOkButton") &&
                    findItem(app.window, "messageOkButton")->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QTRY_VERIFY(!findTyped(app.window, "MessageBox"));
        const QStringList written = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(written.size(), 1);
        QVERIFY(QFileInfo::exists(QDir(out).filePath(written[0] + "/two_columns.png.txt")));
    }

    // An edit in files mode, then the person leaves the page in an ordinary way. The edit is
    // stored for its own page; the pages not edited keep their text.
    void editAndLeave_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addRow("click_another_page") << "page";
        QTest::addRow("switch_to_list_mode") << "mode";
        QTest::addRow("close_window") << "close";
        QTest::addRow("reconvert_answered_no") << "reconvert";
        QTest::addRow("reconvert_that_fails") << "reconvert_fails";
        QTest::addRow("arrow_key_in_page_list") << "arrow";
    }
    void editAndLeave()
    {
        QFETCH(QString, leave);
        QVERIFY2(!m_projectFile.isEmpty(), "addFilesByDialogWithMouse made the project");
        const QStringList before = storedTexts(m_projectFile);
        QCOMPARE(before.size(), 3);

        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_projectFile), QString());
        QQuickItem *editor = openInFilesMode(app, 1);
        QVERIFY(editor);
        QTRY_VERIFY(plain(editor->property("text").toString()).contains("Invoice"));
        click(editor);
        QTest::keyClick(app.window, Qt::Key_End, Qt::ControlModifier);
        const QString typed = QStringLiteral(" checked ") + leave;
        typeText(app.window, typed);

        if (leave == "page") {
            click(findItem(app.window, "page_2"));
        } else if (leave == "mode") {
            click(findItem(app.window, "listModeButton"));
        } else if (leave == "close") {
            click(findItem(app.window, "winButton_close"));
            QTRY_VERIFY(!app.window->isVisible());
        } else if (leave == "reconvert") {
            click(findItem(app.window, "reconvertButton"));
            // The page carries a correction now: the question defaults to No.
            QQuickItem *no = nullptr;
            QTRY_VERIFY((no = findItem(app.window, "noButton")) != nullptr && no->hasActiveFocus());
            QTest::keyClick(app.window, Qt::Key_Return);
            QVERIFY(!app.model.item(1)->runPending());
        } else if (leave == "reconvert_fails") {
            // Yes to the question, and the run fails: the page's picture has gone meanwhile.
            const QString picture = m_scans + "/b_invoice.png";
            const QString aside = m_tmp.filePath("b_invoice.aside");
            QVERIFY(QFile::rename(picture, aside));
            struct PutBack
            {
                QString from, to;
                ~PutBack() { QFile::rename(from, to); }
            } putBack{aside, picture};
            click(findItem(app.window, "reconvertButton"));
            QQuickItem *yes = nullptr;
            QTRY_VERIFY((yes = findItem(app.window, "yesButton")) != nullptr);
            QVERIFY(settled(yes));
            click(yes);
            QQuickItem *start = nullptr; // the convert settings, as for a first run
            QTRY_VERIFY((start = findItem(app.window, "okButton")) != nullptr);
            QVERIFY(settled(start));
            click(start);
            QQuickItem *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (box = findTyped(app.window, "MessageBox")) != nullptr &&
                    box->property("text").toString().contains("no longer where it was added"),
                60000);
            QVERIFY(app.model.waitForRuns(60000));
            QVERIFY(!app.model.item(1)->isRunning());
            // The window shows the corrected text still, not an empty page.
            QTRY_VERIFY(plain(editor->property("text").toString()).endsWith(typed.simplified()));
            click(findItem(app.window, "messageOkButton"));
            QTRY_VERIFY(!findTyped(app.window, "MessageBox"));
        } else if (leave == "arrow") {
            click(findItem(app.window, "pageList"));
            QTest::keyClick(app.window, Qt::Key_Down);
            QTRY_COMPARE(findItem(app.window, "pageList")->property("currentIndex").toInt(), 2);
        }

        const QStringList after = storedTexts(m_projectFile);
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.at(1), (before.at(1) + typed).simplified());
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(2), before.at(2));
        if (leave != "close") {
            // What the window shows for the page is the stored text too.
            QCOMPARE(plain(app.model.item(1)->htmlResult()), after.at(1));
        }
    }

    // One truth, through the window: a word corrected in files mode and a field corrected in
    // list mode are each in the other mode at once (the list row right after OK in the field
    // editor), and in the XLSX exported from list mode and the DOCX exported from files mode,
    // read back by their readers.
    void correctionsReachBothModesAndExports()
    {
        QVERIFY2(!m_projectFile.isEmpty(), "addFilesByDialogWithMouse made the project");
        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_projectFile), QString());

        // Files mode: the invoice's first word replaced, then another page shown.
        QQuickItem *editor = openInFilesMode(app, 1);
        QVERIFY(editor);
        QTRY_VERIFY(plain(editor->property("text").toString()).startsWith("Invoice number"));
        click(editor);
        QTest::keyClick(app.window, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(app.window, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        typeText(app.window, "Factura ");
        click(findItem(app.window, "page_2"));
        QTRY_VERIFY(storedTexts(m_projectFile).value(1).startsWith("Factura number 4711"));
        QTRY_VERIFY(plain(editor->property("text").toString()).startsWith("Quarterly report"));

        // List mode shows it at once; its field editor corrects the report's first field.
        click(findItem(app.window, "listModeButton"));
        auto rowFields = [&app](int row) {
            QStringList out;
            QQuickItem *r = findItem(app.window, QString("listRow_%1").arg(row));
            if (!r)
                return out;
            for (QQuickItem *c : r->childItems())
                if (c->objectName() == QLatin1String("fieldCell"))
                    out << c->property("field").value<OcrImgItemField>().text;
            return out;
        };
        QTRY_VERIFY2(rowFields(1).join(' ').startsWith("Factura number 4711"),
                     qPrintable(rowFields(1).join(" | ")));
        QTRY_VERIFY(!rowFields(2).isEmpty());
        QCOMPARE(rowFields(2).first(), QStringLiteral("Quarterly report"));
        QQuickItem *row = findItem(app.window, "listRow_2");
        QQuickItem *rows = row->parentItem() ? row->parentItem()->parentItem() : nullptr;
        QVERIFY(rows);
        for (int i = 0; i < 20 && !rows->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(rows->hasActiveFocus(), "Tab reaches the list-mode rows");
        QTest::keyClick(app.window, Qt::Key_Return); // the current page's field editor
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(app.window, "field_0")) != nullptr);
        QVERIFY(settled(field));
        QQuickItem *fieldEditor = field->property("editor").value<QQuickItem *>();
        click(fieldEditor);
        QTRY_VERIFY(fieldEditor->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_A, Qt::ControlModifier);
        typeText(app.window, "Quarterly summary");
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *ok = findTyped(app.window, "SimpleButton", "OK");
        QVERIFY(ok);
        click(ok);
        QTRY_VERIFY(!findItem(app.window, "field_0"));
        // Right after OK: the row shows the corrected field.
        QCOMPARE(rowFields(2).value(0), QStringLiteral("Quarterly summary"));
        QCOMPARE(storedTexts(m_projectFile).value(2).left(17), QStringLiteral("Quarterly summary"));

        // Exported from list mode: the workbook has both corrections.
        auto exportThroughDialog = [&](const QString &out, const QString &type) {
            QVERIFY(QDir().mkpath(out));
            click(findItem(app.window, "exportButton"));
            QVERIFY(fileDialog(app));
            QVERIFY(enterPath(app, out));
            QTRY_VERIFY(!findItem(app.window, "filePickerList"));
            QQuickItem *save = nullptr;
            QTRY_VERIFY((save = findItem(app.window, "okButton")) != nullptr);
            if (!type.isEmpty()) {
                QQuickItem *box = findTyped(app.window, "MyComboBox");
                QVERIFY(box);
                QVERIFY(settled(box));
                // A click opens its list, Escape closes it with the keyboard in the box; Down
                // goes to the next type.
                click(box);
                QTRY_VERIFY(box->hasActiveFocus());
                QTest::keyClick(app.window, Qt::Key_Escape);
                for (int i = 0; i < 10 && box->property("currentText").toString() != type; ++i)
                    QTest::keyClick(app.window, Qt::Key_Down);
                QTRY_COMPARE(box->property("currentText").toString(), type);
            }
            QVERIFY(settled(save));
            click(save);
            QQuickItem *view = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((view = findItem(app.window, "messageOkButton")) != nullptr,
                                     30000);
            QQuickItem *cancel = findItem(app.window, "messageCancelButton");
            if (cancel)
                click(cancel);
            else
                QTest::keyClick(app.window, Qt::Key_Escape);
            QTRY_VERIFY(!findTyped(app.window, "MessageBox"));
        };
        const QString listOut = m_tmp.filePath("one_truth_list");
        exportThroughDialog(listOut, QString());
        const QStringList books = QDir(listOut).entryList({"*.xlsx"}, QDir::Files);
        QCOMPARE(books.size(), 1);
        const QByteArray book = python("read_xlsx.py", QDir(listOut).filePath(books[0]));
        QVERIFY2(book.contains("Factura number 4711") && book.contains("Quarterly summary") &&
                     !book.contains("Quarterly report") && !book.contains("Invoice number"),
                 book.constData());

        // Files mode shows the field's correction; the Word document has both.
        click(findItem(app.window, "filesModeButton"));
        click(findItem(app.window, "page_2"));
        QTRY_VERIFY((editor = findItem(app.window, "filesEditor")) != nullptr);
        QTRY_VERIFY2(plain(editor->property("text").toString()).startsWith("Quarterly summary"),
                     qPrintable(plain(editor->property("text").toString())));
        const QString filesOut = m_tmp.filePath("one_truth_files");
        exportThroughDialog(filesOut, QStringLiteral("Doc Files(*.docx)"));
        const QStringList folders = QDir(filesOut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QDir docs(QDir(filesOut).filePath(folders[0]));
        const QString invoice = docText(docs.filePath("b_invoice.png.docx"));
        const QString report = docText(docs.filePath("c_report.png.docx"));
        QVERIFY2(invoice.startsWith("Factura number 4711"), qPrintable(invoice));
        QVERIFY2(report.startsWith("Quarterly summary"), qPrintable(report));
        QVERIFY(!report.contains("Quarterly report"));
    }

    // Keyboard alone: Tab to the start page and press Return; type the folder into the dialog,
    // Tab into its list, Down, Ctrl+A, Tab to Open, Space; Return on Convert Settings starts. Then
    // one more file through "+ Add File", again by keyboard, typing the file's path. List mode,
    // keyboard alone: Tab to the rows, Return opens the field editor of the current page, Add, type
    // the new field, Escape closes the editor; the row shows the new field at once, and the store
    // has it.
    void listModeFieldAddedShowsAtOnce()
    {
        QVERIFY2(!m_projectFile.isEmpty(), "addFilesByDialogWithMouse made the project");
        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_projectFile), QString());
        activate(app.window);
        QQuickItem *list = findItem(app.window, "pageList");
        QVERIFY(list);
        list->setProperty("currentIndex", 0);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(app.window, "listRow_0")) != nullptr);
        auto cells = [&] {
            int n = 0;
            for (QQuickItem *c : row->childItems())
                n += c->objectName() == QLatin1String("fieldCell") ? 1 : 0;
            return n;
        };
        const int before = cells();
        QVERIFY(before > 0);
        // Tab until the rows have the keyboard.
        QQuickItem *rows = row->parentItem() ? row->parentItem()->parentItem() : nullptr;
        QVERIFY(rows);
        for (int i = 0; i < 20 && !rows->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(rows->hasActiveFocus(), "Tab reaches the list-mode rows");
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *add = nullptr;
        QTRY_VERIFY((add = findTyped(app.window, "SimpleButton", "Add")) != nullptr);
        for (int i = 0; i < 20 && !add->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY(add->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Space);
        // The new, empty field has the keyboard: typing goes into it. Return ends the field (it
        // is one line) and stores it; the keyboard stays there.
        QQuickItem *newField = nullptr;
        QTRY_VERIFY((newField = findItem(app.window, QString("field_%1").arg(before))) != nullptr);
        QQuickItem *editor = newField->property("editor").value<QQuickItem *>();
        QTRY_VERIFY(editor->hasActiveFocus());
        typeText(app.window, "Total 42");
        QTest::keyClick(app.window, Qt::Key_Return);
        QCOMPARE(editor->property("text").toString(), QStringLiteral("Total 42"));
        QVERIFY(editor->hasActiveFocus());
        {
            OcrImgModel reader;
            QCOMPARE(reader.loadProject(m_projectFile), QString());
            QCOMPARE(reader.item(0)->fields().value(before).text, QStringLiteral("Total 42"));
        }
        keepShot(app.window, "list_mode_field_editor");
        // The keypad's Enter too, after a second field.
        QTest::keyClick(app.window, Qt::Key_Tab);
        for (int i = 0; i < 20 && !add->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *second = nullptr;
        QTRY_VERIFY((second = findItem(app.window, QString("field_%1").arg(before + 1))) !=
                    nullptr);
        QQuickItem *secondEditor = second->property("editor").value<QQuickItem *>();
        QTRY_VERIFY(secondEditor->hasActiveFocus());
        typeText(app.window, "VAT 7");
        QTest::keyClick(app.window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(secondEditor->property("text").toString(), QStringLiteral("VAT 7"));
        QTest::keyClick(app.window, Qt::Key_Escape);
        QTRY_COMPARE(cells(), before + 2);
        OcrImgModel reader;
        QCOMPARE(reader.loadProject(m_projectFile), QString());
        QCOMPARE(reader.getFieldsCount(0), before + 2);
        QCOMPARE(reader.item(0)->fields().at(before).text, QStringLiteral("Total 42"));
        QCOMPARE(reader.item(0)->fields().at(before + 1).text, QStringLiteral("VAT 7"));
    }

    // (Runs after the edit table: the project store is one per process, and the pages added
    // here go into the project that is open.)
    void addFilesByDialogWithKeyboard()
    {
        AppWindow app;
        QVERIFY(app.load());
        activate(app.window);
        QQuickItem *start = findItem(app.window, "addFilesArea");
        QVERIFY(start);
        for (int i = 0; i < 12 && !start->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY(start->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *list = fileDialog(app);
        QVERIFY(list);
        // Shift+Tab from the list to the path field; the folder typed and Return.
        QQuickItem *path = findItem(app.window, "filePickerPath");
        QVERIFY(path);
        for (int i = 0; i < 6 && !path->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Backtab);
        QVERIFY2(path->hasActiveFocus(), "Shift+Tab reaches the path field");
        QVERIFY(retypePath(app.window, path, m_scans));
        QTest::keyClick(app.window, Qt::Key_Return);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(list->hasActiveFocus(), "Tab reaches the file list");
        // Down, then Shift+Down twice: the three files.
        QTest::keyClick(app.window, Qt::Key_Down);
        QTest::keyClick(app.window, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(app.window, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(list->property("selectedCount").toInt(), 3);
        keepShot(app.window, "file_dialog_keyboard");
        // Tab on to the dialog's Open button and press it with Space.
        QQuickItem *open = findItem(app.window, "filePickerOpen");
        QVERIFY(open);
        for (int i = 0; i < 8 && !open->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(open->hasActiveFocus(), "Tab reaches Open");
        QTest::keyClick(app.window, Qt::Key_Space);
        QTRY_VERIFY(!findItem(app.window, "filePickerList"));
        QTRY_VERIFY(findItem(app.window, "okButton") &&
                    findItem(app.window, "okButton")->hasActiveFocus());
        QVERIFY(settingsReachable(app));
        QTest::keyClick(app.window, Qt::Key_Return); // Start
        waitRecognised(app, 3);

        // A further file while the batch is open: "+ Add File", the file's path typed.
        const QString extra = m_tmp.filePath("extra_note.png");
        QVERIFY(pagegen::drawText({"Extra note"}, 16, 300, 1200, 400).image.save(extra));
        QQuickItem *add = findItem(app.window, "addFileButton");
        QVERIFY(add);
        activate(app.window);
        for (int i = 0; i < 20 && !add->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY(add->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QVERIFY(fileDialog(app));
        QVERIFY(enterPath(app, extra));
        QTRY_VERIFY(!findItem(app.window, "filePickerList"));
        QTRY_VERIFY(findItem(app.window, "okButton") &&
                    findItem(app.window, "okButton")->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        waitRecognised(app, 4);
        QCOMPARE(app.model.item(3)->src(), urlOf(extra));
        QCOMPARE(app.model.item(0)->src(), m_scanUrls.first()); // the batch stays
    }

    // TIFF pages have pictures: a one-page TIFF and a two-page TIFF dropped on the start page
    // (".tif" accepted like ".tiff") show in the page list and in files mode.
    void tiffPagesPictured()
    {
        const QString folder = m_tmp.filePath("tiffs");
        QVERIFY(QDir().mkpath(folder));
        const QString single = folder + "/fax.tif";
        QVERIFY(pagegen::drawText({"Fax cover sheet", "Please call back"}, 14, 300, 1600, 700)
                    .image.save(single, "TIFF"));
        QCOMPARE(QImageReader(single).format(), QByteArray("tiff"));
        const QString multi = folder + "/letters.TIFF";
        std::vector<cv::Mat> pages;
        for (const QString &text :
             {QStringLiteral("First letter page"), QStringLiteral("Second letter page")}) {
            const QImage img = pagegen::drawText({text}, 14, 300, 1600, 600)
                                   .image.convertToFormat(QImage::Format_Grayscale8);
            pages.push_back(cv::Mat(img.height(), img.width(), CV_8UC1,
                                    const_cast<uchar *>(img.constBits()),
                                    size_t(img.bytesPerLine()))
                                .clone());
        }
        QVERIFY(cv::imwritemulti(multi.toStdString(), pages));

        AppWindow app;
        QVERIFY(app.load());
        QQuickItem *start = findItem(app.window, "addFilesArea");
        QVERIFY(start);
        dropUrls(app.window, start, {QUrl::fromLocalFile(single), QUrl::fromLocalFile(multi)});
        QQuickItem *ok = nullptr;
        QTRY_VERIFY((ok = findItem(app.window, "okButton")) != nullptr);
        QVERIFY(settled(ok));
        click(ok);
        waitRecognised(app, 3);
        QCOMPARE(app.model.item(0)->src(), urlOf(single)); // one page: the file itself
        // Every thumbnail is decoded and shows its page.
        for (int row = 0; row < 3; ++row) {
            QQuickItem *page = nullptr;
            QTRY_VERIFY((page = findItem(app.window, QString("page_%1").arg(row))) != nullptr);
            QQuickItem *thumb = nullptr;
            for (QQuickItem *c : page->findChildren<QQuickItem *>())
                if (c->objectName() == QLatin1String("thumbnail"))
                    thumb = c;
            QVERIFY(thumb);
            QTRY_COMPARE_WITH_TIMEOUT(thumb->property("status").toInt(), 1 /* Image.Ready */,
                                      10000);
            QVERIFY2(thumb->property("implicitWidth").toReal() > 0,
                     qPrintable(thumb->property("source").toString()));
        }
        // Files mode shows the one-page TIFF as it is, and a page of the other.
        for (int row : {0, 2}) {
            QQuickItem *editor = openInFilesMode(app, row);
            QVERIFY(editor);
            QQuickItem *image = nullptr;
            QTRY_VERIFY((image = findItem(app.window, "pageImage")) != nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, 10000);
            QVERIFY(image->property("implicitWidth").toReal() > 0);
            if (row == 0)
                keepShot(app.window, "tiff_page");
        }
        QVERIFY(plain(app.model.item(0)->htmlResult()).contains("Fax cover"));
        QVERIFY(plain(app.model.item(2)->htmlResult()).contains("Second letter"));
    }

    // Language Settings: the name typed into the search field and Return search; the dialog
    // stays open. Installing a language that cannot be downloaded (no network here) says why
    // after one "Error: ".
    void languageSearchByKeys()
    {
        AppWindow app;
        QVERIFY(app.load());
        activate(app.window);
        QVERIFY(QMetaObject::invokeMethod(
            app.window, "addImages", Q_ARG(QVariant, QVariant(QStringList{m_scanUrls.first()}))));
        QQuickItem *set = nullptr;
        QTRY_VERIFY((set = findTyped(app.window, "SimpleButton", "Set")) != nullptr);
        QVERIFY(settled(set));
        click(set);
        QQuickItem *search = nullptr;
        QTRY_VERIFY((search = findItem(app.window, "langSearchField")) != nullptr);
        QVERIFY(settled(search));
        click(search);
        QTRY_VERIFY(search->hasActiveFocus());
        typeText(app.window, "french");
        QTest::keyClick(app.window, Qt::Key_Return);
        QQuickItem *install = nullptr;
        QTRY_VERIFY((install = findItem(app.window, "install_fra")) != nullptr);
        QVERIFY2(findItem(app.window, "langSearchField"),
                 "Return in the search field left Language Settings open");
        QVERIFY(search->hasActiveFocus());
        QVERIFY(!findItem(app.window, "install_afr")); // the list holds what was searched for
        keepShot(app.window, "language_search");
        click(install);
        QQuickItem *error = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((error = findItem(app.window, "error_fra")) != nullptr, 30000);
        const QString said = error->property("text").toString();
        QVERIFY2(said.startsWith("Error: ") &&
                     !said.contains("error: error", Qt::CaseInsensitive) && !said.contains("CURL"),
                 qPrintable(said));
        QTest::keyClick(app.window, Qt::Key_Escape); // Language Settings
        QTRY_VERIFY(!findItem(app.window, "langSearchField"));
        QTest::keyClick(app.window, Qt::Key_Escape); // Convert Settings
        QTRY_VERIFY(!findItem(app.window, "okButton"));
        QCOMPARE(app.model.total(), 0);
    }

    // Recent Projects loads another project while the first page is selected: both panes show
    // the new project's first page at once.
    void loadProjectOverSelectedPage()
    {
        QVERIFY2(!m_projectFile.isEmpty() && !m_columnsProject.isEmpty(),
                 "the dialog tests made two projects");
        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_columnsProject), QString());
        QQuickItem *editor = openInFilesMode(app, 0);
        QVERIFY(editor);
        QCOMPARE(findItem(app.window, "pageList")->property("currentIndex").toInt(), 0);
        click(findItem(app.window, "winButton_menu"));
        QQuickItem *recents = nullptr;
        QTRY_VERIFY((recents = findTyped(app.window, "MyMenuItem", "Recent Projects")) != nullptr);
        QVERIFY(settled(recents));
        click(recents);
        QQuickItem *load = nullptr;
        QTRY_VERIFY((load = findItem(app.window, "loadProject_" + m_projectFile)) != nullptr);
        keepShot(app.window, "recent_projects_open");
        QVERIFY(settled(load));
        click(load);
        QQuickItem *yes = nullptr;
        QTRY_VERIFY((yes = findItem(app.window, "yesButton")) != nullptr);
        QVERIFY(settled(yes));
        click(yes);
        QTRY_COMPARE(app.model.projectFileName(), m_projectFile);
        QCOMPARE(findItem(app.window, "pageList")->property("currentIndex").toInt(), 0);
        QTRY_VERIFY((editor = findItem(app.window, "filesEditor")) != nullptr);
        QTRY_VERIFY(plain(editor->property("text").toString()).contains("Budget meeting"));
        QQuickItem *image = nullptr;
        QTRY_VERIFY((image = findItem(app.window, "pageImage")) != nullptr);
        QCOMPARE(image->property("source").toUrl().toString(), m_scanUrls.first());
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, 10000);
        keepShot(app.window, "loaded_over_selected_page");
    }

    // The zoom label says the zoom: the wheel zooms out below 100 % and in above 200 %.
    void zoomLabelFollowsWheel()
    {
        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_projectFile), QString());
        QVERIFY(openInFilesMode(app, 0));
        QQuickItem *image = nullptr, *label = nullptr, *slider = nullptr;
        QTRY_VERIFY((image = findItem(app.window, "pageImage")) != nullptr);
        QVERIFY((label = findItem(app.window, "zoomLabel")) != nullptr);
        QVERIFY((slider = findItem(app.window, "zoomSlider")) != nullptr);
        QCOMPARE(label->property("text").toString(), QStringLiteral("100%"));
        wheel(app.window, image, -7); // 0.9^6 = 0.53, then once more below a half: 0.48
        QCOMPARE(label->property("text").toString(), QStringLiteral("48%"));
        QCOMPARE(qRound(slider->property("value").toReal()), 48);
        wheel(app.window, image, -1); // at or below a half: no further
        QCOMPARE(label->property("text").toString(), QStringLiteral("48%"));
        wheel(app.window, image, 12); // 0.478 / 0.9^12 = 1.69
        QCOMPARE(label->property("text").toString(), QStringLiteral("169%"));
        QCOMPARE(qRound(slider->property("value").toReal()), 169);
        // The slider by keyboard: one step up.
        slider->forceActiveFocus();
        QTest::keyClick(app.window, Qt::Key_Right);
        QCOMPARE(label->property("text").toString(), QStringLiteral("170%"));
        keepShot(app.window, "zoom_170");
    }

    // Stop while pages are queued and one is being recognised: nothing is being recognised
    // afterwards, the pages done keep their text, the others wait; Start (by keyboard) goes on
    // and every page is recognised.
    void stopAndStart()
    {
        const QString folder = m_tmp.filePath("batch");
        QVERIFY(QDir().mkpath(folder));
        QStringList urls;
        for (int i = 0; i < 6; ++i) {
            const QString f = folder + QString("/page_%1.png").arg(i);
            QVERIFY(pagegen::drawText(
                        {QString("Batch page number %1").arg(i + 1), "Lorem ipsum dolor sit amet"},
                        14, 300, 1600, 800)
                        .image.save(f));
            urls << urlOf(f);
        }
        AppWindow app;
        QVERIFY(app.load());
        app.model.pool()->setMaxThreadCount(1);
        activate(app.window);
        QVERIFY(
            QMetaObject::invokeMethod(app.window, "addImages", Q_ARG(QVariant, QVariant(urls))));
        QQuickItem *ok = nullptr;
        QTRY_VERIFY((ok = findItem(app.window, "okButton")) != nullptr);
        QVERIFY(settled(ok));
        click(ok);
        QQuickItem *stop = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((stop = findItem(app.window, "stopButton")) != nullptr, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(app.model.totalFinished() >= 1, 120000);
        // Tab to Stop and press Return.
        activate(app.window);
        for (int i = 0; i < 30 && !stop->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(stop->hasActiveFocus(), "Tab reaches Stop");
        QTest::keyClick(app.window, Qt::Key_Return);
        QCOMPARE(app.model.pendingRuns(), 0);
        app.model.pool()->waitForDone(); // the page being recognised ends at its next step
        QCoreApplication::processEvents();
        const int done = app.model.totalFinished();
        QVERIFY2(done >= 1 && done < 6, qPrintable(QString::number(done)));
        QCOMPARE(app.model.totalErr(), 0);
        QCOMPARE(app.model.totalWaiting(), 6 - done);
        for (int i = 0; i < 6; ++i) {
            OcrImgItem *item = app.model.item(i);
            QVERIFY(!item->isRunning());
            QCOMPARE(item->isWaiting(), !item->isSuc());
            if (item->isSuc())
                QVERIFY(plain(item->htmlResult()).contains(QString("page number %1").arg(i + 1)));
        }
        QVERIFY(!findItem(app.window, "stopButton"));
        QVERIFY(findItem(app.window, "exportButton")->isEnabled()); // what is done can be exported
        QVariant status;
        QVERIFY(
            QMetaObject::invokeMethod(app.window, "statusText", Q_RETURN_ARG(QVariant, status)));
        QVERIFY2(status.toString().contains(QString("Stopped: %1").arg(6 - done)),
                 qPrintable(status.toString()));
        QQuickItem *startButton = nullptr;
        QTRY_VERIFY((startButton = findItem(app.window, "startButton")) != nullptr);
        // List mode says the pages stopped are not converted yet; none is shown as failed.
        click(findItem(app.window, "listModeButton"));
        QTRY_VERIFY(findItem(app.window, "rowStopped"));
        QVERIFY(!findItem(app.window, "rowError"));
        keepShot(app.window, "stopped");
        // The store has the pages done with their text; the waiting ones are still to do.
        const QStringList stored = storedTexts(app.model.projectFileName());
        QCOMPARE(stored.size(), 6);
        // Start, by keyboard.
        for (int i = 0; i < 30 && !startButton->hasActiveFocus(); ++i)
            QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(startButton->hasActiveFocus(), "Tab reaches Start");
        QTest::keyClick(app.window, Qt::Key_Space);
        QCOMPARE(app.model.totalWaiting(), 0);
        QVERIFY(app.model.waitForRuns(240000));
        QCOMPARE(app.model.totalFinished(), 6);
        QCOMPARE(app.model.totalErr(), 0);
        for (int i = 0; i < 6; ++i)
            QVERIFY(plain(app.model.item(i)->htmlResult())
                        .contains(QString("page number %1").arg(i + 1)));
    }

    // A deleted page comes back with Ctrl+Z (not while the keyboard is in the text editor,
    // where Ctrl+Z undoes typing) or with Undo in the bar that says it was deleted; it takes
    // its place again, in the window and in the project.
    void undoPageDeletion()
    {
        AppWindow app;
        QVERIFY(app.load());
        QCOMPARE(app.model.loadProject(m_projectFile), QString());
        const QStringList before = storedTexts(m_projectFile);
        const int n = before.size();
        QVERIFY(n >= 3);
        QVERIFY(openInFilesMode(app, 1));
        const QString src1 = app.model.item(1)->src();

        // Delete page 2 with its delete button, answer Yes by keyboard.
        auto deleteRow = [&](int row) {
            QQuickItem *page = findItem(app.window, QString("page_%1").arg(row));
            QVERIFY(page);
            // The delete button of this page, shown while the mouse is over it.
            QQuickItem *del = nullptr;
            QTest::mouseMove(app.window, centreOf(page));
            QTRY_VERIFY([&] {
                del = nullptr;
                for (QQuickItem *c : page->findChildren<QQuickItem *>())
                    if (c->objectName() == QLatin1String("deleteButton") && c->isVisible())
                        del = c;
                return del != nullptr;
            }());
            click(del);
            // The question shows with No, the safe answer, holding the keyboard; Shift+Tab
            // goes to Yes and Space presses it.
            QQuickItem *yes = nullptr, *no = nullptr;
            QTRY_VERIFY((yes = findItem(app.window, "yesButton")) != nullptr &&
                        (no = findItem(app.window, "noButton")) != nullptr && no->hasActiveFocus());
            QTest::keyClick(app.window, Qt::Key_Backtab);
            QVERIFY(yes->hasActiveFocus());
            QTest::keyClick(app.window, Qt::Key_Space);
            QTRY_COMPARE(app.model.total(), n - 1);
        };
        deleteRow(1);
        QCOMPARE(storedTexts(m_projectFile).size(), n - 1);
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = findItem(app.window, "undoBar")) != nullptr);
        keepShot(app.window, "undo_bar");
        // Ctrl+Z in the page list.
        click(findItem(app.window, "page_0"));
        QTest::keyClick(app.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(app.model.total(), n);
        QCOMPARE(app.model.item(1)->src(), src1);
        QCOMPARE(storedTexts(m_projectFile), before);
        QCOMPARE(findItem(app.window, "pageList")->property("currentIndex").toInt(), 1);
        QVERIFY(!findItem(app.window, "undoBar"));

        // Again, with Undo in the bar.
        deleteRow(1);
        QQuickItem *undo = nullptr;
        QTRY_VERIFY((undo = findItem(app.window, "undoButton")) != nullptr);
        QVERIFY(settled(undo));
        click(undo);
        QTRY_COMPARE(app.model.total(), n);
        QCOMPARE(storedTexts(m_projectFile), before);

        // Ctrl+Z in the text editor undoes typing, not the deletion.
        deleteRow(1);
        QQuickItem *editor = openInFilesMode(app, 0);
        QVERIFY(editor);
        click(editor);
        QTest::keyClick(app.window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(app.model.total(), n - 1);
        click(findItem(app.window, "page_0"));
        QTest::keyClick(app.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(app.model.total(), n);
        QCOMPARE(storedTexts(m_projectFile), before);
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
                              {{"PAGE", urlOf(page)},
                               {"PDF", urlOf(pdf)},
                               {"BROKEN", urlOf(broken)},
                               {"LISTOUT", urlOf(listOut)},
                               {"FILESOUT", urlOf(filesOut)},
                               {"SHOTS", shots}}));
        const QStringList first = driverLines(run(hook1));
        // Pages sorted by file name, the PDF's pages in its own order; the picture that cannot
        // be read fails alone and is counted.
        expectLines(first,
                    {"shot start", "pages 4 errors 1",
                     "page 0: Budget meeting, Friday Revenue grew 12 percent",
                     "page 1: First page text", "page 2: Second page text", "page 3: failed .+",
                     "status Total: 4 / 4, Error: 1", "shot work_list", "shot export_dialog",
                     "export ok 4", "shot work_files", "shot failed_page", "export ok 4"});

        // List mode: one workbook, one row per page.
        const QStringList sheets = QDir(listOut).entryList({"*.xlsx"}, QDir::Files);
        QCOMPARE(sheets.size(), 1);
        const QByteArray sheetJson = python("read_xlsx.py", QDir(listOut).filePath(sheets[0]));
        QVERIFY2(sheetJson.contains("Budget") && sheetJson.contains("Second page"),
                 sheetJson.constData());

        // Files mode without merging: a folder with one document per source, named after it,
        // the PDF's pages kept together.
        const QStringList folders = QDir(filesOut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QDir docDir(QDir(filesOut).filePath(folders[0]));
        const QStringList docs = docDir.entryList({"*.docx"}, QDir::Files, QDir::Name);
        QVERIFY2(docs.contains("memo.png.docx") && docs.contains("report.pdf.docx"),
                 qPrintable(docs.join(", ")));
        QCOMPARE(docText(docDir.filePath("memo.png.docx")).simplified(),
                 QStringLiteral("Budget meeting, Friday Revenue grew 12 percent"));
        QCOMPARE(docText(docDir.filePath("report.pdf.docx")).simplified(),
                 QStringLiteral("First page text Second page text"));

        // The batch was kept: a second start loads it back through Recent Projects.
        const QString hook2 = m_tmp.filePath("second.qml");
        QVERIFY(writeTemplate(hook2, QString(kDriverBase).replace("@STEPS@", kSecondRun),
                              {{"SHOTS", shots}}));
        const QStringList second = driverLines(run(hook2));
        expectLines(second,
                    {"shot recent_projects", "recents 1", "load pages 4 errors 1",
                     "page 0: Budget meeting, Friday Revenue grew 12 percent",
                     "page 1: First page text", "page 2: Second page text", "page 3: failed"});

        // Every screenshot was written and shows something (not one flat colour).
        for (const char *name : {"start", "work_list", "export_dialog", "work_files", "failed_page",
                                 "recent_projects"}) {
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
