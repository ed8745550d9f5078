/*
 * Tests the path helpers in two ways: the functions that work on text are compared with tables of
 * expected results, and those that touch the disk are run on real folders and judged by what
 * exists afterwards. Each slot ending in _data fills the table for the slot of the same name,
 * which Qt Test then runs once per row. The rmpath tests each build a temporary folder of their
 * own and so do not depend on one another. dataFolderLayout looks under the home folder instead,
 * and needs the application's folder to be absent when it starts.
 */
#include "app/pathutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPathUtil : public QObject
{
    Q_OBJECT

    static bool touch(const QString &path)
    {
        // The file is closed when f goes out of scope, so the byte is on disk before the caller
        // looks at the folder.
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }

private slots:
    void encodeFileNameWin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("slash") << "a/b"
                               << "a%2fb";
        QTest::addRow("percent") << "100%"
                                 << "100%25";
        // Each character becomes a percent sign and two lower-case hex digits. The backslash is
        // 0x5c and gives %5c; the line feed is 0x0a and keeps its leading zero, %0a.
        QTest::addRow("all_thirteen")
            << QString("%\\/:*?\"<>|\n\r\t") << "%25%5c%2f%3a%2a%3f%22%3c%3e%7c%0a%0d%09";
        QTest::addRow("plain_unchanged") << "report 2024 (final).png"
                                         << "report 2024 (final).png";
        QTest::addRow("non_ascii_unchanged")
            << QString::fromUtf8("über 文字.pdf") << QString::fromUtf8("über 文字.pdf");
        // Only the colon (0x3a) is replaced. The letters on both sides must come through whole, so
        // text before and after a replacement is covered too.
        QTest::addRow("mixed") << QString::fromUtf8("é:é") << QString::fromUtf8("é%3aé");
        // A reserved name is escaped in every character, though none of these letters is escaped
        // elsewhere: C, O and N are 0x43, 0x4f and 0x4e.
        QTest::addRow("reserved_CON") << "CON"
                                      << "%43%4f%4e";
        // The case is found again in the codes: c gives 63 where C gives 43, so the spelling is
        // not lost.
        QTest::addRow("reserved_con_lower") << "con"
                                            << "%63%6f%6e";
        QTest::addRow("reserved_Nul_mixed") << "Nul"
                                            << "%4e%75%6c";
        QTest::addRow("reserved_CLOCK$") << "CLOCK$"
                                         << "%43%4c%4f%43%4b%24";
        QTest::addRow("reserved_COM9") << "COM9"
                                       << "%43%4f%4d%39";
        QTest::addRow("reserved_LPT1") << "lpt1"
                                       << "%6c%70%74%31";
        // Reserved names are matched as a whole: COM9 is escaped, but a further digit, an
        // extension or a missing dollar sign leaves the name as it is.
        QTest::addRow("COM10_not_reserved") << "COM10"
                                            << "COM10";
        QTest::addRow("LPT2_not_reserved") << "LPT2"
                                           << "LPT2";
        QTest::addRow("CON_txt_not_reserved") << "CON.txt"
                                              << "CON.txt";
        QTest::addRow("CLOCK_without_dollar") << "CLOCK"
                                              << "CLOCK";
    }

    void encodeFileNameWin()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        QCOMPARE(pathutil::encodeFileNameWin(name), encoded);
    }

    // Names cut to what the file system takes, counted in its bytes, never in the middle of a
    // character, the extension kept.
    void fitFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("fitted");
        QTest::addRow("fits_unchanged") << "scan.png.txt" << 255 << "scan.png.txt";
        // The limit of 247 less four bytes for ".txt" leaves 243. Only the last extension is kept,
        // so ".png" is cut away with the end of the name.
        QTest::addRow("long_ascii_keeps_extension")
            << QString(250, 'n') + ".png.txt" << 247 << QString(243, 'n') + ".txt";
        // Two bytes a character: 10 bytes of room before ".txt" take five of them.
        QTest::addRow("two_byte_letters_whole")
            << QString(20, QChar(0xe9)) + ".txt" << 14 << QString(5, QChar(0xe9)) + ".txt";
        // 15 less 4 leaves 11 bytes. Five letters take ten of them, and the last byte stays unused
        // because half a letter would not be valid UTF-8.
        QTest::addRow("odd_room_never_splits_a_letter")
            << QString(20, QChar(0xe9)) + ".txt" << 15 << QString(5, QChar(0xe9)) + ".txt";
        // A character outside the BMP (four bytes, two UTF-16 units) goes whole.
        QTest::addRow("surrogate_pair_whole")
            << QString::fromUtf8("ab\xf0\x9f\x98\x80.txt") << 9 << QString("ab.txt");
        // The extension with its dot takes 41 bytes, more than the limit of 20, so it cannot be
        // kept and the name is cut as plain text.
        QTest::addRow("long_extension_cut_with_name")
            << QString(30, 'x') + "." + QString(40, 'e') << 20 << QString(20, 'x');
    }

    void fitFileName()
    {
        QFETCH(QString, name);
        QFETCH(int, maxBytes);
        QFETCH(QString, fitted);
        const QString got = pathutil::fitFileName(name, maxBytes);
        QCOMPARE(got, fitted);
        // Measured on the encoded name, since QString::size() counts UTF-16 units: five é are 5
        // units but 10 bytes.
        QVERIFY(QFile::encodeName(got).size() <= maxBytes);
    }

    void rxReplaceCopiesBetweenMatches()
    {
        // "22" is two matches with nothing between them, so it gives two replacements. The text
        // before the first match, between matches and after the last must be copied.
        const QString out = rx_replace("a1bb22c", QRegExp("(\\d)"),
                                       [](const QRegExp &rx) { return "<" + rx.cap(1) + ">"; });
        QCOMPARE(out, QString("a<1>bb<2><2>c"));
    }

    void handlerTakesFirstUtf8Byte()
    {
        // The letter is the two bytes c3 a9 in UTF-8, and the result holds just the first. The
        // handler is given the expression after its match, so indexIn() has to run before it.
        QRegExp rx(QString::fromUtf8("(é)"));
        QVERIFY(rx.indexIn(QString::fromUtf8("xé")) == 1);
        QCOMPARE(encodeFileNameWinHandler(rx), QString("%c3"));
    }

    void rmpathThreeLevels()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("root");
        QVERIFY(QDir().mkpath(root + "/a/b/c"));
        // An empty folder beside the nested ones, so that a folder without entries is removed as
        // well.
        QVERIFY(QDir().mkpath(root + "/d"));
        QVERIFY(touch(root + "/f1"));
        QVERIFY(touch(root + "/a/f2"));
        QVERIFY(touch(root + "/a/b/f3"));
        QVERIFY(touch(root + "/a/b/c/f4"));
        pathutil::rmpath(root);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    void rmpathDoesNotFollowLinks()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(touch(outside + "/keep"));
        const QString root = tmp.filePath("root");
        QVERIFY(QDir().mkpath(root));
        // If the removal went through dirlink, it would delete "keep" in the outside folder. The
        // links themselves must go, or root could not be removed.
        QVERIFY(QFile::link(outside, root + "/dirlink"));
        QVERIFY(QFile::link(outside + "/keep", root + "/filelink"));
        pathutil::rmpath(root);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(outside + "/keep"));
    }

    void rmpathLeavesFolderWithHiddenEntry()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("root");
        QVERIFY(QDir().mkpath(root + "/sub"));
        // The hidden file stays and keeps root from being removed, but the visible entries beside
        // it are still deleted.
        QVERIFY(touch(root + "/.hidden"));
        QVERIFY(touch(root + "/sub/visible"));
        pathutil::rmpath(root);
        QVERIFY(QFileInfo::exists(root + "/.hidden"));
        QVERIFY(!QFileInfo::exists(root + "/sub"));
    }

    void rmpathIgnores_data()
    {
        QTest::addColumn<bool>("isFile");
        QTest::addRow("missing_path") << false;
        QTest::addRow("file_path") << true;
    }

    void rmpathIgnores()
    {
        QFETCH(bool, isFile);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("target");
        if (isFile)
            QVERIFY(touch(path));
        pathutil::rmpath(path);
        // One comparison serves both rows: a missing path is still missing, and a plain file is
        // still there.
        QCOMPARE(QFileInfo::exists(path), isFile);
    }

    void dataFolderLayout()
    {
        // HOME is the test runner's private folder.
        const QString home = QDir::homePath();
        QCOMPARE(pathutil::sysDataDir().path(), home + "/Library/Application Support");
        const QString app = home + "/Library/Application Support/lexiro_img2text_mac";
        // Needed at the start: a folder left by an earlier run would hide which of the calls below
        // creates it.
        QVERIFY(!QFileInfo::exists(app));
        QCOMPARE(projectsRootDir().path(), app + "/projects");
        QVERIFY(!QFileInfo::exists(app)); // not created by projectsRootDir()
        QCOMPARE(langSettingPath(), app + "/lang.qt");
        QVERIFY(QFileInfo(app).isDir()); // created by langSettingPath()
        QVERIFY(!QFileInfo::exists(app + "/lang.qt"));
        QVERIFY(!QFileInfo::exists(app + "/projects"));
    }
};

QTEST_GUILESS_MAIN(TestPathUtil)
#include "tst_pathutil.moc"
