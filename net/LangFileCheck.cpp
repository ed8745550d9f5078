#include "LangFileCheck.h"

#include "ocr/tesseract_ocr.h"

#include <QFileInfo>

#include <tesseract/baseapi.h>

#include <stdexcept>

QString langFileProblem(const QString &dir, const QString &code)
{
    const QFileInfo fi(dir + QLatin1Char('/') + code + QStringLiteral(".traineddata"));
    if (!fi.exists())
        return QStringLiteral("the file is missing");
    if (!fi.isFile() || !fi.isReadable())
        return QStringLiteral("the file cannot be read");
    if (fi.size() == 0)
        return QStringLiteral("the file is empty");
    tesseract::TessBaseAPI api;
    try {
        ocr::engine_init(api, QFile::encodeName(dir).constData(), code.toUtf8().constData());
    } catch (const std::exception &) {
        return QStringLiteral("the recognition engine cannot load it");
    }
    api.End();
    return QString();
}

QString langCodeOfFile(const QString &fileName)
{
    static const QString suffix = QStringLiteral(".traineddata");
    if (!fileName.endsWith(suffix) || fileName.size() == suffix.size())
        return QString();
    return fileName.left(fileName.size() - suffix.size());
}
