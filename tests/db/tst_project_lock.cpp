// The lock that keeps a project open in one place at a time (platform::FileLock), alone and as
// the project store uses it; and named projects, which the ten-recent rule leaves alone.

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "platform/file_lock.h"

#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QString root()
{
    return projectsRootDir().absolutePath();
}

// What a lock attempt at `path` gives in a child process: 0 locked, 1 busy, 2 failed.
int tryInChild(const QString &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::FileLock lock(path);
        const platform::FileLock::Result r = lock.tryLock();
        ::_exit(r == platform::FileLock::Result::Locked ? 0
                : r == platform::FileLock::Result::Busy ? 1
                                                        : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OcrStoredPage page(const QString &src)
{
    OcrStoredPage p;
    p.record.src = src;
    p.record.orgSrc = src;
    p.record.state = doc::PageState::Done;
    p.document = std::make_shared<const doc::PageDocument>();
    return p;
}

QString said(const platform::Result<void> &r)
{
    return r ? QString() : QString::fromStdString(r.error().text);
}

} // namespace

class TestProjectLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void init()
    {
        qunsetenv("LEXIRO_PROJECT_KEY");
        QDir(root()).removeRecursively();
    }

    // A held lock excludes a second object of the same process and other processes; released,
    // it is free for both, and its file is gone.
    void heldLockExcludesOthers()
    {
        const QString path = m_tmp.filePath("a.lock");
        platform::FileLock first(path);
        QCOMPARE(first.tryLock(), platform::FileLock::Result::Locked);
        QVERIFY(first.isLocked());
        QVERIFY(platform::FileLock::isHeld(path));

        platform::FileLock second(path);
        QCOMPARE(second.tryLock(), platform::FileLock::Result::Busy);
        QVERIFY2(second.holder() ==
                     QString("process %1 on %2").arg(::getpid()).arg(QSysInfo::machineHostName()),
                 qPrintable(second.holder()));
        QCOMPARE(tryInChild(path), 1);

        first.unlock();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!platform::FileLock::isHeld(path));
        QCOMPARE(tryInChild(path), 0);
        QCOMPARE(second.tryLock(), platform::FileLock::Result::Locked);
    }

    // A lock file left by a process that was killed holds nothing: the next one takes it.
    void leftLockFileIsTakenOver()
    {
        const QString path = m_tmp.filePath("left.lock");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("process 1 on gone\n");
        }
        QVERIFY(!platform::FileLock::isHeld(path));
        platform::FileLock lock(path);
        QCOMPARE(lock.tryLock(), platform::FileLock::Result::Locked);
        QCOMPARE(tryInChild(path), 1);
        lock.unlock();
        QVERIFY(!QFileInfo::exists(path));
    }

    // A holder in a process that ends (however it ends) leaves the lock free.
    void lockGoesWithItsProcess()
    {
        const QString path = m_tmp.filePath("child.lock");
        int pipeFd[2];
        QCOMPARE(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            platform::FileLock lock(path);
            const char ok = lock.tryLock() == platform::FileLock::Result::Locked ? 'y' : 'n';
            (void)!::write(pipeFd[1], &ok, 1);
            ::pause(); // until killed
            ::_exit(0);
        }
        char ok = 0;
        QCOMPARE(::read(pipeFd[0], &ok, 1), ssize_t(1));
        QCOMPARE(ok, 'y');
        QVERIFY(platform::FileLock::isHeld(path));
        platform::FileLock mine(path);
        QCOMPARE(mine.tryLock(), platform::FileLock::Result::Busy);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        QCOMPARE(mine.tryLock(), platform::FileLock::Result::Locked);
    }

    void unusableLockFolderFails()
    {
        platform::FileLock lock(m_tmp.filePath("no/such/folder/x.lock"));
        QCOMPARE(lock.tryLock(), platform::FileLock::Result::Failed);
        QVERIFY2(lock.errorString().contains("no/such/folder/x.lock"),
                 qPrintable(lock.errorString()));
    }

    // The store holds the lock while the project is open: another process (a window, a run)
    // is refused and told so; once closed, the project opens there again.
    void openProjectIsBusyElsewhere()
    {
        OcrProjectDb first;
        QVERIFY(first.open("shared.lxi2tpro"));
        QVERIFY(first.savePage(page("file:///a.png")));
        const QString lock = OcrProjectDb::lockPathOf(first.path());
        QVERIFY(platform::FileLock::isHeld(lock));
        QCOMPARE(tryInChild(lock), 1);
        first.close();
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(tryInChild(lock), 0);

        // Another process's lock, as a store of this process meets it.
        platform::FileLock other(lock);
        QCOMPARE(other.tryLock(), platform::FileLock::Result::Locked);
        OcrProjectDb second;
        const platform::Result<void> busy = second.open("shared.lxi2tpro");
        QVERIFY(!busy);
        QCOMPARE(busy.error().code, platform::ErrorCode::ProjectBusy);
        QVERIFY2(said(busy).contains("shared.lxi2tpro is open elsewhere") &&
                     said(busy).contains(QString("process %1").arg(::getpid())),
                 qPrintable(said(busy)));
        const platform::Result<void> reading = second.openForReading(first.path());
        QVERIFY(!reading);
        QCOMPARE(reading.error().code, platform::ErrorCode::ProjectBusy);
        OcrProjectDb fresh;
        QVERIFY(!fresh.createNamed("shared.lxi2tpro")); // exists: refused either way
        other.unlock();

        QVERIFY(second.open("shared.lxi2tpro"));
        QCOMPARE(second.readData().value().pages.size(), 1);
    }

    // Stores of one process share the lock of a project they both have open (the page model
    // and a reader); the last to close it gives it up.
    void storesOfOneProcessShareTheLock()
    {
        OcrProjectDb model;
        QVERIFY(model.open("mine.lxi2tpro"));
        OcrProjectDb reader;
        QVERIFY(reader.openForReading(model.path()));
        const QString lock = OcrProjectDb::lockPathOf(model.path());
        model.close();
        QCOMPARE(tryInChild(lock), 1);
        reader.close();
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(tryInChild(lock), 0);
    }

    // A project opened only to be read is not changed at all: same bytes, no side files left.
    void readingChangesNothing()
    {
        QString path;
        {
            OcrProjectDb db;
            QVERIFY(db.open("kept.lxi2tpro"));
            QVERIFY(db.savePage(page("file:///b.png")));
            path = db.path();
        }
        const QStringList before = QDir(root()).entryList(QDir::Files);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        const QDateTime modified = QFileInfo(path).lastModified();

        OcrProjectDb reader;
        QVERIFY(reader.openForReading(path));
        const OcrProjectData data = reader.readData().value();
        QCOMPARE(data.pages.value(0).record.src, QString("file:///b.png"));
        QVERIFY(!reader.savePage(page("file:///c.png"))); // read only
        reader.close();

        QCOMPARE(QDir(root()).entryList(QDir::Files), before);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    }

    void projectNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addRow("plain") << "archive"
                               << "archive.lxi2tpro";
        QTest::addRow("with_suffix") << "archive-01.lxi2tpro"
                                     << "archive-01.lxi2tpro";
        QTest::addRow("dots_and_underscores") << "box_12.part.3"
                                              << "box_12.part.3.lxi2tpro";
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("slash") << "a/b"
                               << "";
        QTest::addRow("climbs_up") << "../x"
                                   << "";
        QTest::addRow("leading_dot") << ".hidden"
                                     << "";
        QTest::addRow("leading_dash") << "-rf"
                                      << "";
        QTest::addRow("space") << "my archive"
                               << "";
        QTest::addRow("too_long") << QString(101, 'a') << "";
        QTest::addRow("automatic_name") << "0123456789abcdef0123456789abcdef"
                                        << "";
        QTest::addRow("automatic_name_with_suffix") << "0123456789abcdef0123456789abcdef.lxi2tpro"
                                                    << "";
        QTest::addRow("hex_upper_case_is_a_name") << "0123456789ABCDEF0123456789ABCDEF"
                                                  << "0123456789ABCDEF0123456789ABCDEF.lxi2tpro";
    }

    void projectNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const platform::Result<QString> named = OcrProjectDb::namedProjectFile(name);
        QCOMPARE(named.valueOr(QString()), file);
        QCOMPARE(named.ok(), !file.isEmpty());
        if (!named)
            QCOMPARE(named.error().code, platform::ErrorCode::InvalidName);
    }

    // Named projects are neither removed nor counted by the rule that keeps ten projects.
    void namedProjectsStay()
    {
        QDir().mkpath(root());
        QStringList named;
        for (const QString &n : QStringList{"archive-000", "archive-001", "merged"}) {
            OcrProjectDb db;
            QVERIFY(db.createNamed(n + ".lxi2tpro"));
            named << db.path();
        }
        QStringList automatic;
        for (int i = 0; i < 12; ++i) {
            OcrProjectDb db;
            QVERIFY(db.create());
            // A project without a page is a leftover, removed at the next creation.
            QVERIFY(db.savePage(page(QString("file:///page%1.png").arg(i))));
            automatic << db.path();
        }
        // Each new project leaves nine earlier automatic ones, the named ones all.
        for (const QString &p : named)
            QVERIFY2(QFileInfo::exists(p), qPrintable(p));
        int left = 0;
        for (const QString &p : automatic)
            left += QFileInfo::exists(p) ? 1 : 0;
        QCOMPARE(left, 10);
        QVERIFY(QFileInfo::exists(automatic.last()));

        OcrProjectDb again;
        const platform::Result<void> made = again.createNamed("merged.lxi2tpro");
        QVERIFY(!made);
        QVERIFY2(said(made).contains("exists already"), qPrintable(said(made)));
    }

    void findingProjects_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("found"); // file name in the projects folder, or empty
        QTest::addRow("name") << "box-7"
                              << "box-7.lxi2tpro";
        QTest::addRow("file_name") << "box-7.lxi2tpro"
                                   << "box-7.lxi2tpro";
        QTest::addRow("unknown") << "box-8"
                                 << "";
        QTest::addRow("climbing_name") << ".."
                                       << "";
        QTest::addRow("path") << "<root>/box-7.lxi2tpro"
                              << "box-7.lxi2tpro";
        QTest::addRow("path_not_a_project") << "<root>/box-7.lxi2tpro.manifest"
                                            << "";
    }

    void findingProjects()
    {
        QFETCH(QString, given);
        QFETCH(QString, found);
        {
            OcrProjectDb db;
            QVERIFY(db.createNamed("box-7.lxi2tpro"));
        }
        given.replace("<root>", root());
        const platform::Result<QString> path = OcrProjectDb::findProject(given);
        QCOMPARE(path.valueOr(QString()), found.isEmpty() ? QString() : root() + "/" + found);
        QCOMPARE(path.ok(), !found.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProjectLock)
#include "tst_project_lock.moc"
