/*
 * Checks single words against installed Hunspell dictionaries and offers replacements. The
 * constructor turns each engine code into a dictionary path through dictionary_for, opens it, and
 * notes codes without one as missing. Checking, suggesting and adding then take the same path:
 * spelt_part strips the word to its spelling, the result is converted to each dictionary's
 * encoding, and Hunspell is asked under one shared mutex.
 */
#include "spelling.h"

#include "language_codes.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

namespace ocr {
namespace {

// The locale whose dictionary stands for a language when several are installed.
const char *usualLocale(const std::string &primary)
{
    static const std::pair<const char *, const char *> table[] = {
        {"en", "en_US"}, {"de", "de_DE"}, {"fr", "fr_FR"}, {"es", "es_ES"}, {"pt", "pt_PT"},
        {"it", "it_IT"}, {"nl", "nl_NL"}, {"sv", "sv_SE"}, {"da", "da_DK"}, {"no", "nb_NO"},
        {"ru", "ru_RU"}, {"pl", "pl_PL"}, {"cs", "cs_CZ"}, {"el", "el_GR"}, {"ca", "ca_ES"},
        {"sr", "sr_RS"}, {"ar", "ar"},    {"ko", "ko_KR"}, {"uk", "uk_UA"}, {"hu", "hu_HU"},
    };
    for (const auto &[lang, locale] : table)
        if (primary == lang)
            return locale;
    return nullptr;
}

bool fileExists(const std::string &path)
{
    // stat follows symbolic links, so a linked dictionary counts, while a directory of that name
    // does not.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hasPair(const std::string &stem)
{
    return fileExists(stem + ".aff") && fileExists(stem + ".dic");
}

std::vector<std::string> dicStems(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dic") == 0)
            names.push_back(n.substr(0, n.size() - 4));
    }
    ::closedir(d);
    // readdir gives no particular order; sorting makes the choice in dictionary_for the same on
    // every run.
    std::sort(names.begin(), names.end());
    return names;
}

// UTF-8 lead bytes and their sequence length; 0 for a continuation or invalid byte.
int utf8Length(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Characters that stand around a word without being part of its spelling: ASCII punctuation
// and the usual typographic quotes, dashes, brackets and ellipsis.
bool isWrapping(const std::string &ch)
{
    if (ch.size() == 1) {
        const unsigned char c = ch[0];
        return c < 0x80 && !std::isalnum(c);
    }
    static const char *const marks[] = {"“", "”", "„", "‘", "’", "‚", "«", "»", "‹", "›",
                                        "–", "—", "…", "¡", "¿", "·", "•", "¶", "§"};
    return std::any_of(std::begin(marks), std::end(marks), [&](const char *m) { return ch == m; });
}

// The characters of a UTF-8 text, one string each (an invalid byte alone).
std::vector<std::string> characters(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        int n = utf8Length(static_cast<unsigned char>(s[i]));
        // A stray byte or a sequence cut off by the end of the text is taken as one byte, so n is
        // at least 1 and the loop always advances.
        if (n == 0 || i + n > s.size())
            n = 1;
        out.push_back(s.substr(i, size_t(n)));
        i += size_t(n);
    }
    return out;
}

// Converts between UTF-8 and a dictionary's own encoding; empty on failure.
std::string convert(const std::string &text, const char *from, const char *to)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    // Room for four output bytes per input byte, plus four. If that were still too little, iconv
    // would report an error and the result would be empty, not cut short.
    std::string out(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *o = &out[0];
    size_t outLeft = out.size();
    const size_t r = ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv_close(cd);
    if (r == size_t(-1))
        return std::string();
    // outLeft is the unused tail of the buffer, so this trims the string to the bytes iconv wrote.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

// One opened dictionary with the engine code that caused it to be opened. Words pass through
// toDict on the way in and suggestions through fromDict on the way out; callers must skip empty
// results, which mean the conversion failed.
struct SpellChecker::Dictionary
{
    std::string code;
    std::unique_ptr<Hunspell> hunspell;
    std::string encoding; // empty: UTF-8

    // The word in the dictionary's encoding; empty when it cannot be written in it.
    std::string toDict(const std::string &utf8) const
    {
        return encoding.empty() ? utf8 : convert(utf8, "UTF-8", encoding.c_str());
    }
    std::string fromDict(const std::string &word) const
    {
        return encoding.empty() ? word : convert(word, encoding.c_str(), "UTF-8");
    }
};

std::vector<std::string> default_dictionary_folders()
{
    std::vector<std::string> folders;
    if (const char *extra = std::getenv("LEXIRO_DICTIONARY_PATH")) {
        std::string s = extra;
        size_t at = 0;
        // Splits at colons and drops empty entries: "/a::/b" gives "/a" and "/b". With no colon
        // left, min turns npos into the text's length, so the last entry is taken and the next
        // start lies past the end.
        while (at <= s.size()) {
            const size_t colon = std::min(s.find(':', at), s.size());
            if (colon > at)
                folders.push_back(s.substr(at, colon - at));
            at = colon + 1;
        }
    }
    folders.push_back("/usr/share/hunspell");
    folders.push_back("/usr/share/myspell/dicts");
    return folders;
}

// Tries three choices in turn, each over all folders before the next: the usual locale, the bare
// language, then any regional form. So de_DE in the last folder wins over de in the first. Within
// one choice the earlier folder wins. Returns the path without extension, or empty when nothing
// fits.
std::string dictionary_for(const std::string &engineCode, const std::vector<std::string> &folders)
{
    const std::string tag = language_tag(engineCode);
    if (tag.empty())
        return std::string();
    const std::string primary = primary_language(tag);
    const char *usual = usualLocale(primary);
    for (const std::string &folder : folders)
        if (usual && hasPair(folder + "/" + usual))
            return folder + "/" + usual;
    for (const std::string &folder : folders)
        if (hasPair(folder + "/" + primary))
            return folder + "/" + primary;
    for (const std::string &folder : folders)
        for (const std::string &stem : dicStems(folder))
            if (stem.compare(0, primary.size() + 1, primary + "_") == 0 &&
                hasPair(folder + "/" + stem))
                return folder + "/" + stem;
    return std::string();
}

// Trims wrapping characters from both ends only, so “don't,” gives don't with its apostrophe kept.
// Empty means there is nothing to check: fewer than two characters left, no letter, or a digit or
// symbol inside, as in "3rd" or "a/b". Length is counted in characters, not bytes.
std::string spelt_part(const std::string &word)
{
    std::vector<std::string> chars = characters(word);
    size_t b = 0, e = chars.size();
    while (b < e && isWrapping(chars[b]))
        ++b;
    while (e > b && isWrapping(chars[e - 1]))
        --e;
    if (e - b < 2)
        return std::string();
    std::string core;
    bool letter = false;
    for (size_t i = b; i < e; ++i) {
        const std::string &c = chars[i];
        if (c.size() == 1) {
            const unsigned char u = c[0];
            if (std::isdigit(u) || u == '@' || u == '/' || u == '_' || u == '=' || u == '+' ||
                u == '#' || u == '%' || u == '&' || u == '*' || u == '<' || u == '>' || u == '|')
                return std::string();
            if (std::isalpha(u))
                letter = true;
        } else if (utf8Length(static_cast<unsigned char>(c[0])) > 1) {
            letter = true; // letters beyond ASCII; marks were trimmed above
        }
        core += c;
    }
    return letter ? core : std::string();
}

SpellChecker::SpellChecker(const std::vector<std::string> &engineCodes,
                           const std::vector<std::string> &folders)
{
    for (const std::string &code : engineCodes) {
        if (code.empty())
            continue;
        const std::string stem = dictionary_for(code, folders);
        // Languages that share a dictionary (two forms of one language) open it once.
        const bool open =
            !stem.empty() && std::any_of(m_dicts.begin(), m_dicts.end(), [&](const auto &d) {
                return language_tag(d->code) == language_tag(code);
            });
        // The later code is recorded neither as open nor as missing; languages() reports just the
        // first code of the pair.
        if (open)
            continue;
        if (stem.empty()) {
            m_missing.push_back(code);
            continue;
        }
        auto d = std::make_unique<Dictionary>();
        d->code = code;
        d->hunspell = std::make_unique<Hunspell>((stem + ".aff").c_str(), (stem + ".dic").c_str());
        std::string enc = d->hunspell->get_dict_encoding();
        // Upper case lets the comparison below accept any spelling of UTF-8's case.
        std::transform(enc.begin(), enc.end(), enc.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (enc != "UTF-8" && enc != "UTF8")
            d->encoding = enc.empty() ? "ISO8859-1" : enc;
        m_dicts.push_back(std::move(d));
    }
}

// Defined here because destroying the owned dictionaries needs the full Dictionary type, which
// this source file defines.
SpellChecker::~SpellChecker() = default;

std::vector<std::string> SpellChecker::languages() const
{
    std::vector<std::string> out;
    for (const auto &d : m_dicts)
        out.push_back(d->code);
    return out;
}

std::vector<std::string> SpellChecker::missingLanguages() const
{
    return m_missing;
}

// Callers must already hold m_mutex; locking it again here would deadlock. One dictionary
// accepting the word is enough, so text mixing the chosen languages passes.
bool SpellChecker::knownLocked(const std::string &spelt) const
{
    for (const auto &d : m_dicts) {
        const std::string w = d->toDict(spelt);
        if (!w.empty() && d->hunspell->spell(w))
            return true;
    }
    return false;
}

bool SpellChecker::isCorrect(const std::string &word) const
{
    // Without dictionaries, or without a checkable spelling, nothing can be called wrong, so the
    // word counts as correct.
    if (m_dicts.empty())
        return true;
    const std::string spelt = spelt_part(word);
    if (spelt.empty())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return knownLocked(spelt);
}

std::vector<std::string> SpellChecker::suggestions(const std::string &word, size_t max) const
{
    std::vector<std::string> out;
    const std::string spelt = spelt_part(word);
    if (m_dicts.empty() || spelt.empty())
        return out;
    // The spelling is one unbroken piece of the word, and what was trimmed around it is put back
    // on each suggestion: for "(teh)," the suggestion "the" becomes "(the),".
    const size_t at = word.find(spelt);
    const std::string before = at == std::string::npos ? std::string() : word.substr(0, at);
    const std::string after =
        at == std::string::npos ? std::string() : word.substr(at + spelt.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    // A word some dictionary knows gets no suggestions, even if the others reject it.
    if (knownLocked(spelt))
        return out;
    for (const auto &d : m_dicts) {
        const std::string w = d->toDict(spelt);
        if (w.empty())
            continue;
        for (const std::string &s : d->hunspell->suggest(w)) {
            const std::string utf8 = d->fromDict(s);
            const std::string full = before + utf8 + after;
            // Dictionaries are asked in the order they were opened, and a suggestion two of them
            // share is listed once, at its first place.
            if (!utf8.empty() && std::find(out.begin(), out.end(), full) == out.end())
                out.push_back(full);
            if (out.size() >= max)
                return out;
        }
    }
    return out;
}

void SpellChecker::addWord(const std::string &word)
{
    const std::string spelt = spelt_part(word);
    if (spelt.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The word goes into each dictionary whose encoding can write it. Hunspell's add changes the
    // loaded dictionary in memory, not its files, so the word is forgotten with this object.
    for (const auto &d : m_dicts) {
        const std::string w = d->toDict(spelt);
        if (!w.empty())
            d->hunspell->add(w);
    }
}

} // namespace ocr
