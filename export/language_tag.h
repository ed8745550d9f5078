#pragma once

#include <QString>
#include <QStringList>

// Language tags (BCP 47, as HTML's `lang`, DOCX's w:lang, hOCR and a PDF's /Lang take them)
// for the recognition languages, which are named by the engine's codes ("eng", "chi_sim",
// "srp_latn", ...).
namespace exportutil {

// The tag of one engine code: the two-letter code where the language has one ("eng" -> "en"),
// a script where the code names one ("chi_tra" -> "zh-Hant", "srp_latn" -> "sr-Latn"), else
// the three-letter code itself ("ceb", "fil"). Historical forms take their language's tag
// ("enm" -> "en", "ita_old" -> "it"). Empty for codes that name no language ("osd", "equ")
// and for anything that is not an engine code.
QString languageTag(const QString &engineCode);

// The tag of a page recognised with `mainlang` (and `otherlangs`): that of the main language,
// else of the first other one that has a tag; empty when none has.
QString languageTag(const QString &mainlang, const QStringList &otherlangs);

} // namespace exportutil
