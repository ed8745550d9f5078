#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// File names are bytes. Qt turns them into text with the locale's codec, and its UTF-8 codec
// turns every byte that is not part of valid UTF-8 into U+FFFD: such a file is then neither
// listed under its own name nor found by it. This installs, in place of the locale's UTF-8
// codec, one that keeps those bytes: valid UTF-8 decodes as usual, and each stray byte b
// (0x80-0xFF) becomes the lone surrogate U+DC00+b, which encodes back to b (the scheme Python
// calls "surrogateescape"). Call once at start, before any file name is decoded; does nothing
// when the locale's codec is not UTF-8.
void useByteSafeFileNames();

// Text for storing (SQLite, which keeps text as bytes): UTF-8, except that the lone surrogates
// of such names are written as three-byte sequences of their own, so that a name read back
// with fromStorableUtf8() is the same text. Text without lone surrogates gives plain UTF-8.
QByteArray toStorableUtf8(const QString &text);
QString fromStorableUtf8(const char *data, int size);
inline QString fromStorableUtf8(const QByteArray &data)
{
    return fromStorableUtf8(data.constData(), data.size());
}

} // namespace platform
