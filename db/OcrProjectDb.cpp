#include "OcrProjectDb.h"

#include "app/pathutil.h"
#include "app/settings.h"
#include "model/OcrImgItem.h"
#include "model/OcrImgModel.h"
#include "sqlite3_qt.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QtGlobal>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const char kInvalidDb[] = "invalid db.";
const char kSuffix[] = ".lxi2tpro";
constexpr int kKeepProjects = 10;

std::mutex &creationMutex()
{
    static std::mutex m;
    return m;
}

QFileInfoList projectFiles(const QDir &dir)
{
    return dir.entryInfoList(QStringList{QStringLiteral("*") + QLatin1String(kSuffix)},
                             QDir::Files, QDir::Time);
}

// The name follows the file format: the digest of the time and a number from qrand(), seeded
// once per process with the time in seconds.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QString newProjectName()
{
    static std::once_flag seeded;
    std::call_once(seeded, [] { qsrand(uint(QDateTime::currentDateTimeUtc().toSecsSinceEpoch())); });
    const QString seed =
        QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(qrand());
    return QString::fromLatin1(
               QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex())
           + QLatin1String(kSuffix);
}
QT_WARNING_POP

} // namespace

QString otherlangs2str(const QList<QVariant> &langs)
{
    QStringList parts;
    for (const QVariant &v : langs)
        parts << v.toString();
    return parts.join(QLatin1Char('+'));
}

QVariantList str2otherlangs(const QString &text)
{
    QVariantList out;
    for (const QString &p : text.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        out << p;
    return out;
}

const char *OcrProjectDb::schemaSql()
{
    return "create table ocrmodel(page_dewarp int,detect_tables int,field_cspan int,"
           "field_width int,mainlang varchar,otherlangs varchar,create_time int);"
           "create table ocritem(src varchar PRIMARY KEY NOT NULL,sort int,org_src varchar,"
           "is_running int,is_suc int,err varchar,page_dewarp int,detect_tables int,"
           "html varchar,mainlang varchar,otherlangs varchar,ocrres blob);"
           "create table ocritem_field(iitem int NOT NULL,ifield int NOT NULL,val varchar,"
           "conf int,primary key(iitem, ifield));";
}

QByteArray OcrProjectDb::projectKey()
{
    static const QByteArray key = QByteArray::fromBase64(settings::projectKey().toLatin1());
    return key;
}

OcrProjectDb *OcrProjectDb::current(bool openIfInvalid)
{
    std::lock_guard<std::mutex> lock(creationMutex());
    static OcrProjectDb *instance = new OcrProjectDb; // lives until the process ends
    if (openIfInvalid) {
        Lock l(instance->m_mutex);
        if (!instance->connected() && !instance->m_shutDown) {
            instance->m_lastError = QString::fromLatin1(kInvalidDb);
            instance->open(QString());
        }
    }
    return instance;
}

void OcrProjectDb::shutdown()
{
    OcrProjectDb *db = current(false);
    Lock l(db->m_mutex);
    db->closeLocked();
    db->m_shutDown = true;
}

bool OcrProjectDb::isShutDown() const
{
    Lock l(m_mutex);
    return m_shutDown;
}

OcrProjectDb::~OcrProjectDb()
{
    close();
}

bool OcrProjectDb::fail(const QString &why)
{
    m_lastError = why;
    return false;
}

bool OcrProjectDb::connected() const
{
    return m_db && m_db->handle;
}

QString OcrProjectDb::lastError() const
{
    Lock l(m_mutex);
    return m_lastError;
}

QString OcrProjectDb::path() const
{
    Lock l(m_mutex);
    return m_path;
}

bool OcrProjectDb::openCheck()
{
    Lock l(m_mutex);
    if (connected())
        return true;
    return fail(QString::fromLatin1(kInvalidDb));
}

bool OcrProjectDb::open(const QString &nameIn)
{
    Lock l(m_mutex);
    if (m_shutDown)
        return fail(QString::fromLatin1(kInvalidDb));
    QString name = nameIn;
    const QDir root = projectsRootDir();
    try {
        if (name.isEmpty()) {
            QDir().mkpath(root.absolutePath());
            const QFileInfoList files = projectFiles(root);
            for (int i = kKeepProjects - 1; i < files.size(); ++i) {
                const QString p = files.at(i).absoluteFilePath();
                QFile::remove(p);
                QFile::remove(p + QStringLiteral("-wal"));
                QFile::remove(p + QStringLiteral("-shm"));
            }
            name = newProjectName();
        }
        const QString path = root.absolutePath() + QLatin1Char('/') + name;
        closeLocked();
        m_db = std::make_unique<Sqlite3DB>();
        if (QFileInfo::exists(path)) {
            m_db->openThrow(path, projectKey(), SQLITE_OPEN_READWRITE);
        } else {
            QDir().mkpath(root.absolutePath());
            m_db->openThrow(path, projectKey(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            QString err;
            if (m_db->exec(QString::fromLatin1(schemaSql()), err) != SQLITE_OK)
                throw Sqlite3Exception(err.toUtf8(), SQLITE_ERROR);
        }
        m_path = path;
        QString ignored;
        m_db->exec(QStringLiteral("PRAGMA journal_mode=WAL;"), ignored);
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

void OcrProjectDb::close()
{
    Lock l(m_mutex);
    closeLocked();
}

void OcrProjectDb::closeLocked()
{
    if (!m_db)
        return;
    if (m_db->handle) {
        saveManifest();
        sqlite3_wal_checkpoint_v2(m_db->handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
    }
    m_db.reset();
}

void OcrProjectDb::saveManifest()
{
    Lock l(m_mutex);
    if (!connected())
        return;
    try {
        QJsonObject obj;
        {
            Sqlite3Cursor c = m_db->queryThrow("select create_time from ocrmodel limit 1");
            if (c.moveNext())
                obj.insert(QStringLiteral("created"), c.getInt64(0));
        }
        QStringList names;
        {
            Sqlite3Cursor c = m_db->queryThrow("select src from ocritem order by rowid asc");
            while (c.moveNext())
                names << QFileInfo(c.getText(0)).fileName();
        }
        obj.insert(QStringLiteral("detail"), names.join(QLatin1Char('\n')));
        QSaveFile f(m_path + QStringLiteral(".manifest"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QJsonDocument(obj).toJson(QJsonDocument::Indented));
            f.commit();
        }
    } catch (const std::exception &) {
        // A manifest is a convenience; failures leave no error text.
    }
}

QList<OcrProjectInfo> OcrProjectDb::projectInfos()
{
    QList<OcrProjectInfo> infos;
    const QLocale locale = QLocale::system();
    for (const QFileInfo &fi : projectFiles(projectsRootDir())) {
        OcrProjectInfo info;
        info.fn = fi.fileName();
        info.modified = locale.toString(fi.lastModified(), QLocale::ShortFormat);
        info.created = info.modified;
        QFile manifest(fi.absoluteFilePath() + QStringLiteral(".manifest"));
        if (manifest.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(manifest.readAll());
            if (doc.isObject()) {
                const QJsonObject obj = doc.object();
                const qint64 secs = obj.value(QStringLiteral("created")).toVariant().toLongLong();
                info.created = locale.toString(QDateTime::fromSecsSinceEpoch(secs),
                                               QLocale::ShortFormat);
                info.detail = obj.value(QStringLiteral("detail")).toString();
            }
        }
        infos << info;
    }
    return infos;
}

void OcrProjectDb::removeProject(const QString &fn)
{
    // Only names of files in the projects folder: a name with a path part is not a project.
    if (fn.isEmpty() || fn.contains(QLatin1Char('/')) || fn == QLatin1String("..")
        || fn == QLatin1String("."))
        return;
    const QString base = projectsRootDir().absolutePath() + QLatin1Char('/') + fn;
    for (const char *ext : {"", "-wal", "-shm", ".manifest"})
        QFile::remove(base + QLatin1String(ext));
}

int OcrProjectDb::findItem(const QString &src)
{
    Lock l(m_mutex);
    if (!openCheck())
        return 0;
    try {
        Sqlite3Sql sql("select rowid from ocritem where src=?");
        sql.addTextParam(src);
        Sqlite3Cursor c = m_db->queryThrow(sql);
        return c.moveNext() ? c.getInt(0) : 0;
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return 0;
    }
}

bool OcrProjectDb::saveItemInfo(const OcrImgItem *item)
{
    return saveItemRecord(item->record());
}

bool OcrProjectDb::saveItemRecord(const OcrImgItemRecord &r)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        Sqlite3Row row;
        const int rowid = findItem(r.src);
        if (rowid > 0)
            row.setVal(QStringLiteral("rowid"), rowid);
        row.setVal(QStringLiteral("src"), r.src);
        row.setVal(QStringLiteral("org_src"), r.orgSrc);
        row.setVal(QStringLiteral("is_running"), r.isRunning ? 1 : 0);
        row.setVal(QStringLiteral("is_suc"), r.isSuc ? 1 : 0);
        row.setVal(QStringLiteral("err"), r.errStr);
        row.setVal(QStringLiteral("page_dewarp"), r.pageDewarp ? 1 : 0);
        row.setVal(QStringLiteral("detect_tables"), r.detectTables ? 1 : 0);
        row.setVal(QStringLiteral("html"), r.htmlResult);
        row.setVal(QStringLiteral("mainlang"), r.mainlang);
        row.setVal(QStringLiteral("otherlangs"), otherlangs2str(r.otherlangs));
        row.setVal(QStringLiteral("ocrres"), r.ocrres);
        m_db->executeThrow(row.insertSql(QStringLiteral("ocritem"), {}, QStringLiteral("replace into")));
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::saveRunResult(const OcrImgItemRecord &record)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        Sqlite3Transaction tran(*m_db);
        if (!saveItemRecord(record))
            return false;
        const int iitem = findItem(record.src);
        if (!clearFieldsLocked(iitem))
            return false;
        tran.commit();
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::updateItemHtml(const QString &src, const QString &html)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        Sqlite3Sql sql("update ocritem set html=? where src=?");
        sql.addTextParam(html);
        sql.addTextParam(src);
        m_db->executeThrow(sql);
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::saveFieldLocked(int iitem, int ifield, const OcrImgItemField &field)
{
    Sqlite3Row row;
    row.setVal(QStringLiteral("iitem"), iitem);
    row.setVal(QStringLiteral("ifield"), ifield);
    row.setVal(QStringLiteral("val"), field.text);
    row.setVal(QStringLiteral("conf"), field.conf);
    m_db->executeThrow(
        row.insertSql(QStringLiteral("ocritem_field"), {}, QStringLiteral("replace into")));
    return true;
}

bool OcrProjectDb::saveItemField(int iitem, int ifield, const OcrImgItemField &field)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        return saveFieldLocked(iitem, ifield, field);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::saveItemField(const QString &src, int ifield, const OcrImgItemField &field)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    return saveItemField(findItem(src), ifield, field);
}

bool OcrProjectDb::clearFieldsLocked(int iitem)
{
    Sqlite3Sql sql("delete from ocritem_field where iitem=?");
    sql.addIntParam(iitem);
    m_db->executeThrow(sql);
    return true;
}

bool OcrProjectDb::clearItemFields(int iitem)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        return clearFieldsLocked(iitem);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::clearSaveItemFields(const OcrImgItem *item)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    const int iitem = findItem(item->src());
    if (!clearItemFields(iitem))
        return false;
    const QList<OcrImgItemField> &fields = item->fields();
    for (int i = 0; i < fields.size(); ++i)
        if (!saveItemField(iitem, i, fields.at(i)))
            return false;
    return true;
}

bool OcrProjectDb::removeItemField(const QString &src, int ifield)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        const int iitem = findItem(src);
        m_db->executeThrow(Sqlite3Sql(
            QStringLiteral("delete from ocritem_field where iitem=%1 and ifield=%2").arg(iitem).arg(ifield)));
        m_db->executeThrow(Sqlite3Sql(
            QStringLiteral("update ocritem_field set ifield=ifield-1 where iitem=%1 and ifield>=%2")
                .arg(iitem)
                .arg(ifield)));
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::removeItem(const QString &src)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        Sqlite3Sql fields("delete from ocritem_field where iitem=?");
        fields.addIntParam(findItem(src));
        m_db->executeThrow(fields);
        Sqlite3Sql item("delete from ocritem where src=?");
        item.addTextParam(src);
        m_db->executeThrow(item);
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::saveModelInfo(OcrImgModel *model)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    try {
        Sqlite3Row row;
        row.setVal(QStringLiteral("rowid"), 1);
        row.setVal(QStringLiteral("page_dewarp"), model->pageDewarp() ? 1 : 0);
        row.setVal(QStringLiteral("detect_tables"), model->detectTables() ? 1 : 0);
        row.setVal(QStringLiteral("field_cspan"), model->fieldCspan());
        row.setVal(QStringLiteral("field_width"), model->fieldWidth());
        row.setVal(QStringLiteral("mainlang"), model->mainlang());
        row.setVal(QStringLiteral("otherlangs"), otherlangs2str(model->otherlangs()));
        row.setVal(QStringLiteral("create_time"),
                   int(quint32(model->createTime().toSecsSinceEpoch())));
        m_db->executeThrow(row.insertSql(QStringLiteral("ocrmodel"), {}, QStringLiteral("replace into")));
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool OcrProjectDb::readData(OcrImgModel *model)
{
    Lock l(m_mutex);
    if (!openCheck())
        return false;
    QList<OcrImgItem *> running;
    try {
        {
            Sqlite3Cursor c = m_db->queryThrow("select * from ocrmodel limit 1");
            if (c.moveNext()) {
                model->setPageDewarp(c.getInt("page_dewarp") > 0);
                model->setDetectTables(c.getInt("detect_tables") > 0);
                model->setFieldCspan(c.getInt("field_cspan"));
                model->setFieldWidth(c.getInt("field_width"));
                model->setMainlang(c.getText("mainlang"));
                model->setOtherlangs(str2otherlangs(c.getText("otherlangs")));
                model->setCreateTime(
                    QDateTime::fromSecsSinceEpoch(qint64(quint32(c.getInt("create_time")))));
            }
        }
        Sqlite3Cursor c = m_db->queryThrow("select rowid, * from ocritem order by rowid asc");
        while (c.moveNext()) {
            auto *item = new OcrImgItem(model);
            item->setSrc(c.getText("src"));
            item->setOrgSrc(c.getText("org_src"));
            item->setIsRunning(c.getInt("is_running") > 0);
            item->setIsSuc(c.getInt("is_suc") > 0);
            item->setErrStr(c.getText("err"));
            item->setPageDewarp(c.getInt("page_dewarp") > 0);
            item->setDetectTables(c.getInt("detect_tables") > 0);
            item->setHtmlResult(c.getText("html"));
            item->setMainlang(c.getText("mainlang"));
            item->setOtherlangs(str2otherlangs(c.getText("otherlangs")));
            item->unserializeOcrResults(c.getBlob("ocrres"));
            model->appendLoadedItem(item);
            Sqlite3Cursor f = m_db->queryThrow(Sqlite3Sql(
                QStringLiteral("select * from ocritem_field where iitem=%1 order by ifield asc")
                    .arg(c.getInt64("rowid"))));
            while (f.moveNext()) {
                OcrImgItemField field;
                field.text = f.getText("val");
                field.conf = f.getInt("conf");
                item->fields() << field;
            }
            if (item->isRunning())
                running << item;
        }
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    for (OcrImgItem *item : running)
        model->startItem(item);
    return true;
}
