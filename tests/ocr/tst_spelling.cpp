/*
 * Tests which part of a recognised word is looked up, which dictionary serves a language, and what
 * SpellChecker accepts, suggests and learns. Tests that need real English use the system's
 * Hunspell folder and skip when it has no such dictionary. The others write tiny dictionaries to a
 * temporary folder, so their results do not depend on the machine. A checker is built from
 * language codes and the folders to search, and the same folder list goes to dictionary_for().
 */
#include "ocr/language_codes.h"
#include "ocr/spelling.h"

#include <QtTest>

#include <fstream>

using ocr::SpellChecker;

namespace {

const char *const kSystem = "/usr/share/hunspell";

// dictionary_for() returns a path without an ending, or an empty string when no folder has a
// dictionary for the language.
bool haveEnglish()
{
    return !ocr::dictionary_for("eng", {kSystem}).empty();
}

// Writes an ".aff"/".dic" pair named `stem` in `dir` with the given bytes.
void writeDictionary(const QString &dir, const QString &stem, const QByteArray &aff,
                     const QByteArray &dic)
{
    for (const auto &[ext, bytes] : {std::pair{".aff", aff}, std::pair{".dic", dic}}) {
        // Binary mode keeps the bytes as given, which matters for the dictionary that is not in
        // UTF-8.
        std::ofstream f((dir + "/" + stem + ext).toStdString(), std::ios::binary);
        f.write(bytes.constData(), bytes.size());
    }
}

} // namespace

class TstSpelling : public QObject
{
    Q_OBJECT

private slots:
    void speltPart_data();
    void speltPart();
    void englishWords_data();
    void englishWords();
    void suggestionsKeepPunctuation();
    void addedWordsCount();
    void dictionaryChosenByLanguage();
    void dictionaryInItsOwnEncoding();
    void withoutDictionaryNothingMarked();
    void sharedBetweenThreads();
};

// An empty second column means that there is nothing to check in the word: amounts, codes, single
// letters and addresses must not be marked as misspelt.
void TstSpelling::speltPart_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("spelt");
    QTest::addRow("plain") << "invoice"
                           << "invoice";
    QTest::addRow("brackets_and_comma") << "(invoice),"
                                        << "invoice";
    // These quotes take several bytes each in UTF-8, so trimming has to go by whole characters.
    QTest::addRow("typographic_quotes") << "“Total”"
                                        << "Total";
    QTest::addRow("inner_apostrophe_kept") << "don't."
                                           << "don't";
    QTest::addRow("hyphenated_kept") << "well-known"
                                     << "well-known";
    QTest::addRow("accented") << "«café»"
                              << "café";
    QTest::addRow("amount") << "86.00"
                            << "";
    QTest::addRow("code_with_digits") << "789417-W"
                                      << "";
    QTest::addRow("single_letter") << "a"
                                   << "";
    QTest::addRow("punctuation_only") << "--:"
                                      << "";
    QTest::addRow("mail_address") << "sales@shop.example"
                                  << "";
    QTest::addRow("web_address") << "www.shop.example/terms"
                                 << "";
}

void TstSpelling::speltPart()
{
    QFETCH(QString, word);
    QFETCH(QString, spelt);
    QCOMPARE(QString::fromStdString(ocr::spelt_part(word.toStdString())), spelt);
}

void TstSpelling::englishWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("correct");
    QTest::addRow("lower") << "amount" << true;
    QTest::addRow("capitalised") << "Amount" << true;
    QTest::addRow("upper") << "AMOUNT" << true;
    QTest::addRow("with_punctuation") << "amount:" << true;
    QTest::addRow("misread_upper") << "TURNAF" << false;
    // Odd capitals make a word wrong even though "are" is a word, while "Amount" and "AMOUNT" are
    // fine.
    QTest::addRow("mixed_case") << "ARe" << false;
    QTest::addRow("garbage") << "Alixccasxcsacsnssanci" << false;
    QTest::addRow("misread_letter") << "ANOUNI" << false;
    // Has no part to spell, so it counts as correct without being found in a dictionary.
    QTest::addRow("number_not_checked") << "2450" << true;
    QTest::addRow("code_not_checked") << "78911" << true;
}

void TstSpelling::englishWords()
{
    if (!haveEnglish())
        QSKIP("no English dictionary in /usr/share/hunspell (package hunspell-en-us)");
    QFETCH(QString, word);
    QFETCH(bool, correct);
    const SpellChecker checker({"eng"}, {kSystem});
    QVERIFY(checker.hasDictionary());
    QCOMPARE(checker.isCorrect(word.toStdString()), correct);
}

void TstSpelling::suggestionsKeepPunctuation()
{
    if (!haveEnglish())
        QSKIP("no English dictionary");
    const SpellChecker checker({"eng"}, {kSystem});
    // The word is looked up without its brackets and comma, and these are put back around each
    // suggestion, so a suggestion can replace the whole word.
    const std::vector<std::string> s = checker.suggestions("(recieve),");
    QVERIFY(!s.empty());
    QVERIFY(std::find(s.begin(), s.end(), "(receive),") != s.end());
    // A word that is correct, or that is not checked at all, gets no suggestions.
    QVERIFY(checker.suggestions("receive").empty());
    QVERIFY(checker.suggestions("86.00").empty());
}

void TstSpelling::addedWordsCount()
{
    if (!haveEnglish())
        QSKIP("no English dictionary");
    SpellChecker checker({"eng"}, {kSystem});
    QVERIFY(!checker.isCorrect("Lexiro"));
    // The comma is dropped when the word is stored, and the capitals form is then accepted as
    // well.
    checker.addWord("Lexiro,");
    QVERIFY(checker.isCorrect("Lexiro"));
    QVERIFY(checker.isCorrect("LEXIRO"));
    // Another checker has its own list.
    const SpellChecker other({"eng"}, {kSystem});
    QVERIFY(!other.isCorrect("Lexiro"));
}

void TstSpelling::dictionaryChosenByLanguage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The encoding is all these affix files need. In the word lists, the first line is the number
    // of entries.
    const QByteArray aff = "SET UTF-8\n";
    writeDictionary(dir.path(), "de_AT", aff, "1\nJänner\n");
    writeDictionary(dir.path(), "de_DE", aff, "1\nJanuar\n");
    writeDictionary(dir.path(), "pt_BR", aff, "1\nônibus\n");
    writeDictionary(dir.path(), "fr", aff, "1\nfacture\n");
    writeDictionary(dir.path(), "xx_YY", aff, "1\nzzz\n");
    const std::vector<std::string> folders = {dir.path().toStdString()};
    const std::string d = dir.path().toStdString();
    QCOMPARE(ocr::dictionary_for("deu", folders), d + "/de_DE"); // the usual locale first
    QCOMPARE(ocr::dictionary_for("por", folders), d + "/pt_BR"); // else any of the language
    QCOMPARE(ocr::dictionary_for("fra", folders), d + "/fr");    // one named by the language
    QCOMPARE(ocr::dictionary_for("ita", folders), std::string());
    QCOMPARE(ocr::dictionary_for("osd", folders), std::string()); // names no language

    const SpellChecker checker({"deu", "ita", "fra"}, folders);
    // Languages with a dictionary keep the order asked for; the others are reported apart and do
    // not stop the checker from working.
    QCOMPARE(checker.languages(), (std::vector<std::string>{"deu", "fra"}));
    QCOMPARE(checker.missingLanguages(), std::vector<std::string>{"ita"});
    QVERIFY(checker.isCorrect("Januar"));
    QVERIFY(checker.isCorrect("facture"));
    // This word is only in de_AT. It must stay unknown, because one dictionary serves each
    // language and de_DE was chosen.
    QVERIFY(!checker.isCorrect("Jänner"));
}

void TstSpelling::dictionaryInItsOwnEncoding()
{
    // A dictionary in ISO 8859-1, as older ones are: words are UTF-8 on our side.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The byte e9 is é in ISO 8859-1 and is not valid UTF-8 on its own here, so the words are
    // found only if the SET line is obeyed. TRY lists the letters to use when making suggestions.
    writeDictionary(dir.path(), "fr_FR", "SET ISO8859-1\nTRY esaitnrulodcpmvqfbghjxyz\n",
                    QByteArray("2\ncaf\xe9\nth\xe9\n"));
    const SpellChecker checker({"fra"}, {dir.path().toStdString()});
    QVERIFY(checker.hasDictionary());
    QVERIFY(checker.isCorrect("café"));
    QVERIFY(checker.isCorrect("Café,"));
    QVERIFY(!checker.isCorrect("cafe"));
    const std::vector<std::string> s = checker.suggestions("cafe");
    // Suggestions have to come back converted to UTF-8.
    QVERIFY(std::find(s.begin(), s.end(), "café") != s.end());
    // A word the dictionary's encoding cannot write is not known, and nothing breaks.
    QVERIFY(!checker.isCorrect("кафе"));
}

// With nothing to compare against, every word counts as correct, so a missing dictionary does not
// mark a whole page.
void TstSpelling::withoutDictionaryNothingMarked()
{
    QTemporaryDir empty;
    const SpellChecker checker({"eng"}, {empty.path().toStdString()});
    QVERIFY(!checker.hasDictionary());
    QCOMPARE(checker.missingLanguages(), std::vector<std::string>{"eng"});
    QVERIFY(checker.isCorrect("Alixccasxcsacsnssanci"));
    QVERIFY(checker.suggestions("recieve").empty());
}

void TstSpelling::sharedBetweenThreads()
{
    if (!haveEnglish())
        QSKIP("no English dictionary");
    SpellChecker checker({"eng"}, {kSystem});
    // The threads only count failures, because the Qt Test macros return from the function they
    // stand in and would not end the test from a lambda. The count is checked here after all
    // threads are joined.
    std::atomic_int wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&checker, &wrong, t] {
            for (int i = 0; i < 200; ++i) {
                if (!checker.isCorrect("invoice") || checker.isCorrect("TURNAF"))
                    ++wrong;
                if (i % 50 == 0 && checker.suggestions("recieve").empty())
                    ++wrong;
                // Halfway through, each thread adds its own word, so the list changes while the
                // other threads may be looking words up.
                if (i == 100)
                    checker.addWord("Lexiro" + std::to_string(t));
            }
        });
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
    QVERIFY(checker.isCorrect("Lexiro3"));
}

QTEST_APPLESS_MAIN(TstSpelling)
#include "tst_spelling.moc"
