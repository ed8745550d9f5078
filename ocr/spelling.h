#pragma once

// Spelling of recognised words, with Hunspell and the system's dictionaries ("en_US.aff" and
// "en_US.dic" in /usr/share/hunspell, as Debian's hunspell-* packages install them).
//
// Words are UTF-8. A checker holds the dictionaries of the recognition languages of a page;
// a word is spelt right when one of them knows it, or when it was added to the checker (the
// project's own word list). Safe to use from several threads at once.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ocr {

// Where dictionaries are looked for: the folders of $LEXIRO_DICTIONARY_PATH (separated by
// ':'), then /usr/share/hunspell and /usr/share/myspell/dicts.
std::vector<std::string> default_dictionary_folders();

// The dictionary of an engine language code ("eng") in `folders`: the path without its
// extension of an ".aff" and ".dic" pair ("/usr/share/hunspell/en_US"), or empty when there
// is none. The language's usual locale is preferred ("en_US" for English, "de_DE" for
// German), then one named by the language alone ("de"), then the first by name ("de_AT").
std::string dictionary_for(const std::string &engineCode, const std::vector<std::string> &folders);

// The part of a recognised word that is spelt: without the punctuation, quotes and brackets
// before and after it ("(invoice)," -> "invoice"). Empty when the word is not spelt at all:
// it holds a digit, no letter, or a single letter, or it is a web or mail address.
std::string spelt_part(const std::string &word);

class SpellChecker
{
public:
    // Opens the dictionaries of `engineCodes` found in `folders`; a language without one (or
    // with one that cannot be read) is left out and listed by missingLanguages().
    explicit SpellChecker(const std::vector<std::string> &engineCodes,
                          const std::vector<std::string> &folders = default_dictionary_folders());
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    bool hasDictionary() const { return !m_dicts.empty(); }
    std::vector<std::string> languages() const;        // the codes that have a dictionary
    std::vector<std::string> missingLanguages() const; // the codes that have none

    // Whether `word` needs no correction: its spelt part (spelt_part) is empty, known to a
    // dictionary, or added. Without any dictionary every word counts as spelt right.
    bool isCorrect(const std::string &word) const;
    // Up to `max` replacements for the spelt part of `word`, best first, with the word's
    // punctuation put back around each; empty when it is spelt right.
    std::vector<std::string> suggestions(const std::string &word, size_t max = 8) const;
    // Counts `word`'s spelt part as right from now on, and its capitalised and upper-case
    // forms with it (as the dictionaries treat their own words).
    void addWord(const std::string &word);

private:
    struct Dictionary;
    bool knownLocked(const std::string &spelt) const;

    std::vector<std::unique_ptr<Dictionary>> m_dicts;
    std::vector<std::string> m_missing;
    mutable std::mutex m_mutex; // Hunspell's objects are not safe to share between threads
};

} // namespace ocr
