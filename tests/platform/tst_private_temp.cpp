#include "platform/private_temp.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <sys/stat.h>
#include <unistd.h>

class TestPrivateTemp : public QObject
{
    Q_OBJECT

private:
    QString expectedDir() const
    {
        return QDir::tempPath() + QStringLiteral("/lexiro-%1").arg(::geteuid());
    }

    static mode_t modeOf(const QString &path)
    {
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return 0;
        return st.st_mode;
    }

private slots:
    void init()
    {
        // Each case starts without the folder; rmpath is not ours to use here (lower layer).
        QDir(expectedDir()).removeRecursively();
        QFile::remove(expectedDir());
    }

    void createdPrivateUnderSystemTemp()
    {
        const QString dir = platform::privateTempDir();
        QCOMPARE(dir, expectedDir());
        const mode_t m = modeOf(dir);
        QVERIFY(S_ISDIR(m));
        QCOMPARE(m & 0777, mode_t(0700));
        // A second call gives the same folder.
        QCOMPARE(platform::privateTempDir(), dir);
    }

    void recreatedAfterRemoval()
    {
        const QString dir = platform::privateTempDir();
        QVERIFY(QDir(dir).removeRecursively());
        QCOMPARE(platform::privateTempDir(), dir);
        QVERIFY(QFileInfo(dir).isDir());
    }

    void loosePermissionsOfOwnFolderTightened()
    {
        QVERIFY(QDir().mkpath(expectedDir()));
        QVERIFY(::chmod(QFile::encodeName(expectedDir()).constData(), 0777) == 0);
        QCOMPARE(platform::privateTempDir(), expectedDir());
        QCOMPARE(modeOf(expectedDir()) & 0777, mode_t(0700));
    }

    void plantedLinkIsRefused()
    {
        // Somebody made the predictable name a link to a folder of theirs (here: ours).
        QTemporaryDir target;
        QVERIFY(target.isValid());
        QVERIFY(QFile::link(target.path(), expectedDir()));

        const QString dir = platform::privateTempDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir != expectedDir());
        QVERIFY(dir.startsWith(QDir::tempPath() + QStringLiteral("/lexiro-")));
        const mode_t m = modeOf(dir);
        QVERIFY(S_ISDIR(m));
        QCOMPARE(m & 0777, mode_t(0700));
        // The link and its target are left alone.
        QVERIFY(QFileInfo(expectedDir()).isSymLink());
        QVERIFY(QDir(target.path()).isEmpty());
        // The fresh folder is kept for the rest of the process.
        QCOMPARE(platform::privateTempDir(), dir);
        QDir(dir).removeRecursively();
    }

    void plantedFileIsRefused()
    {
        // Runs after the link case: the fallback is dropped once it disappears.
        QFile f(expectedDir());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString dir = platform::privateTempDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir != expectedDir());
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(QFileInfo(expectedDir()).isFile());
        QDir(dir).removeRecursively();
    }

    void pathInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addRow("plain_name") << QStringLiteral("page.jpg") << true;
        QTest::addRow("empty_name") << QString() << false;
        QTest::addRow("slash_refused") << QStringLiteral("../escape.jpg") << false;
    }

    void pathInside()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const QString path = platform::privateTempPath(name);
        QCOMPARE(!path.isEmpty(), valid);
        if (valid)
            QCOMPARE(QFileInfo(path).absolutePath(), platform::privateTempDir());
    }

    // Working folders of processes that ended without cleaning up are removed at start; a
    // running process's folder, and recent loose files, are left alone.
    void staleWorkFilesRemoved()
    {
        const QString base = platform::privateTempDir();
        const QString own = platform::processWorkDir();
        QCOMPARE(own, base + QString("/run-%1").arg(::getpid()));
        QFile mine(own + "/page-0.jpg");
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        // A process that has ended: a child reaped at once.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        const QString dead = base + QString("/run-%1").arg(child);
        QVERIFY(QDir().mkpath(dead + "/sub"));
        QFile left(dead + "/0123456789abcdef0123456789abcdef-3.jpg");
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        const QString alive = base + QString("/run-%1").arg(::getppid());
        QVERIFY(QDir().mkpath(alive));
        const QString legacyOld = base + "/0123456789abcdef0123456789abcdef-7.jpg_dewarp.jpg";
        const QString legacyNew = base + "/fedcba9876543210fedcba9876543210-1.jpg";
        for (const QString &p : {legacyOld, legacyNew}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const time_t twoDaysAgo = time(nullptr) - 2 * 86400;
        struct utimbuf t
        {
            twoDaysAgo, twoDaysAgo
        };
        ::utime(QFile::encodeName(legacyOld).constData(), &t);

        QCOMPARE(platform::removeStaleWorkFiles(), 2);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(legacyOld));
        QVERIFY(QFileInfo::exists(legacyNew));
        QVERIFY(QFileInfo::exists(alive));
        QVERIFY(QFileInfo::exists(own + "/page-0.jpg"));
    }

    // What a process that was killed leaves outside its working folder: the part files it
    // noted (an export's hidden file in the person's folder), a fallback folder, a download
    // folder of an earlier version. Removed once the process has ended, and only then.
    void leftoversOfEndedProcesses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("removed");
        QTest::addRow("part_file_of_ended_process") << "part" << true << true;
        QTest::addRow("part_file_of_running_process") << "part" << false << false;
        // Only hidden ".part" files are ever removed for a list, whatever the list says.
        QTest::addRow("listed_file_that_is_no_part_kept") << "not_part" << true << false;
        QTest::addRow("fallback_folder_of_ended_process") << "fallback" << true << true;
        QTest::addRow("fallback_folder_of_running_process") << "fallback" << false << false;
        QTest::addRow("download_folder_two_hours_old") << "download" << true << true;
        QTest::addRow("download_folder_recent") << "download" << false << false;
    }

    void leftoversOfEndedProcesses()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ended);
        QFETCH(bool, removed);
        const QString base = platform::privateTempDir();
        QVERIFY(!base.isEmpty());
        qint64 pid = ::getppid();
        if (ended) {
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            ::waitpid(child, nullptr, 0);
            pid = child;
        }
        QTemporaryDir out;
        QString left;
        if (kind == "part" || kind == "not_part") {
            left = out.filePath(kind == "part" ? ".lexiro-0123456789abcdef.part" : "report.pdf");
            QFile f(left);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half an export");
            f.close();
            const QString run = base + QString("/run-%1").arg(pid);
            QVERIFY(QDir().mkpath(run));
            QFile list(run + "/part-files");
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(QFile::encodeName(left) + "\n");
        } else if (kind == "fallback") {
            left = QDir::tempPath() + QString("/lexiro-%1-%2-Ab3dE6").arg(::geteuid()).arg(pid);
            QVERIFY(QDir().mkpath(left + "/run-1"));
        } else {
            left = base + "/download-Xy12Zw";
            QVERIFY(QDir().mkpath(left));
            if (ended) {
                const time_t twoHoursAgo = time(nullptr) - 2 * 3600;
                struct utimbuf t
                {
                    twoHoursAgo, twoHoursAgo
                };
                ::utime(QFile::encodeName(left).constData(), &t);
            }
        }
        platform::removeStaleWorkFiles();
        QCOMPARE(!QFileInfo::exists(left), removed);
        QDir(left).removeRecursively();
        QDir(base + QString("/run-%1").arg(pid)).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestPrivateTemp)
#include "tst_private_temp.moc"
