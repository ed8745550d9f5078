#pragma once

// The recognition languages are named by the engine's codes ("eng", "chi_sim", "srp_latn").
// What other formats and tools call them: BCP 47 tags (HTML's `lang`, DOCX's w:lang, hOCR,
// a PDF's /Lang) and the locale names of spelling dictionaries ("en_US").

#include <string>

namespace ocr {

// The tag of one engine code: the two-letter code where the language has one ("eng" -> "en"),
// a script where the code names one ("chi_tra" -> "zh-Hant", "srp_latn" -> "sr-Latn"), else
// the three-letter code itself ("ceb", "fil"). Historical forms take their language's tag
// ("enm" -> "en", "ita_old" -> "it"). Empty for codes that name no language ("osd", "equ")
// and for anything that is not an engine code. Case and surrounding blanks are ignored.
std::string language_tag(const std::string &engineCode);

// The language part of a tag: "zh-Hant" -> "zh", "en" -> "en".
std::string primary_language(const std::string &tag);

} // namespace ocr
