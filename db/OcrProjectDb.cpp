#include "OcrProjectDb.h"

#include "app/pathutil.h"
#include "app/settings.h"
#include "platform/error_qt.h"
#include "platform/file_lock.h"
#include "platform/regular_file.h"
#include "sqlite3_qt.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const char kInvalidDb[] = "invalid db.";
const char kSuffix[] = ".lxi2tpro";
constexpr int kKeepProjects = 10;

// The time of a project's last write: its file's or its journal's, whichever is later. A long
// run writes through the journal ("-wal"); its main file changes only at checkpoints and may
// look hours old while the run goes on.
QDateTime lastWrite(const QFileInfo &fi)
{
    QDateTime t = fi.lastModified();
    const QFileInfo wal(fi.absoluteFilePath() + QStringLiteral("-wal"));
    if (wal.isFile() && wal.lastModified() > t)
        t = wal.lastModified();
    return t;
}

// The project files of the folder, newest last write first.
QFileInfoList projectFiles(const QDir &dir)
{
    QFileInfoList files = dir.entryInfoList(
        QStringList{QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Time);
    QList<QPair<QDateTime, QFileInfo>> timed;
    for (const QFileInfo &fi : files)
        timed << qMakePair(lastWrite(fi), fi);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    files.clear();
    for (const auto &t : timed)
        files << t.second;
    return files;
}

std::atomic<int> g_busyWaitMs{0};

OcrProjectDb::Cause causeOfSqlite(int code)
{
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return OcrProjectDb::Cause::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return OcrProjectDb::Cause::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return OcrProjectDb::Cause::NotWritable;
    case SQLITE_NOTADB:
        return OcrProjectDb::Cause::WrongKey;
    case SQLITE_CORRUPT:
        return OcrProjectDb::Cause::Damaged;
    default:
        return OcrProjectDb::Cause::Other;
    }
}

OcrProjectDb::Cause causeOfErrno(int e)
{
    switch (e) {
    case ENOSPC:
    case EDQUOT:
        return OcrProjectDb::Cause::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return OcrProjectDb::Cause::NotWritable;
    default:
        return OcrProjectDb::Cause::Other;
    }
}

// Why the project file at `path`, or one of SQLite's side files beside it, cannot be opened
// as a file; empty when nothing is in the way.
QString sideFileProblem(const QString &path)
{
    for (const QString &f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QString why = platform::qProblem(platform::checkRegularFile(f));
        if (!why.isEmpty())
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f), why);
    }
    return QString();
}

// The name follows the file format: an MD5 digest in hex. What is digested is the time with
// 64 bits from the system's random source, so that runs started in the same millisecond (several
// conversions started at once, as the archive recipe does) never choose the same name; a number
// from qrand() seeded with the time in seconds, as before, gave two such runs the same name and
// the second could not save its work.
QString newProjectName()
{
    const QString seed = QStringLiteral("%1-%2")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QRandomGenerator::system()->generate64());
    return QString::fromLatin1(
               QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QLatin1String(kSuffix);
}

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

bool OcrProjectDb::projectKey(QByteArray *key, QString *why)
{
    const QString text = settings::projectKey().trimmed();
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    bool ok = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
              !decoded.decoded.isEmpty() && text.toLatin1() == text.toUtf8();
    if (ok) {
        if (key)
            *key = decoded.decoded;
        return true;
    }
    if (why)
        *why = QStringLiteral("The project key (setting LEXIRO_PROJECT_KEY) is not valid Base64 "
                              "text, so no project can be opened or saved. Correct the setting "
                              "or remove it to use the built-in key.");
    return false;
}

OcrProjectDb::OcrProjectDb() = default;

OcrProjectDb::~OcrProjectDb()
{
    close();
}

bool OcrProjectDb::fail(const QString &why, Cause cause)
{
    m_lastError = why;
    m_cause = cause;
    return false;
}

OcrProjectDb::Cause OcrProjectDb::lastErrorCause() const
{
    Lock l(m_mutex);
    return m_cause;
}

platform::ErrorCode OcrProjectDb::lastErrorCode() const
{
    switch (lastErrorCause()) {
    case Cause::None:
        return platform::ErrorCode::None;
    case Cause::DiskFull:
        return platform::ErrorCode::DiskFull;
    case Cause::NotAFile:
        return platform::ErrorCode::NotAFile;
    default:
        return platform::ErrorCode::Unknown;
    }
}

QString OcrProjectDb::lastErrorAdvice() const
{
    Lock l(m_mutex);
    const QString folder = QDir::toNativeSeparators(projectsRootDir().absolutePath());
    switch (m_cause) {
    case Cause::None:
    case Cause::BadKeySetting:
    case Cause::NotAFile:
        return QString();
    case Cause::DiskFull:
        return QStringLiteral("The disk holding %1 is full: free some space on it.").arg(folder);
    case Cause::Busy:
        return QStringLiteral(
            "The project is busy: another process (the application or a lexiro-cli "
            "run) is using it. Try again when it has finished.");
    case Cause::NotWritable:
        return QStringLiteral("The folder %1 cannot be written: make it writable, or set HOME to a "
                              "folder you can write to.")
            .arg(folder);
    case Cause::WrongKey:
        return QStringLiteral(
            "The project file cannot be read with the project key in use: it was "
            "written with another key (setting LEXIRO_PROJECT_KEY), or it is not a "
            "project file.");
    case Cause::Damaged:
        return QStringLiteral("The project file is damaged.");
    case Cause::Other:
        break;
    }
    return QStringLiteral("Check that the disk is not full and that %1 can be written.")
        .arg(folder);
}

void OcrProjectDb::setBusyWait(int msecs)
{
    g_busyWaitMs = std::max(0, msecs);
}

int OcrProjectDb::busyWait()
{
    return g_busyWaitMs;
}

bool OcrProjectDb::connected() const
{
    return m_db && m_db->handle;
}

bool OcrProjectDb::isOpen() const
{
    Lock l(m_mutex);
    return connected();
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

QString OcrProjectDb::fileName() const
{
    Lock l(m_mutex);
    return m_path.isEmpty() ? QString() : QFileInfo(m_path).fileName();
}

namespace {

// The projects folder, made when missing and closed to other users.
bool makePrivateFolder(const QDir &root, QString *why, OcrProjectDb::Cause *cause = nullptr)
{
    const QString p = root.absolutePath();
    errno = 0;
    if (!QDir().mkpath(p) || !QFileInfo(p).isDir()) {
        const int e = errno;
        if (cause)
            *cause = e == ENOSPC || e == EDQUOT ? OcrProjectDb::Cause::DiskFull
                                                : OcrProjectDb::Cause::NotWritable;
        *why =
            e == ENOSPC || e == EDQUOT
                ? QStringLiteral("The projects folder %1 cannot be created: %2.")
                      .arg(QDir::toNativeSeparators(p), QString::fromLocal8Bit(std::strerror(e)))
                : QStringLiteral("The projects folder %1 cannot be created: a file of that name is "
                                 "in the way, or its parent folder is not writable.")
                      .arg(QDir::toNativeSeparators(p));
        return false;
    }
    ::chmod(QFile::encodeName(p).constData(), 0700);
    return true;
}

// Creates an empty file readable by its owner only; SQLite takes it as a new database and
// gives its "-wal" and "-shm" files the same mode.
bool createPrivateFile(const QString &path, QString *why, OcrProjectDb::Cause *cause)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        *cause = causeOfErrno(e);
        *why = QStringLiteral("The project file %1 cannot be created: %2")
                   .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    ::close(fd);
    return true;
}

void tightenMode(const QString &path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    if (::stat(p.constData(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::chmod(p.constData(), st.st_mode & 0700);
}

} // namespace

namespace {

// Columns added after the first file format. Files written before have them added when opened;
// their pages read back with the columns empty (NULL), which means "not known".
void addLaterColumns(Sqlite3DB &db)
{
    const struct
    {
        const char *table;
        const char *column;
        const char *type;
    } later[] = {{"ocritem", "view_src", "varchar"},
                 {"ocritem", "rec_width", "int"},
                 {"ocritem", "rec_height", "int"},
                 {"ocritem", "err_code", "varchar"},
                 {"ocrmodel", "rotate_upright", "int"}};
    for (const auto &c : later) {
        if (db.tbInfo(QLatin1String(c.table)).contains(QLatin1String(c.column)))
            continue;
        db.executeThrow(Sqlite3Sql(
            QStringLiteral("alter table %1 add column %2 %3")
                .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(c.type))));
    }
}

} // namespace

namespace {

// A project's manifest, read only when it is a regular file; false when there is none that
// can be read as a JSON object.
bool readManifest(const QString &projectPath, QJsonObject *out)
{
    QFile manifest;
    if (!QFileInfo::exists(projectPath + QStringLiteral(".manifest")) ||
        !platform::openRegularForReading(manifest, projectPath + QStringLiteral(".manifest")))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(manifest.read(1 << 24));
    if (!doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

// Whether a manifest says its project holds no page.
bool saysEmpty(const QJsonObject &manifest)
{
    return manifest.contains(QStringLiteral("detail")) &&
           manifest.value(QStringLiteral("detail")).toString().isEmpty();
}

// A project as a person can recognise it in a message: its file name, when it was made and
// its first pages ("“3f…e1.lxi2tpro” (created 16/12/2026 14:02; memo.png, invoice.png and 3
// more)").
QString describeProject(const QFileInfo &fi)
{
    QString text = QStringLiteral("\u201C%1\u201D").arg(fi.fileName());
    QJsonObject manifest;
    if (!readManifest(fi.absoluteFilePath(), &manifest))
        return text;
    QStringList parts;
    const qint64 secs = manifest.value(QStringLiteral("created")).toVariant().toLongLong();
    if (secs > 0)
        parts << QStringLiteral("created %1")
                     .arg(QLocale::system().toString(QDateTime::fromSecsSinceEpoch(secs),
                                                     QLocale::ShortFormat));
    const QStringList pages = manifest.value(QStringLiteral("detail"))
                                  .toString()
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!pages.isEmpty()) {
        QString list = pages.mid(0, 3).join(QStringLiteral(", "));
        if (pages.size() > 3)
            list += QStringLiteral(" and %1 more").arg(pages.size() - 3);
        parts << list;
    }
    return parts.isEmpty() ? text
                           : text + QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("; ")));
}

} // namespace

bool OcrProjectDb::create()
{
    Lock l(m_mutex);
    closeLocked();
    m_busy = false;
    const QDir root = projectsRootDir();
    QString why;
    if (!projectKey(nullptr, &why))
        return fail(why, Cause::BadKeySetting);
    Cause cause = Cause::Other;
    if (!makePrivateFolder(root, &why, &cause))
        return fail(why, cause);
    // Empty projects left by killed runs take no place among the ten.
    removeLeftovers();
    // Named projects stay: only automatic ones count and go, the oldest last write first, and
    // never one that a process has open (it would go on writing into deleted files).
    QFileInfoList files;
    for (const QFileInfo &fi : projectFiles(root))
        if (isAutomaticName(fi.fileName()))
            files << fi;
    m_prunedNotes.clear();
    m_pruneProblems.clear();
    for (int i = kKeepProjects - 1; i < files.size(); ++i) {
        const QString fn = files.at(i).fileName();
        if (isInUse(fn))
            continue;
        const QString named = describeProject(files.at(i));
        bool busy = false;
        if (removeProject(fn, &why, &busy))
            m_prunedNotes << QStringLiteral(
                                 "Removed the oldest project %1: only the ten most recent "
                                 "projects are kept.")
                                 .arg(named);
        else if (busy)
            // Opened since the listing, or being removed by a run that started with this one
            // and found the same oldest projects: either way not ours to remove, nor a problem.
            continue;
        else if (QFileInfo::exists(files.at(i).absoluteFilePath()))
            m_pruneProblems << QStringLiteral(
                                   "The oldest project %1 could not be removed to keep only "
                                   "the ten most recent projects. %2")
                                   .arg(named, why);
        else
            m_prunedNotes << QStringLiteral(
                                 "Removed the oldest project %1: only the ten most recent "
                                 "projects are kept. %2")
                                 .arg(named, why);
    }
    if (!openPath(root.absolutePath() + QLatin1Char('/') + newProjectName(), true))
        return false;
    // Until its first page, the manifest says the project is empty, so that a run killed
    // before then leaves nothing in the list (and the next start removes the file).
    saveManifest();
    return true;
}

QStringList OcrProjectDb::prunedNotes() const
{
    Lock l(m_mutex);
    return m_prunedNotes;
}

QStringList OcrProjectDb::pruneProblems() const
{
    Lock l(m_mutex);
    return m_pruneProblems;
}

bool OcrProjectDb::open(const QString &name)
{
    Lock l(m_mutex);
    closeLocked();
    m_busy = false;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return fail(QStringLiteral("\"%1\" is not the name of a stored project.").arg(name));
    const QDir root = projectsRootDir();
    const QString path = root.absolutePath() + QLatin1Char('/') + name;
    QString why;
    Cause cause = Cause::Other;
    if (!QFileInfo::exists(path) && !makePrivateFolder(root, &why, &cause))
        return fail(why, cause);
    bool fresh = false;
    const bool missing = !QFileInfo::exists(path);
    if (!openPath(path, missing, &fresh)) {
        // Another run made it between the look and the lock (it held the lock while it
        // did): what it made is opened and added to.
        if (!missing || !QFileInfo::exists(path) || !openPath(path, false, &fresh))
            return false;
        m_lastError.clear();
        m_cause = Cause::None;
    }
    // Opened by no other store of this process: pictures that a killed run rendered for it but
    // never stored as pages are removed.
    if (fresh)
        removeUnreferencedPages();
    return true;
}

namespace {

// The project locks this process holds, by lock file path: the stores of one process that open
// the same project share its lock, which is given up when the last of them lets it go.
std::mutex g_locksMutex;
std::map<QString, std::weak_ptr<platform::FileLock>> g_locks;

std::shared_ptr<platform::FileLock> heldLock(const QString &lockPath)
{
    std::lock_guard<std::mutex> l(g_locksMutex);
    const auto it = g_locks.find(lockPath);
    return it == g_locks.end() ? nullptr : it->second.lock();
}

void keepLock(const std::shared_ptr<platform::FileLock> &lock)
{
    std::lock_guard<std::mutex> l(g_locksMutex);
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->second.expired() ? g_locks.erase(it) : std::next(it);
    g_locks[lock->path()] = lock;
}

} // namespace

bool OcrProjectDb::takeLock(const QString &path, bool mayGoWithout, bool *fresh)
{
    const QString lockPath = lockPathOf(QFileInfo(path).absoluteFilePath());
    if (auto held = heldLock(lockPath)) {
        m_lock = held;
        return true;
    }
    auto lock = std::make_shared<platform::FileLock>(lockPath);
    platform::FileLock::Result r = lock->tryLock();
    // A project that is busy elsewhere is waited for, as long as the process allows.
    QElapsedTimer waited;
    waited.start();
    const int wait = g_busyWaitMs;
    while (r == platform::FileLock::Result::Busy && waited.elapsed() < wait) {
        QThread::msleep(100);
        r = lock->tryLock();
    }
    switch (r) {
    case platform::FileLock::Result::Locked:
        keepLock(lock);
        m_lock = std::move(lock);
        if (fresh)
            *fresh = true;
        return true;
    case platform::FileLock::Result::Busy:
        m_busy = true;
        return fail(
            QStringLiteral("The project %1 is open elsewhere (%2): in the application or a "
                           "lexiro-cli run, so it is busy%3. Try again when it has been closed.")
                .arg(QFileInfo(path).fileName(),
                     lock->holder().isEmpty() ? QStringLiteral("another process") : lock->holder(),
                     wait > 0 ? QStringLiteral(" (waited %1 s for it)").arg((wait + 999) / 1000)
                              : QString()),
            Cause::Busy);
    case platform::FileLock::Result::Failed:
        break;
    }
    return mayGoWithout || fail(lock->errorString(), Cause::NotWritable);
}

bool OcrProjectDb::openPath(const QString &path, bool create, bool *fresh)
{
    QByteArray key;
    QString why;
    if (!projectKey(&key, &why))
        return fail(why, Cause::BadKeySetting);
    // A named pipe in place of the file or a journal would make SQLite wait for ever.
    const QString special = sideFileProblem(path);
    if (!special.isEmpty())
        return fail(
            QStringLiteral("The project file %1 cannot be opened: %2. Remove it, or move it "
                           "out of the projects folder.")
                .arg(QDir::toNativeSeparators(path), special),
            Cause::NotAFile);
    if (!takeLock(path, false, fresh))
        return false;
    // The lock goes with a failed opening.
    auto release = qScopeGuard([this] {
        if (!m_db)
            m_lock.reset();
    });
    Cause cause = Cause::Other;
    if (create && !createPrivateFile(path, &why, &cause))
        return fail(why, cause);
    auto db = std::make_unique<Sqlite3DB>();
    try {
        db->openThrow(path, key, SQLITE_OPEN_READWRITE);
        if (create) {
            QString err;
            const int rc = db->exec(QString::fromLatin1(schemaSql()), err);
            if (rc != SQLITE_OK)
                throw Sqlite3Exception(err.toUtf8(), rc);
        } else {
            tightenMode(path);
            // Reading the schema proves the key: a file written with another key (or not a
            // project at all) fails here rather than at the first write.
            QString err;
            const int rc = db->exec(QStringLiteral("select count(*) from sqlite_master;"), err);
            if (rc != SQLITE_OK)
                throw Sqlite3Exception(err.toUtf8(), rc);
        }
        QString ignored;
        db->exec(QStringLiteral("PRAGMA journal_mode=WAL;"), ignored);
        addLaterColumns(*db);
    } catch (const std::exception &e) {
        db.reset();
        if (create)
            QFile::remove(path);
        const auto *sq = dynamic_cast<const Sqlite3Exception *>(&e);
        Cause cause = sq ? causeOfSqlite(sq->errCode()) : Cause::Other;
        // An existing file that opens but lacks the project's tables (one cut to nothing, say)
        // is damaged.
        if (!create && sq && (sq->errCode() & 0xFF) == SQLITE_ERROR)
            cause = Cause::Damaged;
        return fail(QStringLiteral("The project file %1 cannot be opened: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())),
                    cause);
    }
    for (const char *ext : {"-wal", "-shm"})
        tightenMode(path + QLatin1String(ext));
    m_db = std::move(db);
    m_path = path;
    return true;
}

bool OcrProjectDb::createNamed(const QString &fn)
{
    Lock l(m_mutex);
    closeLocked();
    m_busy = false;
    QString why;
    if (namedProjectFile(fn, &why) != fn)
        return fail(why);
    const QDir root = projectsRootDir();
    Cause cause = Cause::Other;
    if (!makePrivateFolder(root, &why, &cause))
        return fail(why, cause);
    const QString path = root.absolutePath() + QLatin1Char('/') + fn;
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("A project named %1 exists already.").arg(fn));
    if (!openPath(path, true))
        return false;
    saveManifest();
    return true;
}

bool OcrProjectDb::openForReading(const QString &path)
{
    Lock l(m_mutex);
    closeLocked();
    m_busy = false;
    QByteArray key;
    QString why;
    if (!projectKey(&key, &why))
        return fail(why, Cause::BadKeySetting);
    const QString special = sideFileProblem(path);
    if (!special.isEmpty())
        return fail(QStringLiteral("The project file %1 cannot be read: %2.")
                        .arg(QDir::toNativeSeparators(path), special),
                    Cause::NotAFile);
    if (!QFileInfo(path).isFile())
        return fail(
            QStringLiteral("There is no project file %1.").arg(QDir::toNativeSeparators(path)));
    if (!takeLock(path, true))
        return false;
    auto release = qScopeGuard([this] {
        if (!m_db)
            closeLocked();
    });
    // Without a write-ahead log to read, the file is read as it lies ("immutable": SQLite then
    // makes no side files). With one (a run that ended uncleanly), SQLite needs its index file
    // too; whatever it makes is removed again on closing.
    const QString wal = path + QStringLiteral("-wal");
    const bool hasLog = QFileInfo(wal).size() > 0;
    QStringList before;
    for (const QString &f : {wal, path + QStringLiteral("-shm")})
        if (!QFileInfo::exists(f))
            before << f;
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    uri += hasLog ? "?mode=ro" : "?immutable=1";
    auto db = std::make_unique<Sqlite3DB>();
    try {
        db->openThrow(QString::fromUtf8(uri), key, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        QString err;
        const int rc = db->exec(QStringLiteral("select count(*) from sqlite_master;"), err);
        if (rc != SQLITE_OK)
            throw Sqlite3Exception(err.toUtf8(), rc);
    } catch (const std::exception &e) {
        db.reset();
        for (const QString &f : before)
            QFile::remove(f);
        const auto *sq = dynamic_cast<const Sqlite3Exception *>(&e);
        return fail(QStringLiteral("The project file %1 cannot be read: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())),
                    sq ? causeOfSqlite(sq->errCode()) : Cause::Other);
    }
    m_db = std::move(db);
    m_path = QFileInfo(path).absoluteFilePath();
    m_readOnly = true;
    m_madeSideFiles = before;
    return true;
}

bool OcrProjectDb::lastOpenBusy() const
{
    Lock l(m_mutex);
    return m_busy;
}

QString OcrProjectDb::lockPathOf(const QString &projectPath)
{
    return projectPath + QStringLiteral(".lock");
}

bool OcrProjectDb::isAutomaticName(const QString &fn)
{
    static const QRegularExpression rx(QStringLiteral("^[0-9a-f]{32}\\.lxi2tpro$"));
    return rx.match(fn).hasMatch();
}

QString OcrProjectDb::namedProjectFile(const QString &name, QString *why)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
    QString base = name;
    if (base.endsWith(QLatin1String(kSuffix)))
        base.chop(int(std::strlen(kSuffix)));
    QString problem;
    if (!allowed.match(base).hasMatch())
        problem = QStringLiteral("\"%1\" cannot name a project: use 1 to 100 letters, digits, '.', "
                                 "'_' and '-', starting with a letter or a digit.")
                      .arg(name);
    else if (isAutomaticName(base + QLatin1String(kSuffix)))
        problem = QStringLiteral("\"%1\" is the kind of name the program gives to the projects "
                                 "it keeps only among the ten most recent; choose another name.")
                      .arg(name);
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return QString();
    }
    return base + QLatin1String(kSuffix);
}

QString OcrProjectDb::findProject(const QString &given, QString *why)
{
    auto missing = [&](const QString &text) {
        if (why)
            *why = text;
        return QString();
    };
    if (given.isEmpty())
        return missing(QStringLiteral("No project was named."));
    if (given.contains(QLatin1Char('/'))) {
        const QFileInfo fi(given);
        if (!fi.isFile())
            return missing(QStringLiteral("There is no project file %1.")
                               .arg(QDir::toNativeSeparators(given)));
        if (!fi.fileName().endsWith(QLatin1String(kSuffix)))
            return missing(QStringLiteral("%1 is not a project file (its name does not end in %2).")
                               .arg(QDir::toNativeSeparators(given), QLatin1String(kSuffix)));
        return fi.absoluteFilePath();
    }
    if (given == QLatin1String("..") || given == QLatin1String("."))
        return missing(QStringLiteral("\"%1\" is not the name of a stored project.").arg(given));
    const QDir root = projectsRootDir();
    for (const QString &fn : {given, given + QLatin1String(kSuffix)}) {
        const QFileInfo fi(root.absoluteFilePath(fn));
        if (fn.endsWith(QLatin1String(kSuffix)) && fi.isFile())
            return fi.absoluteFilePath();
    }
    return missing(
        QStringLiteral("There is no stored project \"%1\" (see lexiro-cli projects).").arg(given));
}

QString OcrProjectDb::pageIdentity(const QString &src, const QString &orgSrc)
{
    if (orgSrc.isEmpty() || src == orgSrc)
        return src;
    static const QRegularExpression number(QStringLiteral("(\\d+)\\.png$"));
    const QRegularExpressionMatch m = number.match(src);
    return orgSrc + QLatin1Char('#') + (m.hasMatch() ? m.captured(1) : src);
}

void OcrProjectDb::close()
{
    Lock l(m_mutex);
    closeLocked();
}

void OcrProjectDb::closeLocked()
{
    if (m_db) {
        if (m_db->handle && !m_readOnly) {
            saveManifest();
            sqlite3_wal_checkpoint_v2(m_db->handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
        }
        m_db.reset();
    }
    // Still under the lock: nobody else can be using these.
    for (const QString &f : qAsConst(m_madeSideFiles))
        QFile::remove(f);
    m_madeSideFiles.clear();
    m_readOnly = false;
    m_lock.reset();
}

void OcrProjectDb::saveManifest()
{
    Lock l(m_mutex);
    if (!connected() || m_readOnly)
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
        // Never a short or empty manifest in place of a whole one (a full disk): the old one
        // stays until a new one is whole.
        QSaveFile f(m_path + QStringLiteral(".manifest"));
        if (f.open(QIODevice::WriteOnly)) {
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            f.write(QJsonDocument(obj).toJson(QJsonDocument::Indented));
            (void)platform::commitSaveFile(f);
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
        info.modified = locale.toString(lastWrite(fi), QLocale::ShortFormat);
        info.created = info.modified;
        QJsonObject obj;
        if (readManifest(fi.absoluteFilePath(), &obj)) {
            // Nothing to open: a run that ended before its first page. One that is still
            // running (a window's new project, a run at its start) is listed.
            if (saysEmpty(obj) && !isInUse(info.fn))
                continue;
            const qint64 secs = obj.value(QStringLiteral("created")).toVariant().toLongLong();
            info.created =
                locale.toString(QDateTime::fromSecsSinceEpoch(secs), QLocale::ShortFormat);
            info.detail = obj.value(QStringLiteral("detail")).toString();
        }
        infos << info;
    }
    return infos;
}

bool OcrProjectDb::isInUse(const QString &fn)
{
    return platform::FileLock::isHeld(
        lockPathOf(projectsRootDir().absolutePath() + QLatin1Char('/') + fn));
}

bool OcrProjectDb::removeProject(const QString &fn, QString *why, bool *busy)
{
    if (busy)
        *busy = false;
    auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // Only names of files in the projects folder: a name with a path part is not a project.
    if (fn.isEmpty() || fn.contains(QLatin1Char('/')) || fn == QLatin1String("..") ||
        fn == QLatin1String("."))
        return refuse(QStringLiteral("\"%1\" is not the name of a stored project.").arg(fn));
    const QString base = projectsRootDir().absolutePath() + QLatin1Char('/') + fn;
    // Held while the files go: whoever opens the project meanwhile is told it is busy, and a
    // process that has it open keeps it. A lock left by a killed run is taken over, and its
    // file goes with the lock.
    platform::FileLock lock(lockPathOf(base));
    switch (lock.tryLock()) {
    case platform::FileLock::Result::Busy:
        if (busy)
            *busy = true;
        return refuse(
            QStringLiteral("The project %1 is open in %2 (the application or a lexiro-cli "
                           "run), so it was not removed. Remove it when it has been closed.")
                .arg(fn,
                     lock.holder().isEmpty() ? QStringLiteral("another process") : lock.holder()));
    case platform::FileLock::Result::Failed:
        // No lock file can be made there (a read-only folder): nobody can be writing either.
    case platform::FileLock::Result::Locked:
        break;
    }
    // The database first: while it cannot go, its journal must stay too (it may hold pages
    // not yet written into the database), and nothing else is touched.
    QStringList left;
    const auto removeFile = [&left](const QString &path) {
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            return true;
        QFile f(path);
        if (f.remove())
            return true;
        left << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    };
    if (!removeFile(base)) {
        lock.unlock();
        return refuse(QStringLiteral("The project %1 could not be removed: %2 cannot be deleted.")
                          .arg(fn, left.join(QStringLiteral(", "))));
    }
    for (const char *ext : {"-wal", "-shm", ".manifest"})
        removeFile(base + QLatin1String(ext));
    const QString pages = pagesFolderOf(fn);
    if (QFileInfo(pages).isDir() && !QDir(pages).removeRecursively()) {
        QStringList stuck;
        QDirIterator it(pages,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && stuck.size() < 3)
            stuck << QDir::toNativeSeparators(it.next());
        left << QStringLiteral("%1 (still holding %2)")
                    .arg(QDir::toNativeSeparators(pages), stuck.join(QStringLiteral(", ")));
    }
    lock.unlock();
    if (!left.isEmpty())
        return refuse(
            QStringLiteral("The project %1 was removed, but some of its files could not be "
                           "deleted: %2. Delete them by hand to free the space.")
                .arg(fn, left.join(QStringLiteral(", "))));
    return true;
}

int OcrProjectDb::removeLeftovers()
{
    QByteArray key;
    if (!projectKey(&key, nullptr))
        return 0;
    int removed = 0;
    for (const QFileInfo &fi : projectFiles(projectsRootDir())) {
        // Named projects are never removed here; they too get a manifest when theirs is
        // missing or cannot be read (left empty by a full disk).
        const bool automatic = isAutomaticName(fi.fileName());
        if (isInUse(fi.fileName()))
            continue;
        QJsonObject manifest;
        const bool known = readManifest(fi.absoluteFilePath(), &manifest);
        if (known && (!automatic || !saysEmpty(manifest)))
            continue;
        // Said to be empty, or never described: the file itself tells, under the project's
        // lock so that nobody opens it meanwhile.
        const QString path = fi.absoluteFilePath();
        platform::FileLock lock(lockPathOf(path));
        if (lock.tryLock() != platform::FileLock::Result::Locked)
            continue;
        qint64 pages = -1;
        if (sideFileProblem(path).isEmpty()) {
            try {
                Sqlite3DB db;
                db.openThrow(path, key, SQLITE_OPEN_READWRITE);
                Sqlite3Cursor c = db.queryThrow("select count(*) from ocritem");
                if (c.moveNext())
                    pages = c.getInt64(0);
            } catch (const std::exception &) {
                pages = -1; // unreadable: left as it is, for the person to look at
            }
        }
        lock.unlock();
        if (pages == 0 && automatic) {
            if (removeProject(fi.fileName()))
                ++removed;
        } else if (pages > 0 && !known) {
            OcrProjectDb store;
            if (store.open(fi.fileName()))
                store.close(); // writes the manifest
        }
    }
    return removed;
}

void OcrProjectDb::removeUnreferencedPages()
{
    const QString fn = QFileInfo(m_path).fileName();
    const QString folder = pagesFolderOf(fn);
    if (!QFileInfo(folder).isDir() || !connected())
        return;
    // Pages name their pictures by absolute path; the part after "<fn>.pages/" is compared, so
    // that a project brought from another home folder keeps its pictures.
    const QString marker = QLatin1Char('/') + fn + QStringLiteral(".pages/");
    QSet<QString> used;
    try {
        Sqlite3Cursor c = m_db->queryThrow("select src, view_src from ocritem");
        while (c.moveNext())
            for (int col = 0; col < 2; ++col) {
                const QString local =
                    QDir::cleanPath(QUrl(c.getText(col), QUrl::TolerantMode).toLocalFile());
                const int at = local.indexOf(marker);
                if (at >= 0)
                    used.insert(local.mid(at + marker.size()).section(QLatin1Char('/'), 0, 0));
            }
    } catch (const std::exception &) {
        return; // what is kept cannot be told: nothing is removed
    }
    // Only what intakes and runs make there: "<digest>-XXXXXX" (a PDF's pages), "tiff-XXXXXX"
    // (a TIFF's pages), "upright-*.jpg" and "flat-*.jpg" (pages as they were read).
    static const QRegularExpression made(QStringLiteral(
        "^(?:[0-9a-f]{32}-[A-Za-z0-9]{6}|tiff-[A-Za-z0-9]{6}|(?:upright|flat)-[^/]*\\.jpg)$"));
    const QDir dir(folder);
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString name = fi.fileName();
        if (used.contains(name) || !made.match(name).hasMatch())
            continue;
        if (fi.isDir())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

QString OcrProjectDb::pagesFolderOf(const QString &fn)
{
    return projectsRootDir().absolutePath() + QLatin1Char('/') + fn + QStringLiteral(".pages");
}

// Every operation: no connection is "invalid db."; any SQLite failure becomes lastError.
template <typename R, typename F> R OcrProjectDb::guarded(R failValue, F &&body)
{
    Lock l(m_mutex);
    if (!connected()) {
        fail(QString::fromLatin1(kInvalidDb));
        return failValue;
    }
    try {
        return body();
    } catch (const Sqlite3Exception &e) {
        fail(QString::fromUtf8(e.what()), causeOfSqlite(e.errCode()));
        return failValue;
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return failValue;
    }
}

int OcrProjectDb::findItemLocked(const QString &src)
{
    Sqlite3Sql sql("select rowid from ocritem where src=?");
    sql.addTextParam(src);
    Sqlite3Cursor c = m_db->queryThrow(sql);
    return c.moveNext() ? c.getInt(0) : 0;
}

int OcrProjectDb::findItem(const QString &src)
{
    return guarded(0, [&] { return findItemLocked(src); });
}

void OcrProjectDb::saveRecordLocked(const OcrImgItemRecord &r, qint64 newRowid)
{
    Sqlite3Row row;
    const int rowid = findItemLocked(r.src);
    if (rowid > 0)
        row.setVal(QStringLiteral("rowid"), rowid);
    else if (newRowid > 0)
        row.setVal(QStringLiteral("rowid"), newRowid);
    row.setVal(QStringLiteral("src"), r.src);
    row.setVal(QStringLiteral("org_src"), r.orgSrc);
    row.setVal(QStringLiteral("is_running"), r.isRunning ? 1 : 0);
    row.setVal(QStringLiteral("is_suc"), r.isSuc ? 1 : 0);
    row.setVal(QStringLiteral("err"), r.errStr);
    row.setVal(QStringLiteral("err_code"), QString::fromLatin1(platform::errorCodeName(r.errCode)));
    row.setVal(QStringLiteral("page_dewarp"), r.pageDewarp ? 1 : 0);
    row.setVal(QStringLiteral("detect_tables"), r.detectTables ? 1 : 0);
    row.setVal(QStringLiteral("html"), r.htmlResult);
    row.setVal(QStringLiteral("mainlang"), r.mainlang);
    row.setVal(QStringLiteral("otherlangs"), otherlangs2str(r.otherlangs));
    row.setVal(QStringLiteral("ocrres"), r.ocrres);
    row.setVal(QStringLiteral("view_src"), r.viewSrc);
    row.setVal(QStringLiteral("rec_width"), r.recWidth);
    row.setVal(QStringLiteral("rec_height"), r.recHeight);
    m_db->executeThrow(
        row.insertSql(QStringLiteral("ocritem"), {}, QStringLiteral("replace into")));
}

bool OcrProjectDb::saveItemRecord(const OcrImgItemRecord &r)
{
    return guarded(false, [&] {
        saveRecordLocked(r);
        return true;
    });
}

bool OcrProjectDb::saveRunResult(const OcrImgItemRecord &record)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        saveRecordLocked(record);
        clearFieldsLocked(findItemLocked(record.src));
        tran.commit();
        return true;
    });
}

bool OcrProjectDb::saveItemState(const QString &src, bool isRunning, bool isSuc,
                                 const QString &errStr, platform::ErrorCode errCode)
{
    return guarded(false, [&] {
        Sqlite3Sql sql("update ocritem set is_running=?,is_suc=?,err=?,err_code=? where src=?");
        sql.addIntParam(isRunning ? 1 : 0);
        sql.addIntParam(isSuc ? 1 : 0);
        sql.addTextParam(errStr);
        sql.addTextParam(QString::fromLatin1(platform::errorCodeName(errCode)));
        sql.addTextParam(src);
        m_db->executeThrow(sql);
        return true;
    });
}

bool OcrProjectDb::updateItemHtml(const QString &src, const QString &html)
{
    return guarded(false, [&] {
        Sqlite3Sql sql("update ocritem set html=? where src=?");
        sql.addTextParam(html);
        sql.addTextParam(src);
        m_db->executeThrow(sql);
        return true;
    });
}

void OcrProjectDb::saveFieldLocked(int iitem, int ifield, const OcrImgItemField &field)
{
    Sqlite3Row row;
    row.setVal(QStringLiteral("iitem"), iitem);
    row.setVal(QStringLiteral("ifield"), ifield);
    row.setVal(QStringLiteral("val"), field.text);
    row.setVal(QStringLiteral("conf"), field.conf);
    m_db->executeThrow(
        row.insertSql(QStringLiteral("ocritem_field"), {}, QStringLiteral("replace into")));
}

void OcrProjectDb::clearFieldsLocked(int iitem)
{
    Sqlite3Sql sql("delete from ocritem_field where iitem=?");
    sql.addIntParam(iitem);
    m_db->executeThrow(sql);
}

bool OcrProjectDb::saveItemField(const QString &src, int ifield, const OcrImgItemField &field)
{
    return guarded(false, [&] {
        const int iitem = findItemLocked(src);
        if (iitem <= 0)
            return fail(QStringLiteral("The page is not in the project file."));
        saveFieldLocked(iitem, ifield, field);
        return true;
    });
}

bool OcrProjectDb::saveItemFields(const QString &src, const QList<OcrImgItemField> &fields)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        const int iitem = findItemLocked(src);
        if (iitem <= 0)
            return fail(QStringLiteral("The page is not in the project file."));
        clearFieldsLocked(iitem);
        for (int i = 0; i < fields.size(); ++i)
            saveFieldLocked(iitem, i, fields.at(i));
        tran.commit();
        return true;
    });
}

bool OcrProjectDb::removeItemField(const QString &src, int ifield)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        const int iitem = findItemLocked(src);
        Sqlite3Sql del("delete from ocritem_field where iitem=? and ifield=?");
        del.addIntParam(iitem);
        del.addIntParam(ifield);
        m_db->executeThrow(del);
        Sqlite3Sql renumber("update ocritem_field set ifield=ifield-1 where iitem=? and ifield>=?");
        renumber.addIntParam(iitem);
        renumber.addIntParam(ifield);
        m_db->executeThrow(renumber);
        tran.commit();
        return true;
    });
}

bool OcrProjectDb::removeItem(const QString &src)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        clearFieldsLocked(findItemLocked(src));
        Sqlite3Sql item("delete from ocritem where src=?");
        item.addTextParam(src);
        m_db->executeThrow(item);
        tran.commit();
        return true;
    });
}

bool OcrProjectDb::saveModelInfo(const OcrModelSettings &s)
{
    return guarded(false, [&] {
        Sqlite3Row row;
        row.setVal(QStringLiteral("rowid"), 1);
        row.setVal(QStringLiteral("page_dewarp"), s.pageDewarp ? 1 : 0);
        row.setVal(QStringLiteral("detect_tables"), s.detectTables ? 1 : 0);
        row.setVal(QStringLiteral("field_cspan"), s.fieldCspan);
        row.setVal(QStringLiteral("field_width"), s.fieldWidth);
        row.setVal(QStringLiteral("mainlang"), s.mainlang);
        row.setVal(QStringLiteral("otherlangs"), otherlangs2str(s.otherlangs));
        row.setVal(QStringLiteral("create_time"), int(quint32(s.createTime.toSecsSinceEpoch())));
        row.setVal(QStringLiteral("rotate_upright"), s.rotateUpright ? 1 : 0);
        m_db->executeThrow(
            row.insertSql(QStringLiteral("ocrmodel"), {}, QStringLiteral("replace into")));
        return true;
    });
}

bool OcrProjectDb::appendPages(const QList<OcrStoredPage> &pages)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        for (const OcrStoredPage &page : pages) {
            if (findItemLocked(page.record.src) > 0)
                return fail(QStringLiteral("The page %1 is stored already.").arg(page.record.src));
            saveRecordLocked(page.record);
            const int iitem = findItemLocked(page.record.src);
            for (int i = 0; i < page.fields.size(); ++i)
                saveFieldLocked(iitem, i, page.fields.at(i));
        }
        tran.commit();
        return true;
    });
}

bool OcrProjectDb::restorePage(const OcrStoredPage &page)
{
    return guarded(false, [&] {
        Sqlite3Transaction tran(*m_db);
        if (findItemLocked(page.record.src) > 0)
            return fail(QStringLiteral("The page %1 is stored already.").arg(page.record.src));
        qint64 rowid = page.rowid;
        if (rowid > 0) {
            Sqlite3Sql taken("select 1 from ocritem where rowid=?");
            taken.addInt64Param(rowid);
            if (m_db->queryThrow(taken).moveNext())
                rowid = 0;
        }
        saveRecordLocked(page.record, rowid);
        const int iitem = findItemLocked(page.record.src);
        for (int i = 0; i < page.fields.size(); ++i)
            saveFieldLocked(iitem, i, page.fields.at(i));
        tran.commit();
        return true;
    });
}

namespace {

OcrImgItemRecord recordOf(const Sqlite3Cursor &c)
{
    OcrImgItemRecord r;
    r.src = c.getText("src");
    r.orgSrc = c.getText("org_src");
    r.isRunning = c.getInt("is_running") > 0;
    r.isSuc = c.getInt("is_suc") > 0;
    r.errStr = c.getText("err");
    // Pages stored before the kind of failure was kept: a failed page's is not known.
    r.errCode = platform::errorCodeFromName(c.getText("err_code").toStdString());
    if (r.errCode == platform::ErrorCode::None && !r.isSuc && !r.errStr.isEmpty())
        r.errCode = platform::ErrorCode::Unknown;
    r.pageDewarp = c.getInt("page_dewarp") > 0;
    r.detectTables = c.getInt("detect_tables") > 0;
    r.htmlResult = c.getText("html");
    r.mainlang = c.getText("mainlang");
    r.otherlangs = str2otherlangs(c.getText("otherlangs"));
    r.ocrres = c.getBlob("ocrres");
    r.viewSrc = c.getText("view_src");
    r.recWidth = c.getInt("rec_width");
    r.recHeight = c.getInt("rec_height");
    return r;
}

// Item numbers are probed one by one past a damaged stretch of the page table, up to this many.
constexpr qint64 kMaxProbe = 100000;

} // namespace

bool OcrProjectDb::readData(OcrProjectData &out, QStringList *unreadableOut)
{
    Lock l(m_mutex);
    out = OcrProjectData();
    if (!connected())
        return fail(QString::fromLatin1(kInvalidDb));
    QStringList unreadable;
    QString firstError;
    auto note = [&](const QString &what, const std::exception &e) {
        unreadable << what;
        if (firstError.isEmpty())
            firstError = QString::fromUtf8(e.what());
    };

    try {
        Sqlite3Cursor c = m_db->queryThrow("select * from ocrmodel limit 1");
        if (c.moveNext()) {
            out.hasSettings = true;
            OcrModelSettings &s = out.settings;
            s.pageDewarp = c.getInt("page_dewarp") > 0;
            s.detectTables = c.getInt("detect_tables") > 0;
            s.fieldCspan = c.getInt("field_cspan");
            s.fieldWidth = c.getInt("field_width");
            s.mainlang = c.getText("mainlang");
            s.otherlangs = str2otherlangs(c.getText("otherlangs"));
            s.createTime = QDateTime::fromSecsSinceEpoch(qint64(quint32(c.getInt("create_time"))));
            s.rotateUpright = c.isNull("rotate_upright") || c.getInt("rotate_upright") > 0;
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("the project settings"), e);
    }

    // The item numbers first, then each page on its own: a damaged page costs that page only.
    QList<qint64> rowids;
    bool listed = true;
    try {
        Sqlite3Cursor c = m_db->queryThrow("select rowid from ocritem order by rowid asc");
        while (c.moveNext())
            rowids << c.getInt64(0);
    } catch (const std::exception &e) {
        listed = false;
        if (firstError.isEmpty())
            firstError = QString::fromUtf8(e.what());
    }
    if (!listed) {
        // Past the damage the numbers can still be found one at a time.
        qint64 maxRowid = 0;
        try {
            Sqlite3Cursor c = m_db->queryThrow("select max(rowid) from ocritem");
            if (c.moveNext())
                maxRowid = c.getInt64(0);
        } catch (const std::exception &e) {
            // Not even the highest number can be read: the pages past the damage are lost,
            // and the list of pages is named unreadable below.
            maxRowid = 0;
            if (firstError.isEmpty())
                firstError = QString::fromUtf8(e.what());
        }
        const qint64 from = rowids.isEmpty() ? 1 : rowids.last() + 1;
        for (qint64 id = from; id <= maxRowid && id < from + kMaxProbe; ++id)
            rowids << id;
        if (maxRowid == 0)
            unreadable << QStringLiteral("the list of pages");
    }

    for (int i = 0; i < rowids.size(); ++i) {
        const qint64 rowid = rowids.at(i);
        OcrStoredPage page;
        page.rowid = rowid;
        try {
            Sqlite3Sql sql("select rowid, * from ocritem where rowid=?");
            sql.addInt64Param(rowid);
            Sqlite3Cursor c = m_db->queryThrow(sql);
            if (!c.moveNext())
                continue; // a number probed past damage that was never used
            page.record = recordOf(c);
        } catch (const std::exception &e) {
            note(QStringLiteral("page %1").arg(i + 1), e);
            continue;
        }
        try {
            Sqlite3Sql sql("select val, conf from ocritem_field where iitem=? order by ifield asc");
            sql.addInt64Param(rowid);
            Sqlite3Cursor f = m_db->queryThrow(sql);
            while (f.moveNext()) {
                OcrImgItemField field;
                field.text = f.getText(0);
                field.conf = f.getInt(1);
                page.fields << field;
            }
        } catch (const std::exception &e) {
            note(QStringLiteral("the list-mode fields of %1")
                     .arg(QFileInfo(page.record.src).fileName()),
                 e);
            page.fields.clear();
        }
        out.pages << page;
    }

    if (!listed && unreadable.isEmpty())
        unreadable << QStringLiteral("some pages");
    if (unreadableOut)
        *unreadableOut = unreadable;
    // The file opened and its key fits: what cannot be read of it is damage, not a full disk.
    if (!unreadable.isEmpty())
        return fail(firstError.isEmpty() ? QStringLiteral("the project file is damaged")
                                         : firstError,
                    Cause::Damaged);
    return true;
}
