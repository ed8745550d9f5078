#include "OcrLangDb.h"

#include "app/pathutil.h"
#include "app/settings.h"
#include "platform/private_temp.h"
#include "sqlite3_qt.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <mutex>
#include <stdexcept>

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
    return OcrLangDb::tdataDir().absolutePath() + QLatin1Char('/') + key +
           QStringLiteral(".traineddata");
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

// Why the last query of the catalogue failed (it opened, but could not be read), or empty
// when the last one succeeded.
std::mutex g_queryMutex;
QString g_queryProblem; // guarded by g_queryMutex

void noteQuery(const QString &problem)
{
    std::lock_guard<std::mutex> lock(g_queryMutex);
    g_queryProblem = problem;
}

QString queryProblemText(const std::exception &e)
{
    return QStringLiteral("the language catalogue cannot be read: %1")
        .arg(QString::fromUtf8(e.what()));
}

// Fills `cache` (code -> name) from the column `column` when it is empty.
QString cachedName(QHash<QString, QString> &cache, const char *column, const QString &key)
{
    std::lock_guard<std::mutex> lock(catalogueMutex());
    if (cache.isEmpty()) {
        try {
            Sqlite3Sql sql(QStringLiteral("select %1, file from tdata").arg(QLatin1String(column)));
            Sqlite3Cursor c = ocrLangDb().queryThrow(sql);
            QHash<QString, QString> read;
            while (c.moveNext())
                read.insert(c.getText(1), c.getText(0));
            cache = read;
            noteQuery(QString());
        } catch (const std::exception &e) {
            // Said by the callers through OcrLangDb::catalogueProblem(); tried again next time.
            noteQuery(queryProblemText(e));
        }
    }
    return cache.value(key);
}

} // namespace

namespace {

// Copies the catalogue resource to `path`; an empty string on success, else why not.
QString copyCatalogue(const QString &path)
{
    QFile in(QString::fromLatin1(kCatalogueResource));
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("the language catalogue is missing from the program");
    const QByteArray bytes = in.readAll();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush()) {
        const QString why = out.errorString();
        out.close();
        QFile::remove(path);
        return QStringLiteral("the language catalogue cannot be copied to %1: %2").arg(path, why);
    }
    return QString();
}

} // namespace

namespace {

std::mutex g_openMutex;
QString g_openProblem; // guarded by g_openMutex

} // namespace

QString OcrLangDb::catalogueProblem()
{
    ocrLangDb();
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (!g_openProblem.isEmpty())
            return g_openProblem;
    }
    std::lock_guard<std::mutex> lock(g_queryMutex);
    return g_queryProblem;
}

Sqlite3DB &ocrLangDb()
{
    static Sqlite3DB db;
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (db.isOpen())
        return db;

    initCatalogueResource();
    // A copy of this process's own: processes that start together never remove or rewrite a
    // copy another one has open. The folder goes when the process has ended (the next start
    // removes it).
    const QString dir = platform::processWorkDir();
    const QString path = dir + QStringLiteral("/ocrlangfile.db");
    try {
        if (dir.isEmpty())
            throw std::runtime_error("no private temporary folder for the language catalogue");
        const QString why = copyCatalogue(path);
        if (!why.isEmpty())
            throw std::runtime_error(why.toStdString());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        db.openThrow(path, QByteArray(), SQLITE_OPEN_READONLY);
        if (sqlite3_create_function_v2(db.handle, "fvalid", 1, SQLITE_ANY, nullptr, fvalid, nullptr,
                                       nullptr, nullptr) != SQLITE_OK)
            throw Sqlite3Exception(db.handle);
        g_openProblem.clear();
    } catch (const std::exception &e) {
        db.close();
        // Said by the callers (catalogueProblem()); tried again at the next use.
        g_openProblem = QString::fromUtf8(e.what());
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
    return settings::langDataUrl() + QStringLiteral("tdata.php?k=") +
           QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QString OcrLangDb::manualDownloadUrl(const QString &key) const
{
    return settings::webUrl() + QStringLiteral("download/tessdata_best/") +
           QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".traineddata");
}

platform::Result<QStringList> OcrLangDb::langs(const QString &kw) const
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
        Sqlite3DB &db = ocrLangDb();
        if (!db.isOpen())
            return platform::Result<QStringList>::fail(platform::ErrorCode::Unknown,
                                                       catalogueProblem());
        Sqlite3Cursor c = db.queryThrow(sql);
        while (c.moveNext())
            out << c.getText(0);
        noteQuery(QString());
    } catch (const std::exception &e) {
        noteQuery(queryProblemText(e));
        return platform::Result<QStringList>::fail(platform::ErrorCode::Unknown,
                                                   queryProblemText(e));
    }
    return out;
}

QDir OcrLangDb::tdataDir()
{
    const QString path = pathutil::appDataPath() + QStringLiteral("/tdata");
    QDir().mkpath(path);
    return QDir(path);
}
