/*
 * Runs the start-up steps against the home folder: creating the language data folder, copying the
 * data into it, and unpacking the QML archive that lies beside the executable's folder. The tests
 * look at the files left behind, and also at what must not have been created or changed. They
 * share the application folder under the home folder, so init() clears it before each of them.
 */
#include "app/pathutil.h"
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "platform/tdataqrc.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

    QString appDir() const
    {
        return QDir::homePath() + "/Library/Application Support/lexiro_img2text_mac";
    }

    // Gives an empty digest for a file that cannot be opened. Two such files would compare as
    // equal, so the caller first checks that the installed file exists.
    static QByteArray digest(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        QCryptographicHash h(QCryptographicHash::Md5);
        h.addData(&f);
        return h.result();
    }

    // Replaces the content of an existing file, and is true only if every byte was taken; empty
    // data is written as an empty file.
    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

private slots:
    // Qt Test calls this before each test and each data row. It deletes the whole Library folder
    // under HOME, so HOME must name a scratch folder when this test runs.
    void init() { QDir(QDir::homePath() + "/Library").removeRecursively(); }

    void tdataDirCreatedWithParents()
    {
        QVERIFY(!QFileInfo::exists(appDir()));
        const QDir tdata = OcrLangDb::tdataDir();
        QCOMPARE(tdata.path(), appDir() + "/tdata");
        QVERIFY(tdata.exists());
        // Created again after removal: every call makes sure it exists.
        QVERIFY(QDir(tdata.path()).removeRecursively());
        QVERIFY(OcrLangDb::tdataDir().exists());
    }

    void firstStartInstallsCompleteData()
    {
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        for (const char *name : {"eng", "osd"}) {
            const QString file = QString("%1/tdata/%2.traineddata").arg(appDir(), name);
            const QString src = platform::tdataSourcePath(QString(":/%1.traineddata").arg(name));
            QVERIFY2(!src.isEmpty(), name);
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            // The size is compared before the digest, so a copy that was cut short fails with two
            // readable numbers.
            QCOMPARE(QFileInfo(file).size(), QFileInfo(src).size());
            QCOMPARE(digest(file), digest(src));
        }
        // Installing the data must touch nothing but tdata: the settings file, the projects and
        // the QML tree belong to other steps.
        QVERIFY(!QFileInfo::exists(appDir() + "/lang.qt"));
        QVERIFY(!QFileInfo::exists(appDir() + "/projects"));
        QVERIFY(!QFileInfo::exists(appDir() + "/.qml"));
        // Hidden entries are listed too, so a temporary file left by the copying would show.
        // entryList() sorts by name, which makes the comparison with a fixed list possible.
        const QStringList entries =
            QDir(appDir() + "/tdata")
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(entries, QStringList({"eng.traineddata", "osd.traineddata"}));
    }

    void existingDataNeverReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        // None of these rows holds usable data. They show that a file is kept because it is there,
        // whatever its content or size.
        QTest::addRow("truncated") << QByteArray("trunc");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("user_edited") << QByteArray(4096, 'u');
    }

    void existingDataNeverReplaced()
    {
        QFETCH(QByteArray, content);
        const QDir tdata = OcrLangDb::tdataDir();
        const QString eng = tdata.absoluteFilePath("eng.traineddata");
        QVERIFY(writeFile(eng, content));
        // The time catches a file that was written again with the same bytes, which comparing the
        // content would miss.
        const QDateTime mtime = QFileInfo(eng).lastModified();

        startup::installRequiredLangData(tdata);

        QFile f(eng);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QFileInfo(eng).lastModified(), mtime);
        // The missing one is still installed.
        QVERIFY(QFileInfo(tdata.absoluteFilePath("osd.traineddata")).size() > 0);
    }

    void danglingLinkLeftAlone()
    {
        const QDir tdata = OcrLangDb::tdataDir();
        const QString eng = tdata.absoluteFilePath("eng.traineddata");
        // QFileInfo::exists() follows a link and says no for this one, although the name is taken.
        // Writing through the link would create "nowhere", so the test checks that the link
        // remains and its target is still absent.
        QVERIFY(QFile::link(tdata.absoluteFilePath("nowhere"), eng));
        startup::installRequiredLangData(tdata);
        QVERIFY(QFileInfo(eng).isSymLink());
        QVERIFY(!QFileInfo::exists(tdata.absoluteFilePath("nowhere")));
    }

    void noArchiveRunsNothing()
    {
        QTemporaryDir bundle;
        // Only the executable's folder is made. With no Resources folder beside it there is no
        // archive, and the empty result tells the caller that there is no import path.
        QVERIFY(QDir().mkpath(bundle.filePath("MacOS")));
        QCOMPARE(startup::prepareQmlImportTree(bundle.filePath("MacOS")), QString());
        QVERIFY(!QFileInfo::exists(appDir() + "/.qml"));
    }

    void archiveUnpackedAndLinked()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            QSKIP("python3 is needed to write the archive");
        QTemporaryDir bundle;
        const QString exeDir = bundle.filePath("MacOS");
        QVERIFY(QDir().mkpath(exeDir));
        QVERIFY(QDir().mkpath(bundle.filePath("Resources")));
        QVERIFY(QDir().mkpath(bundle.filePath("Plugins")));
        const QString archive = bundle.filePath("Resources/_qml_zip");
        // The entry's path begins with Resources/qml, so unpacking it into .qml gives the import
        // path .qml/Resources/qml that is expected below.
        const int rc = QProcess::execute(
            python, {"-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    z.writestr('Resources/qml/Demo/qmldir', 'module Demo\\n')\n",
                     archive});
        QCOMPARE(rc, 0);

        // A stale link from an earlier start is replaced.
        QVERIFY(QDir().mkpath(appDir() + "/.qml"));
        // The link has no target, so a test for existence would call it absent, yet a new link
        // cannot be made while the name is taken.
        QVERIFY(QFile::link("/nonexistent", appDir() + "/.qml/Plugins"));

        const QString importPath = startup::prepareQmlImportTree(exeDir);
        QCOMPARE(importPath, appDir() + "/.qml/Resources/qml");
        QVERIFY(QFileInfo(importPath + "/Demo/qmldir").isFile());
        const QFileInfo link(appDir() + "/.qml/Plugins");
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QFileInfo(bundle.filePath("Plugins")).absoluteFilePath());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
