#pragma once

#include "error_code.h"

#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// A failure as it travels up the layers to the person: what kind it is (the interface explains
// it by this alone), the technical text (shown as details), and what else is known.
//
// Plain C++, so that the processing libraries hand errors up in the same form as the rest:
// texts are UTF-8. Code on Qt builds one from QString texts with Error::of as from any other
// string, and reads them back with qText() and qDetails() (error_qt.h).
struct Error
{
    ErrorCode code = ErrorCode::None;
    std::string text;
    std::string details;

    bool failed() const { return code != ErrorCode::None; }

    static Error of(ErrorCode code, std::string text, std::string details = std::string())
    {
        return {code, std::move(text), std::move(details)};
    }
    static Error of(ErrorCode code, const char *text) { return {code, text ? text : "", {}}; }
    // Any string type with toStdString() (QString: UTF-8).
    template <typename S, typename = decltype(std::declval<const S &>().toStdString())>
    static Error of(ErrorCode code, const S &text)
    {
        return {code, text.toStdString(), {}};
    }
    template <typename S, typename = decltype(std::declval<const S &>().toStdString())>
    static Error of(ErrorCode code, const S &text, const S &details)
    {
        return {code, text.toStdString(), details.toStdString()};
    }

    bool operator==(const Error &o) const
    {
        return code == o.code && text == o.text && details == o.details;
    }
    bool operator!=(const Error &o) const { return !(*this == o); }
};

} // namespace platform
