#pragma once

#include <QString>

namespace exportutil {

// `text` with what XML 1.0 forbids taken out: control characters other than tab, line feed
// and carriage return, lone surrogates, U+FFFE and U+FFFF. Recognised or edited text can hold
// them, and a file holding them does not open.
QString xmlSafe(const QString &text);

// At most `maxChars` characters (code points), never splitting a surrogate pair.
QString cutToCodePoints(const QString &text, int maxChars);

} // namespace exportutil
