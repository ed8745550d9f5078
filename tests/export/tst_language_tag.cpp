/*
 * Checks the language tag derived from a page's main and other recognition codes: Qt Test runs
 * tags() once for each row that tags_data() adds.
 */
#include "export/language_tag.h"

#include <QtTest>

// Tags for the recognition languages as the document formats take them.
class TestLanguageTag : public QObject
{
    Q_OBJECT

private slots:
    void tags_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("tag");
        QTest::newRow("two-letter code") << "eng" << QStringList() << "en";
        QTest::newRow("differs from the three letters") << "deu" << QStringList() << "de";
        QTest::newRow("simplified Chinese") << "chi_sim" << QStringList() << "zh-Hans";
        // The tag keeps the script but drops the vertical suffix, so chi_tra_vert gives the same
        // zh-Hant as horizontal text would.
        QTest::newRow("vertical traditional Chinese")
            << "chi_tra_vert" << QStringList() << "zh-Hant";
        QTest::newRow("script suffix") << "srp_latn" << QStringList() << "sr-Latn";
        QTest::newRow("historical form") << "enm" << QStringList() << "en";
        QTest::newRow("old Italian") << "ita_old" << QStringList() << "it";
        QTest::newRow("no two-letter code") << "ceb" << QStringList() << "ceb";
        QTest::newRow("upper case and blanks") << " FRA " << QStringList() << "fr";
        QTest::newRow("orientation data is no language") << "osd" << QStringList() << "";
        // Neither equ nor osd yields a tag, so the others are tried in order until spa gives es.
        QTest::newRow("main names none: first other")
            << "equ" << QStringList({"osd", "spa"}) << "es";
        QTest::newRow("main wins over others") << "fra" << QStringList({"deu"}) << "fr";
        // Unlike ceb, which passes through unchanged, text that is no code must give an empty tag.
        QTest::newRow("not a code") << "../etc/passwd" << QStringList() << "";
        QTest::newRow("nothing") << "" << QStringList() << "";
    }
    void tags()
    {
        // Names and types here must match the columns added in tags_data().
        QFETCH(QString, main);
        QFETCH(QStringList, others);
        QFETCH(QString, tag);
        QCOMPARE(exportutil::languageTag(main, others), tag);
    }
};

QTEST_APPLESS_MAIN(TestLanguageTag)
#include "tst_language_tag.moc"
