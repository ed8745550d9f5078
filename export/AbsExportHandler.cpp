/*
 * Runs each step of a handler only while nothing has failed, and answers every call with the first
 * error or success.
 */
#include "AbsExportHandler.h"

platform::Result<void> AbsExportHandler::init(const QString &path)
{
    if (!failed())
        doInit(path);
    return outcome();
}

platform::Result<void> AbsExportHandler::handle(const ExportPage &page, int index)
{
    if (!failed())
        doHandle(page, index);
    return outcome();
}

platform::Result<void> AbsExportHandler::close()
{
    // After a failure doClose is not run, so a handler cannot count on it for releasing what it
    // holds.
    if (!failed())
        doClose();
    return outcome();
}

void AbsExportHandler::fail(const QString &text, platform::ErrorCode code)
{
    if (failed())
        return; // the first failure is the one to report
    m_error = platform::Error::of(code, text);
}

platform::Result<void> AbsExportHandler::outcome() const
{
    if (failed())
        return m_error;
    return platform::Result<void>::success();
}
