/*
 * Checks that Tesseract language data named by a ":/" path is found on disk and copied whole to a
 * destination, or refused with nothing left behind. The first slot fills a source folder with a
 * large sample and points TESSDATA_PREFIX at it, and the copying cases read from there. That
 * variable belongs to the whole process, so a case that changes it must set it back before its
 * first check that can fail.
 */
#include "platform/tdataqrc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestTdataQrc : public QObject
{
    Q_OBJECT

    QTemporaryDir m_source;
    QByteArray m_engData;

    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        // A short write counts as failure too.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // An unreadable file and an empty one look the same here, so compare only with content
        // that is not empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_source.isValid());
        // Large enough to need several read/write rounds.
        m_engData.resize(3 * 1024 * 1024 + 17);
        // The product alone repeats every 256 bytes; mixing in i >> 8 makes neighbouring blocks
        // differ, so a small slip in offset shows. Byte 1 is 131, byte 257 is 131 ^ 1 = 130.
        for (int i = 0; i < m_engData.size(); ++i)
            m_engData[i] = char((i * 131) ^ (i >> 8));
        QVERIFY(writeFile(m_source.filePath("eng.traineddata"), m_engData));
        qputenv("TESSDATA_PREFIX", QFile::encodeName(m_source.path()));
    }

    void copiesCompleteFile()
    {
        QTemporaryDir dst;
        const QString path = dst.filePath("eng.traineddata");
        QVERIFY(tdataqrc_copy(":/eng.traineddata", path));
        QCOMPARE(readFile(path), m_engData);
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(dst.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"eng.traineddata"});
    }

    void parentOfDataFolderAccepted()
    {
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkdir("tessdata"));
        QVERIFY(writeFile(parent.filePath("tessdata/osd.traineddata"), "osd-data"));
        qputenv("TESSDATA_PREFIX", QFile::encodeName(parent.path()));
        QTemporaryDir dst;
        // Kept in a local so the prefix is restored even when the copy fails.
        const bool ok = bool(tdataqrc_copy(":/osd.traineddata", dst.filePath("osd.traineddata")));
        qputenv("TESSDATA_PREFIX", QFile::encodeName(m_source.path()));
        QVERIFY(ok);
        QCOMPARE(readFile(dst.filePath("osd.traineddata")), QByteArray("osd-data"));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addRow("unknown_language") << QStringLiteral(":/xyz_missing.traineddata");
        // This name does exist in the source folder, so only the missing ":/" can cause the
        // refusal.
        QTest::addRow("not_a_resource_path") << QStringLiteral("eng.traineddata");
        QTest::addRow("path_escape") << QStringLiteral(":/../eng.traineddata");
        QTest::addRow("other_suffix") << QStringLiteral(":/eng.txt");
    }

    void refused()
    {
        QFETCH(QString, src);
        QTemporaryDir dst;
        const QString path = dst.filePath("out.traineddata");
        const platform::Result<void> r = tdataqrc_copy(src, path);
        QVERIFY(!r);
        QCOMPARE(r.error().code, platform::ErrorCode::FileGone);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QDir(dst.path()).isEmpty());
    }

    void unwritableDestinationLeavesNothing()
    {
        QTemporaryDir dst;
        // The parent folders are deliberately not made; the empty check below also shows that the
        // copy did not create them.
        const QString missingFolder = dst.filePath("no/such/folder/eng.traineddata");
        const platform::Result<void> r = tdataqrc_copy(":/eng.traineddata", missingFolder);
        QVERIFY(!r);
        QVERIFY(!r.error().text.empty());
        QVERIFY(QDir(dst.path()).isEmpty());
    }

    void systemDataFound()
    {
        // With no prefix the distribution's data folder is used; the engine's English data
        // is a dependency of the product.
        qunsetenv("TESSDATA_PREFIX");
        const QString src = platform::tdataSourcePath(":/eng.traineddata");
        qputenv("TESSDATA_PREFIX", QFile::encodeName(m_source.path()));
        QVERIFY2(!src.isEmpty(), "the system's eng.traineddata was not found");
        QVERIFY(src.endsWith("/eng.traineddata"));
    }
};

QTEST_GUILESS_MAIN(TestTdataQrc)
#include "tst_tdataqrc.moc"
