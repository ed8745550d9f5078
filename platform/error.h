#pragma once

#include "error_code.h"

#include <QString>

namespace platform {

// A failure as it travels up the layers to the person: what kind it is (the interface explains
// it by this alone), the technical text (shown as details), and what else is known.
struct Error
{
    ErrorCode code = ErrorCode::None;
    QString text;
    QString details;

    bool failed() const { return code != ErrorCode::None; }
    static Error of(ErrorCode code, const QString &text, const QString &details = QString())
    {
        return {code, text, details};
    }
};

} // namespace platform
