/*
 * Ties language-data file names to their codes and turns the engine check's problem text into a
 * Result, where an empty text means success.
 */
#include "LangFileCheck.h"

#include "app/lang_check.h"

platform::Result<void> checkLangFile(const QString &dir, const QString &code)
{
    const QString problem = langcheck::check(dir, code).problem;
    if (problem.isEmpty())
        return platform::Result<void>::success();
    return platform::Error::of(platform::ErrorCode::LanguageFileUnusable, problem);
}

QString langCodeOfFile(const QString &fileName)
{
    static const QString suffix = QStringLiteral(".traineddata");
    // The ending is matched in exact case, and a bare ".traineddata" also gives an empty string.
    if (!fileName.endsWith(suffix) || fileName.size() == suffix.size())
        return QString();
    return fileName.left(fileName.size() - suffix.size());
}
