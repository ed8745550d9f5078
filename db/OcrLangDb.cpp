#include "OcrLangDb.h"

#include "app/pathutil.h"

OcrLangDb::OcrLangDb(QObject *parent)
    : QObject(parent)
{
}

QDir OcrLangDb::tdataDir()
{
    const QString path = pathutil::appDataPath() + QStringLiteral("/tdata");
    QDir().mkpath(path);
    return QDir(path);
}
