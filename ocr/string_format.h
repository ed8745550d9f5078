#pragma once

#include <string>

// printf-style formatting into a std::string.
std::string string_format(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
