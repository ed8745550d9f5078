/*
 * Converts engine language codes to language tags, and tags to their bare language part.
 * language_tag() trims and lower-cases its argument, looks it up in a fixed table, and applies a
 * shape test only when the table has no entry. primary_language() expects a tag such as
 * language_tag() returns, and cuts it without checking it. The table is the one piece of shared
 * state: it is built on first use and only read after that.
 */
#include "language_codes.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace ocr {
namespace {

// Engine codes whose language has a two-letter code, and historical or variant forms, with
// their tag. Codes not listed are three-letter codes of languages without a two-letter one
// and are their own tag.
const std::unordered_map<std::string, std::string> &knownTags()
{
    // Keys must be lower case and free of surrounding blanks, because language_tag() normalises
    // its argument before the lookup; a key such as "Eng" would never match.
    static const std::unordered_map<std::string, std::string> tags = {
        {"afr", "af"},
        {"sqi", "sq"},
        {"amh", "am"},
        {"ara", "ar"},
        {"hye", "hy"},
        {"asm", "as"},
        {"aze", "az"},
        {"aze_cyrl", "az-Cyrl"},
        {"eus", "eu"},
        {"bel", "be"},
        {"ben", "bn"},
        {"bos", "bs"},
        {"bre", "br"},
        {"bul", "bg"},
        {"mya", "my"},
        {"cat", "ca"},
        {"chi_sim", "zh-Hans"},
        {"chi_sim_vert", "zh-Hans"},
        {"chi_tra", "zh-Hant"},
        {"chi_tra_vert", "zh-Hant"},
        {"cos", "co"},
        {"hat", "ht"},
        {"hrv", "hr"},
        {"ces", "cs"},
        {"dan", "da"},
        {"div", "dv"},
        {"nld", "nl"},
        {"dzo", "dz"},
        {"eng", "en"},
        {"enm", "en"},
        {"epo", "eo"},
        {"est", "et"},
        {"fao", "fo"},
        {"fin", "fi"},
        {"fra", "fr"},
        {"frm", "fr"},
        {"fry", "fy"},
        {"gla", "gd"},
        {"glg", "gl"},
        {"kat", "ka"},
        {"kat_old", "ka"},
        {"deu", "de"},
        {"frk", "de"},
        {"deu_frak", "de"},
        {"grc", "grc"},
        {"ell", "el"},
        {"guj", "gu"},
        {"heb", "he"},
        {"hin", "hi"},
        {"hun", "hu"},
        {"isl", "is"},
        {"ind", "id"},
        {"iku", "iu"},
        {"gle", "ga"},
        {"ita", "it"},
        {"ita_old", "it"},
        {"jpn", "ja"},
        {"jpn_vert", "ja"},
        {"jav", "jv"},
        {"kan", "kn"},
        {"kaz", "kk"},
        {"khm", "km"},
        {"kir", "ky"},
        {"kor", "ko"},
        {"kor_vert", "ko"},
        {"lao", "lo"},
        {"lat", "la"},
        {"lav", "lv"},
        {"lit", "lt"},
        {"ltz", "lb"},
        {"mkd", "mk"},
        {"msa", "ms"},
        {"mal", "ml"},
        {"mlt", "mt"},
        {"mri", "mi"},
        {"mar", "mr"},
        {"mon", "mn"},
        {"nep", "ne"},
        {"nor", "no"},
        {"oci", "oc"},
        {"ori", "or"},
        {"pan", "pa"},
        {"fas", "fa"},
        {"pol", "pl"},
        {"por", "pt"},
        {"pus", "ps"},
        {"que", "qu"},
        {"ron", "ro"},
        {"rus", "ru"},
        {"san", "sa"},
        {"srp", "sr"},
        {"srp_latn", "sr-Latn"},
        {"snd", "sd"},
        {"sin", "si"},
        {"slk", "sk"},
        {"slv", "sl"},
        {"spa", "es"},
        {"spa_old", "es"},
        {"sun", "su"},
        {"swa", "sw"},
        {"swe", "sv"},
        {"tgk", "tg"},
        {"tam", "ta"},
        {"tat", "tt"},
        {"tel", "te"},
        {"tha", "th"},
        {"bod", "bo"},
        {"tir", "ti"},
        {"ton", "to"},
        {"tur", "tr"},
        {"uig", "ug"},
        {"ukr", "uk"},
        {"urd", "ur"},
        {"uzb", "uz"},
        {"uzb_cyrl", "uz-Cyrl"},
        {"vie", "vi"},
        {"cym", "cy"},
        {"yid", "yi"},
        {"yor", "yo"},
        // Codes that name no language.
        {"osd", ""},
        {"equ", ""},
    };
    return tags;
}

std::string trimmedLower(const std::string &s)
{
    // [b, e) is the part kept: for " Eng " b stops at 1 and e at 4, leaving "Eng". The casts to
    // unsigned char matter because std::isspace is undefined for negative values other than EOF,
    // which bytes above 127 become where char is signed.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    // Stopping at b keeps the range valid for a blank or empty string, which comes out empty.
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    std::string out = s.substr(b, e - b);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

std::string language_tag(const std::string &engineCode)
{
    const std::string code = trimmedLower(engineCode);
    const auto it = knownTags().find(code);
    // An entry with an empty tag has to return here too: "osd" would otherwise pass the
    // three-letter test below and come back as a tag.
    if (it != knownTags().end())
        return it->second;
    // Another language without a two-letter code: its three-letter code is a valid tag.
    const bool threeLetters = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                                  return c >= 'a' && c <= 'z';
                              });
    // Only the shape is tested: "ceb" is returned as it is, while "eng+deu", with seven
    // characters, gives an empty string.
    return threeLetters ? code : std::string();
}

std::string primary_language(const std::string &tag)
{
    // In "sr-Latn" the hyphen is at 2, so "sr" is kept. Without a hyphen find() gives npos, and
    // substr() then returns the whole tag.
    return tag.substr(0, tag.find('-'));
}

} // namespace ocr
