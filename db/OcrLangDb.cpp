#include "OcrLangDb.h"

#include "app/pathutil.h"
#include "app/settings.h"
#include "platform/private_temp.h"
#include "sqlite3_qt.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <cstdio>
#include <mutex>

static void initCatalogueResource()
{
    Q_INIT_RESOURCE(ocrlangfile);
}

namespace {

const char kCatalogueResource[] = ":/qrc/ocrlangfile.db";

// Guards opening the catalogue and filling the name caches. The interface uses them from its
// own thread only; the command line and tests may not.
std::mutex &catalogueMutex()
{
    static std::mutex m;
    return m;
}

QString dataFilePath(const QString &key)
{
    return OcrLangDb::tdataDir().absolutePath() + QLatin1Char('/') + key
           + QStringLiteral(".traineddata");
}

void fvalid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    QString code;
    if (argc > 0) {
        const unsigned char *text = sqlite3_value_text(argv[0]);
        if (text)
            code = QString::fromUtf8(reinterpret_cast<const char *>(text));
    }
    sqlite3_result_int(ctx, QFileInfo::exists(dataFilePath(code)) ? 1 : 0);
}

// Fills `cache` (code -> name) from the column `column` when it is empty.
QString cachedName(QHash<QString, QString> &cache, const char *column, const QString &key)
{
    std::lock_guard<std::mutex> lock(catalogueMutex());
    if (cache.isEmpty()) {
        try {
            Sqlite3Sql sql(QStringLiteral("select %1, file from tdata").arg(QLatin1String(column)));
            Sqlite3Cursor c = ocrLangDb().queryThrow(sql);
            while (c.moveNext())
                cache.insert(c.getText(1), c.getText(0));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    return cache.value(key);
}

} // namespace

Sqlite3DB &ocrLangDb()
{
    static Sqlite3DB db;
    static std::mutex openMutex;
    std::lock_guard<std::mutex> lock(openMutex);
    if (db.isOpen())
        return db;

    initCatalogueResource();
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(kCatalogueResource), QCryptographicHash::Md5).toHex());
    const QString path = platform::privateTempPath(name);
    try {
        if (path.isEmpty())
            throw std::runtime_error("no private temporary folder for the language catalogue");
        QFile::remove(path);
        if (!QFile::copy(QString::fromLatin1(kCatalogueResource), path))
            throw std::runtime_error("cannot copy the language catalogue to " + path.toStdString());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        db.openThrow(path, QByteArray(), SQLITE_OPEN_READWRITE);
        if (sqlite3_create_function_v2(db.handle, "fvalid", 1, SQLITE_ANY, nullptr, fvalid,
                                       nullptr, nullptr, nullptr)
            != SQLITE_OK)
            throw Sqlite3Exception(db.handle);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return db;
}

OcrLangDb::OcrLangDb(QObject *parent)
    : QObject(parent)
{
}

QString OcrLangDb::engName(const QString &key) const
{
    static QHash<QString, QString> cache;
    return cachedName(cache, "eng", key);
}

QString OcrLangDb::nativeName(const QString &key) const
{
    static QHash<QString, QString> cache;
    return cachedName(cache, "native", key);
}

QString OcrLangDb::tdataPath() const
{
    return tdataDir().absolutePath();
}

QString OcrLangDb::langFilePath(const QString &key) const
{
    return dataFilePath(key);
}

bool OcrLangDb::isLangExists(const QString &key) const
{
    return QFileInfo::exists(langFilePath(key));
}

QString OcrLangDb::downloadUrl(const QString &key) const
{
    return settings::langDataUrl() + QStringLiteral("tdata.php?k=")
           + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QString OcrLangDb::manualDownloadUrl(const QString &key) const
{
    return settings::webUrl() + QStringLiteral("download/tessdata_best/")
           + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".traineddata");
}

QStringList OcrLangDb::langs(const QString &kw) const
{
    QStringList out;
    try {
        Sqlite3Sql sql("select file from tdata");
        if (!kw.isEmpty()) {
            sql.appendSql(QStringLiteral(" where eng like ? or native like ?"));
            const QString pattern = QLatin1Char('%') + kw + QLatin1Char('%');
            sql.addTextParam(pattern);
            sql.addTextParam(pattern);
        }
        sql.appendSql(QStringLiteral(" order by fvalid(file) desc, eng asc"));
        Sqlite3Cursor c = ocrLangDb().queryThrow(sql);
        while (c.moveNext())
            out << c.getText(0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        out.clear();
    }
    return out;
}

QDir OcrLangDb::tdataDir()
{
    const QString path = pathutil::appDataPath() + QStringLiteral("/tdata");
    QDir().mkpath(path);
    return QDir(path);
}
