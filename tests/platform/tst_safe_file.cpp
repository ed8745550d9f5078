#include "platform/error_qt.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

// Writing a file safely: it appears whole under its name or not at all, never over a file
// that was there unless asked, and a failure leaves no part file and says which file and why.
namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Names in `dir` of files left behind by a write: hidden part files.
QStringList parts(const QString &dir)
{
    return QDir(dir).entryList({".lexiro-*.part"}, QDir::Files | QDir::Hidden);
}

// Child mode: writes `size` bytes to `target` with replace, prints "<code name>\t<text>".
int childWrite(const QString &target, int size)
{
    const platform::Result<QString> r =
        platform::writeFileSafely(target, QByteArray(size, 'x'), platform::Placement::Replace,
                                  platform::ErrorCode::ExportNotWritten);
    const platform::Error e = r ? platform::Error() : r.error();
    std::printf("%s\t%s\n", platform::errorCodeName(e.code), e.text.c_str());
    return 0;
}

bool canMountPrivately()
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        return false;
    QProcess p;
    p.start("unshare", {"-rm", "true"});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void placement_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("placedName");
        QTest::addColumn<QByteArray>("atTarget");

        const int noReplace = int(platform::Placement::NoReplace);
        const int replace = int(platform::Placement::Replace);
        const int numbered = int(platform::Placement::Numbered);
        QTest::addRow("new_file_no_replace")
            << noReplace << false << true << "out.txt" << QByteArray("new");
        QTest::addRow("new_file_replace")
            << replace << false << true << "out.txt" << QByteArray("new");
        QTest::addRow("existing_no_replace_fails_original_kept")
            << noReplace << true << false << "" << QByteArray("old");
        QTest::addRow("existing_replaced")
            << replace << true << true << "out.txt" << QByteArray("new");
        QTest::addRow("existing_numbered_beside")
            << numbered << true << true << "out (2).txt" << QByteArray("old");
    }
    void placement()
    {
        QFETCH(int, placement);
        QFETCH(bool, existing);
        QFETCH(bool, ok);
        QFETCH(QString, placedName);
        QFETCH(QByteArray, atTarget);
        const QString dir = m_tmp.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QString target = dir + "/out.txt";
        if (existing)
            QVERIFY(writeFile(target, "old"));

        const platform::Result<QString> placed =
            platform::writeFileSafely(target, QByteArray("new"), platform::Placement(placement),
                                      platform::ErrorCode::ExportNotWritten);
        QCOMPARE(placed.ok(), ok);
        QCOMPARE(readAll(target), atTarget);
        QCOMPARE(parts(dir), QStringList());
        if (ok) {
            QCOMPARE(placed.value(), dir + "/" + placedName);
            QCOMPARE(readAll(placed.value()), QByteArray("new"));
        } else {
            const platform::Error &e = placed.error();
            QCOMPARE(e.code, platform::ErrorCode::ExportNotWritten);
            QVERIFY2(platform::qText(e).contains(target) && platform::qText(e).contains("exists"),
                     e.text.c_str());
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
        }
    }

    // A writer that fails (a library that could not write its file): the part it began goes,
    // the target is untouched, the text names the file and says why.
    void writerFailure()
    {
        const QString dir = m_tmp.filePath("writer");
        QVERIFY(QDir().mkpath(dir));
        const QString target = dir + "/page.png";
        QVERIFY(writeFile(target, "old"));
        const platform::Result<QString> r = platform::writeFileSafely(
            target,
            [](const QString &part) -> platform::Result<void> {
                writeFile(part, "half");
                return platform::Error::of(platform::ErrorCode::Unknown, "the encoder gave up");
            },
            platform::Placement::Replace, platform::ErrorCode::WorkCopyNotWritten);
        QVERIFY(!r);
        const platform::Error &e = r.error();
        QCOMPARE(e.code, platform::ErrorCode::WorkCopyNotWritten);
        QVERIFY2(platform::qText(e).contains(target) &&
                     platform::qText(e).contains("the encoder gave up"),
                 e.text.c_str());
        QCOMPARE(readAll(target), QByteArray("old"));
        QCOMPARE(parts(dir), QStringList());
    }

    // Failures of the disk itself, on a small file system of its own (a mount namespace):
    // a full disk is said as such; a folder that cannot be written is the caller's code.
    void diskFailures_data()
    {
        QTest::addColumn<QString>("mountOptions");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("says");
        QTest::addRow("disk_full") << "size=64k" << 512 * 1024 << "disk_full"
                                   << "No space left on device";
        QTest::addRow("folder_not_writable") << "ro,size=64k" << 16 << "export_not_written"
                                             << "Read-only file system";
        QTest::addRow("fits") << "size=64k" << 1024 << ""
                              << "";
    }
    void diskFailures()
    {
        QFETCH(QString, mountOptions);
        QFETCH(int, size);
        QFETCH(QString, code);
        QFETCH(QString, says);
        if (!canMountPrivately())
            QSKIP("no mount namespace can be made here (unshare -rm), so no small disk");
        const QString at = m_tmp.filePath(QString("mnt-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(at));
        // The child writes and then lists what is left in the folder, before the mount goes.
        const QString script = QString("mount -t tmpfs -o %1 tmpfs \"$0\" && "
                                       "LEXIRO_SAFE_FILE_CHILD=1 \"$1\" \"$0/out.bin\" %2 "
                                       "&& ls -A \"$0\"")
                                   .arg(mountOptions)
                                   .arg(size);
        QProcess p;
        p.start("unshare",
                {"-rm", "sh", "-c", script, at, QCoreApplication::applicationFilePath()});
        QVERIFY(p.waitForFinished(60000));
        const QStringList lines =
            QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), p.readAllStandardError().constData());
        const QStringList result = lines.first().split('\t');
        QCOMPARE(result.value(0), code);
        QVERIFY2(result.value(1).contains(says), qPrintable(lines.first()));
        if (!code.isEmpty())
            QVERIFY2(result.value(1).contains(at + "/out.bin"), qPrintable(lines.first()));
        // Nothing but the written file: no part file left behind.
        QCOMPARE(lines.mid(1), code.isEmpty() ? QStringList{"out.bin"} : QStringList());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("LEXIRO_SAFE_FILE_CHILD") && argc == 3) {
        QCoreApplication app(argc, argv);
        return childWrite(QString::fromLocal8Bit(argv[1]), atoi(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSafeFile t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_safe_file.moc"
