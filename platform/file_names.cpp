#include "file_names.h"

#include <QTextCodec>

#include <mutex>

namespace platform {
namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes available) and its code
// point; 0 when the bytes there are not one (a stray, overlong, surrogate or cut-off sequence).
// With `surrogates`, three-byte encodings of U+D800-U+DFFF count as well-formed.
int decodeOne(const unsigned char *p, int n, char32_t *cp, bool surrogates)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int len = 0;
    char32_t v = 0;
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        v = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        v = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        v = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF)
        return 0;
    if (v >= 0xD800 && v <= 0xDFFF && !surrogates)
        return 0;
    *cp = v;
    return len;
}

void appendCodePoint(QString &out, char32_t cp)
{
    if (cp >= 0x10000) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(ushort(cp));
    }
}

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-8 with stray bytes kept as U+DC80-U+DCFF. A sequence cut off at the end of a chunk is
// kept in the converter's state for the next chunk.
class ByteSafeUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (stray bytes kept)"); }
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        QByteArray buffer;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
        int n = length;
        if (state && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars; ++i)
                buffer += char(state->state_data[i]);
            buffer.append(in, length);
            state->remainingChars = 0;
            p = reinterpret_cast<const unsigned char *>(buffer.constData());
            n = buffer.size();
        }
        QString out;
        out.reserve(n);
        int i = 0;
        while (i < n) {
            char32_t cp = 0;
            const int len = decodeOne(p + i, n - i, &cp, false);
            if (len > 0) {
                appendCodePoint(out, cp);
                i += len;
                continue;
            }
            // A lead byte whose sequence continues in the next chunk waits for it.
            if (state && n - i < 4 && p[i] >= 0xC2 && p[i] <= 0xF4 && cutOff(p + i, n - i)) {
                state->remainingChars = n - i;
                for (int k = 0; k < n - i; ++k)
                    state->state_data[k] = p[i + k];
                break;
            }
            out += QChar(ushort(0xDC00 + p[i]));
            ++i;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        QByteArray out;
        out.reserve(length * 3);
        int i = 0;
        if (state && state->remainingChars > 0 && length > 0) {
            const ushort high = ushort(state->state_data[0]);
            state->remainingChars = 0;
            if (in[0].isLowSurrogate()) {
                appendUtf8(out, QChar::surrogateToUcs4(high, in[0].unicode()));
                i = 1;
            } else {
                out += '?';
            }
        }
        for (; i < length; ++i) {
            const ushort u = in[i].unicode();
            if (QChar::isHighSurrogate(u)) {
                if (i + 1 < length && in[i + 1].isLowSurrogate()) {
                    appendUtf8(out, QChar::surrogateToUcs4(u, in[i + 1].unicode()));
                    ++i;
                } else if (i + 1 == length && state) {
                    state->remainingChars = 1;
                    state->state_data[0] = u;
                } else {
                    out += '?';
                }
            } else if (u >= 0xDC80 && u <= 0xDCFF) {
                out += char(u - 0xDC00); // a stray byte of a file name
            } else if (QChar::isLowSurrogate(u)) {
                out += '?';
            } else {
                appendUtf8(out, u);
            }
        }
        return out;
    }

private:
    // Whether the bytes at p (n of them, fewer than a whole sequence) could begin a valid
    // sequence that the next chunk completes.
    static bool cutOff(const unsigned char *p, int n)
    {
        const int need = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
        if (n >= need)
            return false;
        for (int k = 1; k < n; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        return true;
    }
};

} // namespace

void useByteSafeFileNames()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QTextCodec *locale = QTextCodec::codecForLocale();
        if (!locale || locale->mibEnum() != 106)
            return;
        // Codecs are registered when made and owned by Qt from then on.
        QTextCodec::setCodecForLocale(new ByteSafeUtf8Codec);
    });
}

QByteArray toStorableUtf8(const QString &text)
{
    const QChar *d = text.constData();
    const int n = text.size();
    bool lone = false;
    for (int i = 0; i < n && !lone; ++i) {
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate())
            ++i;
        else if (d[i].isSurrogate())
            lone = true;
    }
    if (!lone)
        return text.toUtf8();
    QByteArray out;
    out.reserve(n * 3);
    for (int i = 0; i < n; ++i) {
        const ushort u = d[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(u, d[i + 1].unicode()));
            ++i;
        } else {
            appendUtf8(out, u); // a lone surrogate as its own three bytes
        }
    }
    return out;
}

QString fromStorableUtf8(const char *data, int size)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    // Only the stored form of a lone surrogate (ED A0-BF ..) needs the slow way.
    bool special = false;
    for (int i = 0; i + 1 < size && !special; ++i)
        special = p[i] == 0xED && p[i + 1] >= 0xA0;
    if (!special)
        return QString::fromUtf8(data, size);
    QString out;
    out.reserve(size);
    int i = 0;
    while (i < size) {
        char32_t cp = 0;
        const int len = decodeOne(p + i, size - i, &cp, true);
        if (len > 0) {
            appendCodePoint(out, cp);
            i += len;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
        }
    }
    return out;
}

} // namespace platform
