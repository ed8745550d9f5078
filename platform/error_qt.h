#pragma once

// Reading an Error's texts on the Qt side.

#include "error.h"
#include "result.h"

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

// The text of a failed result's error, or an empty text for a good result: for messages that
// join what went wrong, if anything, into a sentence.
template <typename T> QString qProblem(const Result<T> &r)
{
    return r ? QString() : qText(r.error());
}

} // namespace platform
