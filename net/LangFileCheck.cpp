#include "LangFileCheck.h"

#include "ocr/tesseract_ocr.h"

#include <QFile>

QString langFileProblem(const QString &dir, const QString &code)
{
    return QString::fromStdString(ocr::language_data_problem(
        QFile::encodeName(dir).toStdString(), code.toUtf8().toStdString()));
}

QString langCodeOfFile(const QString &fileName)
{
    static const QString suffix = QStringLiteral(".traineddata");
    if (!fileName.endsWith(suffix) || fileName.size() == suffix.size())
        return QString();
    return fileName.left(fileName.size() - suffix.size());
}
