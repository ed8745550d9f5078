#pragma once

// Reading an Error's texts on the Qt side.

#include "error.h"

#include <QString>

namespace platform {

inline QString qText(const Error &e)
{
    return QString::fromStdString(e.text);
}

inline QString qDetails(const Error &e)
{
    return QString::fromStdString(e.details);
}

} // namespace platform
