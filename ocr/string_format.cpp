/*
 * Formats in two passes: the first vsnprintf only measures the text, the second fills a buffer of
 * that size; a formatting error yields an empty string.
 */
#include "string_format.h"

#include <cstdarg>
#include <cstdio>

std::string string_format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int len = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (len < 0) {
        va_end(ap2);
        return std::string();
    }
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, ap2);
    va_end(ap2);
    out.resize(static_cast<size_t>(len));
    return out;
}
