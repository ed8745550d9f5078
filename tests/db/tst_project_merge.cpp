// Merging projects: the pieces of an archive become one project, pages in the order given,
// everything stored with a page kept, each page once, the sources untouched.

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "db/project_merge.h"
#include "document/page_text.h"
#include "platform/file_lock.h"
#include "tests/common/docgen.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

namespace {

// Has no slash at its end, so callers put "/" before a file name and snapshot() can cut it off as
// a plain prefix.
QString root()
{
    return projectsRootDir().absolutePath();
}

QString url(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// A recognised page whose text is `text`, with its options.
OcrStoredPage storedPage(const QString &src, const QString &orgSrc, const QString &text)
{
    // Filled with options as well as addresses, so that a page compared after a merge carries more
    // than its source and state. Callers that want a failed page change the state and drop the
    // document themselves.
    OcrStoredPage p;
    doc::PageRecord &r = p.record;
    r.src = src;
    r.orgSrc = orgSrc;
    r.state = doc::PageState::Done;
    r.options.mainlang = "deu";
    r.options.otherlangs = QStringList{"eng"};
    r.options.flatten = true;
    p.document = docgen::document({text});
    return p;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // QFile does not create missing folders, so the parent path is made first. A short write
    // counts as failure; the file is closed when f goes out of scope.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Makes the named project `name` of the pages; settings with `mainlang`.
bool makeProject(const QString &name, const QList<OcrStoredPage> &pages,
                 const QString &mainlang = "deu")
{
    // The store lives only within this call, so the tests do not hold a source open through it
    // while they merge.
    OcrProjectDb db;
    if (!db.createNamed(name + ".lxi2tpro"))
        return false;
    // The creation time is fixed and long past, which lets a test tell a time copied from a source
    // from one set by the merge. The field value 5 is looked for again in the merged settings.
    OcrModelSettings s;
    s.options.mainlang = mainlang;
    s.fieldCspan = 5;
    s.createTime = QDateTime::fromSecsSinceEpoch(1700000000);
    return db.saveSettings(s) && db.appendPages(pages);
}

// A page rendered from a PDF, kept in the pages folder of project `name`.
OcrStoredPage renderedPage(const QString &name, const QString &pdf, int number, const QString &text)
{
    // For part-a, /scans/report.pdf and page 1 this gives
    // part-a.lxi2tpro.pages/0f3a-XyZ12/report.pdf-page1.png. The subfolder is the same for each
    // project, so pictures of two sources differ only in the project part of the path.
    const QString picture = QString("%1/%2.lxi2tpro.pages/0f3a-XyZ12/%3-page%4.png")
                                .arg(root(), name, QFileInfo(pdf).fileName())
                                .arg(number);
    writeFile(picture, "picture of " + text.toUtf8());
    // The picture is the page's source and the PDF its origin. No field set here holds the page
    // number; it stands only in the two file names, yet the merge notes are expected to name it.
    OcrStoredPage p = storedPage(url(picture), url(pdf), text);
    const QString upright =
        QString("%1/%2.lxi2tpro.pages/upright-%3.jpg").arg(root(), name).arg(number);
    writeFile(upright, "upright " + text.toUtf8());
    p.record.viewSrc = url(upright);
    return p;
}

// Opened for reading so that looking at a project does not change its file. A project that cannot
// be opened or read gives empty data, which then fails the caller's comparison instead of stopping
// the test here.
OcrProjectData readProject(const QString &fn)
{
    OcrProjectDb db;
    if (!db.openForReading(root() + "/" + fn))
        return OcrProjectData();
    return db.readData().valueOr(OcrProjectData());
}

// Every file under the projects folder but those of `except`, with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString &except)
{
    // Keys are paths below the projects folder, sorted by the map, so two snapshots compare equal
    // whatever order the folder is walked in. A file that was added, removed or changed makes them
    // differ.
    QMap<QString, QByteArray> files;
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The first test skips the excepted project's file and its side files, the second what
        // lies inside its pages folder. Since the first is a bare prefix, "m" would also skip a
        // source called "main"; sources need names that do not begin with the excepted one.
        if (QFileInfo(path).fileName().startsWith(except) || path.contains("/" + except + "."))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path.mid(root().size()),
                     QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

QStringList texts(const OcrProjectData &data)
{
    // A page without a document still adds an entry, so positions in this list match positions in
    // the project.
    QStringList out;
    for (const OcrStoredPage &p : data.pages)
        out << (p.document ? doc::plainText(*p.document) : QString("(no text)"));
    return out;
}

} // namespace

// The sources are real project files on disk. Successful merges are read back through a separate
// store, so the checks see what was written and not what the merge held in memory.
class TestProjectMerge : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The folder has to be emptied because
    // createNamed refuses a name that exists, and the rows use p1, p2 and m again and again.
    void init()
    {
        qunsetenv("LEXIRO_PROJECT_KEY");
        QDir(root()).removeRecursively();
    }

    // Pages in the order the sources are given, each with all it had; the pictures kept with a
    // source are in the new project's own folder; the sources are the same to the byte.
    void pagesInOrderEverythingKept()
    {
        QVERIFY(
            makeProject("part-a", {storedPage("file:///scans/a1.png", "file:///scans/a1.png", "a1"),
                                   storedPage("file:///scans/a2.png", "file:///scans/a2.png", "a2"),
                                   renderedPage("part-a", "/scans/report.pdf", 1, "report p1")}));
        // A failed page has an error and no document; both facts must survive the merge.
        OcrStoredPage failed = storedPage("file:///scans/b2.png", "file:///scans/b2.png", "b2");
        failed.record.state = doc::PageState::Failed;
        failed.record.error = platform::Error::of(platform::ErrorCode::FileGone,
                                                  "tesseract_transimg failed.image file not found");
        failed.document = nullptr;
        QVERIFY(makeProject(
            "part-b", {storedPage("file:///scans/b1.png", "file:///scans/b1.png", "b1"), failed},
            "fra"));
        // Taken after the sources are complete and without the target, so a difference later can
        // only come from a change to the sources or a stray file.
        const QMap<QString, QByteArray> before = snapshot("whole");

        // part-b is given first, against the order of names and of creation. Its two pages
        // therefore lead the three of part-a, five in all, and its settings are the ones taken
        // over.
        const platform::Result<ProjectMerge> done = mergeProjects(
            "whole.lxi2tpro", {root() + "/part-b.lxi2tpro", root() + "/part-a.lxi2tpro"});
        QVERIFY2(done, done ? "" : done.error().text.c_str());
        const ProjectMerge &r = done.value();
        QCOMPARE(r.pages, 5);
        QCOMPARE(r.duplicates, 0);
        QCOMPARE(snapshot("whole"), before);

        const OcrProjectData merged = readProject("whole.lxi2tpro");
        QCOMPARE(texts(merged), QStringList({"b1", "(no text)", "a1", "a2", "report p1"}));
        // The first source's settings, with the time the merged project was made.
        QVERIFY(merged.hasSettings);
        // part-b was made with "fra" and part-a with "deu", so this value shows which source
        // supplied the settings, and the note below must name the other one.
        QCOMPARE(merged.settings.options.mainlang, QString("fra"));
        QCOMPARE(merged.settings.fieldCspan, 5);
        // A creation time copied from a source would lie years back, far beyond the 3600 seconds
        // allowed.
        QVERIFY(merged.settings.createTime.secsTo(QDateTime::currentDateTime()) < 3600);
        QVERIFY2(r.notes.join('\n').contains("part-a.lxi2tpro was converted with other settings"),
                 qPrintable(r.notes.join('\n')));

        const OcrStoredPage &b2 = merged.pages.at(1);
        QCOMPARE(b2.record.state, doc::PageState::Failed);
        QCOMPARE(b2.record.error, failed.record.error);
        QVERIFY(!b2.document);
        const OcrStoredPage &a1 = merged.pages.at(2);
        // Built anew instead of taken from the source project, so the comparison does not depend
        // on what the store gave back earlier.
        const OcrStoredPage expected =
            storedPage("file:///scans/a1.png", "file:///scans/a1.png", "a1");
        QCOMPARE(a1.record, expected.record);
        QCOMPARE(*a1.document, *expected.document);

        const doc::PageRecord &rendered = merged.pages.at(4).record;
        const QString pages = OcrProjectDb::pagesFolderOf("whole.lxi2tpro");
        // The source's name becomes a folder between the new pages folder and the old relative
        // path. Pictures with the same relative path in two sources thus get different places.
        QCOMPARE(rendered.src, url(pages + "/part-a/0f3a-XyZ12/report.pdf-page1.png"));
        // The PDF lies outside the source's pages folder, so its address stays as it was while the
        // two pictures get new ones.
        QCOMPARE(rendered.orgSrc, url("/scans/report.pdf"));
        QCOMPARE(rendered.viewSrc, url(pages + "/part-a/upright-1.jpg"));
        QFile picture(QUrl(rendered.src).toLocalFile());
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.readAll(), QByteArray("picture of report p1"));

        // Not tied to its sources: removing them leaves the merged project whole.
        QVERIFY(OcrProjectDb::removeProject("part-a.lxi2tpro"));
        QVERIFY(QFileInfo::exists(QUrl(rendered.src).toLocalFile()));
        QVERIFY(QFileInfo::exists(QUrl(rendered.viewSrc).toLocalFile()));
        // Merged projects are named: the ten-recent rule keeps them.
        QVERIFY(!OcrProjectDb::isAutomaticName("whole.lxi2tpro"));
    }

    // A page found in two sources is taken once, at its first place; from the first source,
    // unless it failed there and was recognised in the later one.
    void pageInTwoSources_data()
    {
        // The value of taken is also the text of the expected page: the copy in p1 reads "first",
        // the one in p2 "later".
        QTest::addColumn<bool>("firstFailed");
        QTest::addColumn<bool>("renderedTwice"); // the same PDF page rendered by two workers
        QTest::addColumn<QString>("taken");
        QTest::addRow("same_picture_first_kept") << false << false << "first";
        QTest::addRow("failed_first_recognised_later") << true << false << "later";
        QTest::addRow("same_pdf_page_rendered_twice") << false << true << "first";
        QTest::addRow("same_pdf_page_failed_first") << true << true << "later";
    }

    void pageInTwoSources()
    {
        QFETCH(bool, firstFailed);
        QFETCH(bool, renderedTwice);
        QFETCH(QString, taken);
        // Rendered copies lie in the folders of their own projects, so their sources differ and
        // only the PDF with the page number shows that they are one page. The plain pictures have
        // the same address in both projects.
        OcrStoredPage one = renderedTwice
                                ? renderedPage("p1", "/docs/deed.pdf", 2, "first")
                                : storedPage("file:///s/deed.png", "file:///s/deed.png", "first");
        OcrStoredPage two = renderedTwice
                                ? renderedPage("p2", "/docs/deed.pdf", 2, "later")
                                : storedPage("file:///s/deed.png", "file:///s/deed.png", "later");
        if (firstFailed) {
            one.record.state = doc::PageState::Failed;
            one.record.error =
                platform::Error::of(platform::ErrorCode::RecognitionFailed, "the engine stopped");
            one.document = nullptr;
        }
        // The shared page stands last in p1 and first in p2, with one page of its own in each.
        // Four pages with one duplicate leave three, and the shared one must come second even when
        // its content is taken from p2.
        QVERIFY(makeProject("p1", {storedPage("file:///s/x.png", "file:///s/x.png", "x"), one}));
        QVERIFY(makeProject("p2", {two, storedPage("file:///s/y.png", "file:///s/y.png", "y")}));

        const platform::Result<ProjectMerge> done =
            mergeProjects("m.lxi2tpro", {root() + "/p1.lxi2tpro", root() + "/p2.lxi2tpro"});
        QVERIFY2(done, done ? "" : done.error().text.c_str());
        const ProjectMerge &r = done.value();
        QCOMPARE(r.pages, 3);
        QCOMPARE(r.duplicates, 1);
        QCOMPARE(texts(readProject("m.lxi2tpro")), QStringList({"x", taken, "y"}));
        // For a rendered page the note names the PDF and page, not the picture, whose path would
        // differ between the two projects.
        const QString name = renderedTwice ? "/docs/deed.pdf, page 2" : "/s/deed.png";
        const QString from = taken == "first" ? "p1.lxi2tpro" : "p2.lxi2tpro";
        QVERIFY2(
            r.notes.filter(name + " is in p1.lxi2tpro and p2.lxi2tpro; taken once, from " + from)
                    .size() == 1,
            qPrintable(r.notes.join('\n')));
    }

    // What cannot be merged is refused with the reason, and leaves nothing behind.
    void refused_data()
    {
        // The reason is a fragment to be found in the error text; busy tells whether the error
        // code must be ProjectBusy.
        QTest::addColumn<QString>("into");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("busy");
        QTest::addRow("into_exists")
            << "p1" << QStringList{"p2"} << "A project named p1.lxi2tpro exists already" << false;
        // Thirty-two lower-case hex digits have the form of an automatic name. A project so named
        // would fall under the rule that keeps ten projects, so it is refused as a target.
        QTest::addRow("into_automatic_name")
            << "0123456789abcdef0123456789abcdef" << QStringList{"p1"}
            << "kind of name the program gives" << false;
        QTest::addRow("source_twice")
            << "m" << QStringList{"p1", "p2", "p1"} << "is named twice" << false;
        QTest::addRow("source_missing")
            << "m" << QStringList{"p1", "gone"} << "There is no project file" << false;
        QTest::addRow("source_open_elsewhere")
            << "m" << QStringList{"p1", "open"} << "open.lxi2tpro is open elsewhere" << true;
        QTest::addRow("source_damaged")
            << "m" << QStringList{"p1", "damaged"} << "cannot be read" << false;
        QTest::addRow("no_sources")
            << "m" << QStringList{} << "Name the projects to merge" << false;
    }

    void refused()
    {
        QFETCH(QString, into);
        QFETCH(QStringList, sources);
        QFETCH(QString, reason);
        QFETCH(bool, busy);
        QVERIFY(makeProject("p1", {storedPage("file:///s/1.png", "file:///s/1.png", "1")}));
        QVERIFY(makeProject("p2", {storedPage("file:///s/2.png", "file:///s/2.png", "2")}));
        // Has the right suffix but no database inside, so it is found and then fails to be read,
        // unlike "gone", which does not exist.
        QVERIFY(writeFile(root() + "/damaged.lxi2tpro", QByteArray(8192, 'x')));
        {
            // The block ends the store before the lock is taken below. A held lock keeps out a
            // second lock object of the same process too, so tryLock would otherwise give Busy.
            OcrProjectDb open;
            QVERIFY(open.createNamed("open.lxi2tpro"));
        }
        // Open in another process.
        platform::FileLock other(OcrProjectDb::lockPathOf(root() + "/open.lxi2tpro"));
        QCOMPARE(other.tryLock(), platform::FileLock::Result::Locked);
        // Taken after the lock, so a file the lock has made counts in both snapshots.
        const QMap<QString, QByteArray> before = snapshot("m");

        QStringList paths;
        for (const QString &s : sources)
            paths << root() + "/" + s + ".lxi2tpro";
        const platform::Result<ProjectMerge> r = mergeProjects(into + ".lxi2tpro", paths);
        QVERIFY(!r);
        const QString said = QString::fromStdString(r.error().text);
        QVERIFY2(said.contains(reason), qPrintable(said));
        // Compares two truth values, so the code must be ProjectBusy in the row that expects it
        // and something else in the other rows.
        QCOMPARE(r.error().code == platform::ErrorCode::ProjectBusy, busy);
        QCOMPARE(snapshot("m"), before);
        // snapshot("m") passes over names beginning with m, so a half-made target has to be looked
        // for by name. Where the target is p1, the snapshot itself shows that it was left alone.
        QVERIFY(!QFileInfo::exists(root() + "/m.lxi2tpro"));
        QVERIFY(!QFileInfo::exists(root() + "/m.lxi2tpro.pages"));
    }

    // A stored path that climbs out of a source's pages folder (a project file from elsewhere
    // may hold anything) is not followed: nothing outside is copied, the text is kept as it is.
    void climbingPathIsNotFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath("secret.png"), "not for the project"));
        // The text begins with p1's own pages folder, so a check of the prefix alone would take
        // the file for a kept picture. The steps up are more than a usual folder depth needs; at
        // the file system root further ones stay there.
        const QString climbing = url(root() + "/p1.lxi2tpro.pages/../../../../../../../.." +
                                     outside.filePath("secret.png"));
        OcrStoredPage p = storedPage(climbing, url("/docs/x.pdf"), "climb");
        QVERIFY(makeProject("p1", {p}));
        // Such a path is no reason to refuse the source: the merge succeeds and the page comes
        // over with its address unchanged.
        const platform::Result<ProjectMerge> r =
            mergeProjects("m.lxi2tpro", {root() + "/p1.lxi2tpro"});
        QVERIFY(r.ok());
        QCOMPARE(readProject("m.lxi2tpro").pages.value(0).record.src, climbing);
        // With no picture to copy, not even an empty pages folder is made.
        QVERIFY(!QFileInfo::exists(OcrProjectDb::pagesFolderOf("m.lxi2tpro")));
    }
};

// Runs without a graphical application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProjectMerge)
#include "tst_project_merge.moc"
