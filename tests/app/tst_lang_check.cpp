// The language check's memory: files found good are not loaded again by a later process while
// they stay the same (size, time and contents), several files are checked side by side, and a
// file is checked once however many threads ask.
#include "app/lang_check.h"
#include "app/pathutil.h"
#include "platform/tdataqrc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets the modification time of `path` back to `was` (as a copy keeping times would).
void restoreTime(const QString &path, const struct stat &was)
{
    // Entry 0 is the access time and entry 1 the modification time, the order utimensat expects.
    // Both come from the earlier stat, so the nanoseconds are restored as well.
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

// Qt Test runs the private slots as tests. Each one wipes the remembered results in init() and
// then judges the check by how far langcheck::helpersStarted() has moved, since that running count
// shows whether a file was really loaded again or answered from memory.
class TstLangCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and also before each data row, so no row sees the stamps or
    // the altered copy of the row before.
    void init();
    void stampSkipsTheHelper_data();
    void stampSkipsTheHelper();
    void damagedFileIsNeverStamped();
    void filesCheckedSideBySide();
    void oneCheckForManyThreads();

private:
    // Path of the installed English data. It is only copied from; the tests alter the copy in
    // m_dir.
    QString m_eng;
    // Shared by all tests and deleted with the object. init() renews only eng.traineddata, so
    // other files made here stay for later tests.
    QTemporaryDir m_dir;
};

void TstLangCheck::initTestCase()
{
    m_eng = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    // A skip here skips every test in the class, as all of them need a real language file.
    if (m_eng.isEmpty())
        QSKIP("no English language data installed");
    QVERIFY(!langcheck::helperPath().isEmpty());
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(pathutil::appDataPath()));
}

void TstLangCheck::init()
{
    // Both memories have to go, the stamp file and the one inside the process; with either left,
    // the first check of a test might start no helper. The result is ignored because the file may
    // not exist yet.
    QFile::remove(langcheck::stampPath());
    langcheck::forgetInProcess();
    const QString copy = m_dir.filePath(QStringLiteral("eng.traineddata"));
    // QFile::copy refuses to overwrite, so the old copy must be removed first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_eng, copy));
}

void TstLangCheck::stampSkipsTheHelper_data()
{
    QTest::addColumn<QString>("change");
    // How many helpers the check after the change must start: 0 when the stamp still holds, 1 when
    // the file has to be loaded again.
    QTest::addColumn<int>("helpersAfter");
    QTest::addRow("unchanged_file_needs_no_helper") << QString() << 0;
    QTest::addRow("new_time_is_checked_again") << QStringLiteral("touch") << 1;
    QTest::addRow("same_size_and_time_other_bytes_is_checked_again")
        << QStringLiteral("bytes") << 1;
    QTest::addRow("damaged_stamp_file_is_checked_again") << QStringLiteral("stamps") << 1;
    QTest::addRow("replaced_by_a_shorter_file_is_checked_again") << QStringLiteral("shorter") << 1;
}

void TstLangCheck::stampSkipsTheHelper()
{
    QFETCH(QString, change);
    QFETCH(int, helpersAfter);
    const QString dir = m_dir.path();
    const QString file = m_dir.filePath(QStringLiteral("eng.traineddata"));
    int before = langcheck::helpersStarted();
    QVERIFY(langcheck::checkOnce(dir, QStringLiteral("eng")).problem.isEmpty());
    QCOMPARE(langcheck::helpersStarted(), before + 1);
    QVERIFY(QFile::exists(langcheck::stampPath()));

    struct stat was
    {
    };
    // Taken before any change, so that the rows altering contents or size can put the old times
    // back.
    QVERIFY(::stat(QFile::encodeName(file).constData(), &was) == 0);
    if (change == QLatin1String("touch")) {
        struct timespec later[2] = {was.st_atim, was.st_mtim};
        // Only the modification time moves, by ten seconds; size and contents stay the same.
        later[1].tv_sec += 10;
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), later, 0) == 0);
    } else if (change == QLatin1String("bytes")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() / 2));
        char c = 0;
        QVERIFY(f.getChar(&c));
        // getChar() moved the position one byte on, so seek back to overwrite the byte just read.
        QVERIFY(f.seek(f.size() / 2));
        // XOR with a nonzero value changes any byte, for example 0x00 becomes 0x5a, while the size
        // stays the same.
        QVERIFY(f.putChar(char(c ^ 0x5a)));
        // Close before restoring the time: a buffered write flushed later would set a new
        // modification time.
        f.close();
        restoreTime(file, was);
    } else if (change == QLatin1String("stamps")) {
        QFile f(langcheck::stampPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("something else\n");
    } else if (change == QLatin1String("shorter")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // With the time put back, the loss of 1000 bytes is left to show in size and contents.
        QVERIFY(f.resize(f.size() - 1000));
        f.close();
        restoreTime(file, was);
    }

    // A new process: only the stamp file is left of the first check.
    langcheck::forgetInProcess();
    before = langcheck::helpersStarted();
    (void)langcheck::checkOnce(dir, QStringLiteral("eng"));
    // The verdict is ignored on purpose; only the number of helpers started counts in this row.
    QCOMPARE(langcheck::helpersStarted(), before + helpersAfter);
    // And remembered within the process from then on.
    before = langcheck::helpersStarted();
    (void)langcheck::checkOnce(dir, QStringLiteral("eng"));
    QCOMPARE(langcheck::helpersStarted(), before);
}

void TstLangCheck::damagedFileIsNeverStamped()
{
    const QString dir = m_dir.path();
    QFile bad(m_dir.filePath(QStringLiteral("zzz.traineddata")));
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray(4096, '\x7f'));
    bad.close();
    const langcheck::Verdict v = langcheck::checkOnce(dir, QStringLiteral("zzz"));
    QVERIFY(!v.problem.isEmpty());
    QVERIFY(v.damaged);
    QFile stamps(langcheck::stampPath());
    // init() removed the stamp file, so it may well be absent here, which also means that nothing
    // was stamped.
    if (stamps.open(QIODevice::ReadOnly))
        QVERIFY(!stamps.readAll().contains("zzz.traineddata"));
    langcheck::forgetInProcess();
    const int before = langcheck::helpersStarted();
    QVERIFY(langcheck::checkOnce(dir, QStringLiteral("zzz")).damaged);
    // A bad result is not carried over to a new process: the same file costs one more helper and
    // is found damaged again.
    QCOMPARE(langcheck::helpersStarted(), before + 1);
}

void TstLangCheck::filesCheckedSideBySide()
{
    const QString dir = m_dir.path();
    // The copy fails if two.traineddata is already there, and an existing file is accepted
    // instead.
    QVERIFY(QFile::copy(m_eng, m_dir.filePath(QStringLiteral("two.traineddata"))) ||
            QFile::exists(m_dir.filePath(QStringLiteral("two.traineddata"))));
    QFile bad(m_dir.filePath(QStringLiteral("bad.traineddata")));
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray(100, '\0'));
    bad.close();
    const int before = langcheck::helpersStarted();
    // The verdicts come back in the order of the names, so the damaged file in the middle must
    // show up at index 1 and leave its neighbours good.
    const std::vector<langcheck::Verdict> v = langcheck::checkOnce(
        dir, {QStringLiteral("eng"), QStringLiteral("bad"), QStringLiteral("two")});
    QCOMPARE(int(v.size()), 3);
    QCOMPARE(langcheck::helpersStarted(), before + 3);
    QVERIFY(v[0].problem.isEmpty());
    QVERIFY(v[1].damaged);
    QVERIFY(v[2].problem.isEmpty());
    // Both good files stamped, in one write.
    langcheck::forgetInProcess();
    const int again = langcheck::helpersStarted();
    const std::vector<langcheck::Verdict> w =
        langcheck::checkOnce(dir, {QStringLiteral("two"), QStringLiteral("eng")});
    // No new helper for either name, now asked in reverse order, shows that both were stamped
    // although a damaged file was checked with them.
    QCOMPARE(langcheck::helpersStarted(), again);
    QVERIFY(w[0].problem.isEmpty() && w[1].problem.isEmpty());
}

void TstLangCheck::oneCheckForManyThreads()
{
    const QString dir = m_dir.path();
    const int before = langcheck::helpersStarted();
    QList<QFuture<langcheck::Verdict>> asks;
    // The six calls go to the global thread pool, which may run fewer at once on a small machine;
    // the expected count is the same either way.
    for (int i = 0; i < 6; ++i)
        asks << QtConcurrent::run(
            [dir] { return langcheck::checkOnce(dir, QStringLiteral("eng")); });
    // result() blocks until its call is done, so all six have finished before the count is read.
    for (QFuture<langcheck::Verdict> &f : asks)
        QVERIFY(f.result().problem.isEmpty());
    QCOMPARE(langcheck::helpersStarted(), before + 1);
}

QTEST_GUILESS_MAIN(TstLangCheck)
#include "tst_lang_check.moc"
