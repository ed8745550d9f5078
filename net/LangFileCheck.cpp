/*
 * Ties language-data file names to their codes and passes the load check on to langcheck.
 */
#include "LangFileCheck.h"

#include "app/lang_check.h"

QString langFileProblem(const QString &dir, const QString &code)
{
    return langcheck::check(dir, code).problem;
}

QString langCodeOfFile(const QString &fileName)
{
    static const QString suffix = QStringLiteral(".traineddata");
    // A bare ".traineddata" has no code; case matters.
    if (!fileName.endsWith(suffix) || fileName.size() == suffix.size())
        return QString();
    return fileName.left(fileName.size() - suffix.size());
}
