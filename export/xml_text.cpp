/*
 * Filters and shortens text by walking its UTF-16 units, treating a surrogate pair as one
 * character.
 */
#include "xml_text.h"

namespace exportutil {

QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                // Moves past the low half as well, so the check for low surrogates below meets
                // only unpaired ones.
                out += text.at(++i);
            }
            continue; // a lone high surrogate
        }
        if (c.isLowSurrogate())
            continue; // a lone low surrogate
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

QString cutToCodePoints(const QString &text, int maxChars)
{
    int chars = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Tested before a character is counted, so the cut falls between characters: "a", a pair
        // and "b" with maxChars 2 keep three units.
        if (chars == maxChars)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++chars;
    }
    return text;
}

} // namespace exportutil
