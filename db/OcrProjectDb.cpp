// The project store's connection: making, opening and closing project files, their lock and
// manifest, and what the person can do about a failure.
#include "OcrProjectDb.h"
#include "project_files.h"
#include "project_schema.h"
#include "sqlite3_qt.h"

#include "app/pathutil.h"
#include "app/settings.h"
#include "platform/file_lock.h"
#include "platform/regular_file.h"

#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <map>

using namespace projectfiles;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using VoidResult = platform::Result<void>;

// Atomic because setBusyWait() and busyWait() touch it without a mutex, while takeLock() reads it
// holding just its own store's mutex.
std::atomic<int> g_busyWaitMs{0};

// The project locks this process holds, by lock file path: the stores of one process that open
// the same project share its lock, which is given up when the last of them lets it go.
std::mutex g_locksMutex;
// The entries are weak so that the map itself keeps no project locked: the owners are the m_lock
// members of the stores, and an entry expires when the last of them is reset.
std::map<QString, std::weak_ptr<platform::FileLock>> g_locks;

// Returns null both for a path that was not registered and for one whose lock has since been given
// up, because lock() on an expired weak pointer yields null. The caller becomes a co-owner of what
// it gets.
std::shared_ptr<platform::FileLock> heldLock(const QString &lockPath)
{
    std::lock_guard<std::mutex> l(g_locksMutex);
    const auto it = g_locks.find(lockPath);
    return it == g_locks.end() ? nullptr : it->second.lock();
}

// Expired entries are dropped on the way, so the map does not grow with each project opened in a
// long session. The entry is stored under lock->path(), which has to be the same text that
// takeLock() passes to heldLock(), or a second store of this process would miss it.
void keepLock(const std::shared_ptr<platform::FileLock> &lock)
{
    std::lock_guard<std::mutex> l(g_locksMutex);
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->second.expired() ? g_locks.erase(it) : std::next(it);
    g_locks[lock->path()] = lock;
}

} // namespace

// Decodes the setting strictly and fails rather than falling back to another key. An empty result
// counts as invalid too. The openings call this before they touch the project file, so a bad
// setting leaves no half-made project behind.
platform::Result<QByteArray> OcrProjectDb::projectKey()
{
    const QString text = settings::projectKey().trimmed();
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The last condition lets only ASCII text through: a letter such as "é" is one byte in Latin-1
    // but two in UTF-8, so the two conversions differ, and a character outside Latin-1 is altered
    // by toLatin1().
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
        !decoded.decoded.isEmpty() && text.toLatin1() == text.toUtf8())
        return decoded.decoded;
    return platform::Result<QByteArray>::fail(
        platform::ErrorCode::ProjectKeyInvalid,
        QStringLiteral("The project key (setting LEXIRO_PROJECT_KEY) is not valid Base64 text, "
                       "so no project can be opened or saved. Correct the setting or remove it "
                       "to use the built-in key."));
}

OcrProjectDb::OcrProjectDb() = default;

OcrProjectDb::~OcrProjectDb()
{
    close();
}

// Turns an error's code into the sentence that tells the person what to do next. It looks at the
// code alone, so the message inside the error still has to be shown beside it.
QString projectAdvice(const platform::Error &e)
{
    const QString folder = QDir::toNativeSeparators(projectsRootDir().absolutePath());
    switch (e.code) {
    case platform::ErrorCode::DiskFull:
        return QStringLiteral("The disk holding %1 is full: free some space on it.").arg(folder);
    case platform::ErrorCode::ProjectBusy:
        return QStringLiteral(
            "The project is busy: another process (the application or a lexiro-cli "
            "run) is using it. Try again when it has finished.");
    case platform::ErrorCode::NoWriteRight:
        return QStringLiteral("The folder %1 cannot be written: make it writable, or set HOME to a "
                              "folder you can write to.")
            .arg(folder);
    case platform::ErrorCode::ProjectWrongKey:
        return QStringLiteral(
            "The project file cannot be read with the project key in use: it was "
            "written with another key (setting LEXIRO_PROJECT_KEY), or it is not a "
            "project file.");
    case platform::ErrorCode::ProjectDamaged:
        return QStringLiteral("The project file is damaged.");
    case platform::ErrorCode::ProjectTooNew:
        return QStringLiteral("It was saved by a later version of the program: open it with "
                              "that version.");
    // No advice for these: an empty string tells the caller that there is nothing to add to the
    // error's own message, as with the invalid key, whose message already says to correct or
    // remove the setting.
    case platform::ErrorCode::None:
    case platform::ErrorCode::ProjectKeyInvalid:
    case platform::ErrorCode::NotAFile:
    case platform::ErrorCode::InvalidName:
    case platform::ErrorCode::ProjectNotFound:
        return QString();
    default:
        break;
    }
    return QStringLiteral("Check that the disk is not full and that %1 can be written.")
        .arg(folder);
}

// Applies to the whole process and is read at the start of each takeLock(), so a change has no
// effect on a wait already under way. A negative value becomes 0, which means one attempt and no
// waiting.
void OcrProjectDb::setBusyWait(int msecs)
{
    g_busyWaitMs = std::max(0, msecs);
}

int OcrProjectDb::busyWait()
{
    return g_busyWaitMs;
}

// Takes no lock itself, so the caller must hold m_mutex, as isOpen() and saveManifest() do.
bool OcrProjectDb::connected() const
{
    return m_db && m_db->handle;
}

bool OcrProjectDb::isOpen() const
{
    Lock l(m_mutex);
    return connected();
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

// Closes what this store had open, then makes a new project under a generated name. The key and
// the folder are checked before prune() runs, so a run that could not save anything stops before
// older projects are touched.
platform::Result<void> OcrProjectDb::create()
{
    Lock l(m_mutex);
    closeLocked();
    const QDir root = projectsRootDir();
    if (const platform::Result<QByteArray> key = projectKey(); !key)
        return key.error();
    if (const platform::Error e = makePrivateFolder(root); e.failed())
        return e;
    // Empty projects left by killed runs take no place among the ten.
    removeLeftovers();
    prune(root.absolutePath());
    const VoidResult opened =
        openPath(root.absolutePath() + QLatin1Char('/') + newProjectName(), true);
    if (!opened)
        return opened;
    // Until its first page, the manifest says the project is empty, so that a run killed
    // before then leaves nothing in the list (and the next start removes the file).
    saveManifest();
    return VoidResult::success();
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

// Opens a project of the projects folder by its bare file name, and makes it when there is none of
// that name. Whether to create is decided before the lock is held, which is why a failed creation
// may be followed by a second, plain opening.
platform::Result<void> OcrProjectDb::open(const QString &name)
{
    Lock l(m_mutex);
    closeLocked();
    // The name is joined to the folder's path below, so "a/b", "." or ".." would lead to something
    // other than a file lying directly in that folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return VoidResult::fail(
            platform::ErrorCode::ProjectNotFound,
            QStringLiteral("\"%1\" is not the name of a stored project.").arg(name));
    const QDir root = projectsRootDir();
    const QString path = root.absolutePath() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path))
        if (const platform::Error e = makePrivateFolder(root); e.failed())
            return e;
    // Stays false when the lock is shared with another store of this process. That store may have
    // rendered pictures it has not stored as pages yet, and the clean-up below would delete them.
    bool fresh = false;
    const bool missing = !QFileInfo::exists(path);
    VoidResult opened = openPath(path, missing, &fresh);
    // Another run made it between the look and the lock (it held the lock while it did):
    // what it made is opened and added to.
    if (!opened && missing && QFileInfo::exists(path))
        opened = openPath(path, false, &fresh);
    if (!opened)
        return opened;
    // Opened by no other store of this process: pictures that a killed run rendered for it but
    // never stored as pages are removed.
    if (fresh)
        removeUnreferencedPages();
    return VoidResult::success();
}

// Sets m_lock on success, either by sharing the lock this process already holds or by taking the
// lock file. `fresh` is set to true only in the second case and is otherwise left as it was. With
// `mayGoWithout`, a lock file that cannot be used still counts as success, with m_lock left null;
// a busy project is refused either way.
platform::Result<void> OcrProjectDb::takeLock(const QString &path, bool mayGoWithout, bool *fresh)
{
    const QString lockPath = lockPathOf(QFileInfo(path).absoluteFilePath());
    if (auto held = heldLock(lockPath)) {
        m_lock = held;
        return VoidResult::success();
    }
    auto lock = std::make_shared<platform::FileLock>(lockPath);
    platform::FileLock::Result r = lock->tryLock();
    // A project that is busy elsewhere is waited for, as long as the process allows.
    QElapsedTimer waited;
    waited.start();
    const int wait = g_busyWaitMs;
    // The lock has been tried once already, so with a wait of 0 the loop is skipped. Otherwise it
    // is tried again about every 100 ms; with 250 that makes some three more attempts, the last of
    // which may end a little after the limit.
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
        return VoidResult::success();
    case platform::FileLock::Result::Busy:
        // The wait is rounded up to whole seconds for the message: 1500 ms gives (1500 + 999) /
        // 1000 = 2, and 200 ms gives 1 rather than 0.
        return VoidResult::fail(
            platform::ErrorCode::ProjectBusy,
            QStringLiteral("The project %1 is open elsewhere (%2): in the application or a "
                           "lexiro-cli run, so it is busy%3. Try again when it has been closed.")
                .arg(QFileInfo(path).fileName(),
                     lock->holder().isEmpty() ? QStringLiteral("another process") : lock->holder(),
                     wait > 0 ? QStringLiteral(" (waited %1 s for it)").arg((wait + 999) / 1000)
                              : QString()));
    case platform::FileLock::Result::Failed:
        break;
    }
    if (mayGoWithout)
        return VoidResult::success();
    return VoidResult::fail(platform::ErrorCode::NoWriteRight, lock->errorString());
}

// Shared by create(), createNamed() and open(). The caller holds m_mutex and has closed the
// previous project. The members m_db and m_path are set at the very end, so a failure on the way
// leaves the store not connected.
platform::Result<void> OcrProjectDb::openPath(const QString &path, bool create, bool *fresh)
{
    const platform::Result<QByteArray> key = projectKey();
    if (!key)
        return key.error();
    // A named pipe in place of the file or a journal would make SQLite wait for ever.
    const QString special = sideFileProblem(path);
    if (!special.isEmpty())
        return VoidResult::fail(
            platform::ErrorCode::NotAFile,
            QStringLiteral("The project file %1 cannot be opened: %2. Remove it, or move it "
                           "out of the projects folder.")
                .arg(QDir::toNativeSeparators(path), special));
    // Taken before the file is created or opened, so that two processes cannot both set up the
    // same project.
    if (const VoidResult locked = takeLock(path, false, fresh); !locked)
        return locked;
    // The lock goes with a failed opening.
    auto release = qScopeGuard([this] {
        // m_db is null on entry, since callers close first, and is filled only after the last
        // check. A null here therefore means that one of the returns below was a failure.
        if (!m_db)
            m_lock.reset();
    });
    if (create)
        if (const platform::Error e = createPrivateFile(path); e.failed())
            return e;
    auto db = std::make_unique<Sqlite3DB>();
    bool tooNew = false;
    try {
        // Opened without SQLITE_OPEN_CREATE: a new file has to exist already, made by
        // createPrivateFile() above, and a file that vanished in the meantime is an error instead
        // of a new empty database.
        db->openThrow(path, key.value(), SQLITE_OPEN_READWRITE);
        if (create) {
            QString err;
            const int rc = db->exec(QString::fromLatin1(projectschema::schemaSql()), err);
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
        // The outcome is ignored on purpose: a project that cannot be switched to write-ahead
        // logging still works with the journal mode it has.
        QString ignored;
        db->exec(QStringLiteral("PRAGMA journal_mode=WAL;"), ignored);
        m_schemaVersion = projectschema::version(*db);
        // Compared before upgrade() runs, because the upgrade steps of this program know nothing
        // about a layout newer than kVersion.
        tooNew = m_schemaVersion > projectschema::kVersion;
        if (!tooNew)
            projectschema::upgrade(*db);
    } catch (const std::exception &e) {
        // The connection is closed before the file is removed. Removal is limited to `create`,
        // where the file was made a moment ago by this call; an existing project that fails to
        // open stays on disk.
        db.reset();
        if (create)
            QFile::remove(path);
        const auto *sq = dynamic_cast<const Sqlite3Exception *>(&e);
        platform::ErrorCode code = sq ? codeOfSqlite(sq->errCode()) : platform::ErrorCode::Unknown;
        // An existing file that opens but lacks the project's tables (one cut to nothing, say)
        // is damaged.
        if (!create && sq && (sq->errCode() & 0xFF) == SQLITE_ERROR)
            code = platform::ErrorCode::ProjectDamaged;
        return VoidResult::fail(
            code, QStringLiteral("The project file %1 cannot be opened: %2")
                      .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
    }
    if (tooNew)
        return VoidResult::fail(platform::ErrorCode::ProjectTooNew,
                                QStringLiteral("The project file %1 was saved by a later version "
                                               "of the program (file version %2; this version "
                                               "reads up to %3).")
                                    .arg(QDir::toNativeSeparators(path))
                                    .arg(m_schemaVersion)
                                    .arg(projectschema::kVersion));
    // Set once upgrade() has returned without throwing. A project opened by openForReading() is
    // not upgraded and keeps the number found in the file.
    m_schemaVersion = projectschema::kVersion;
    for (const char *ext : {"-wal", "-shm"})
        tightenMode(path + QLatin1String(ext));
    m_db = std::move(db);
    m_path = path;
    return VoidResult::success();
}

// Makes a project under a name chosen by the caller. Unlike open(), it refuses a name that is
// taken, and unlike create(), it does not prune older projects.
platform::Result<void> OcrProjectDb::createNamed(const QString &fn)
{
    Lock l(m_mutex);
    closeLocked();
    const platform::Result<QString> named = namedProjectFile(fn);
    if (!named)
        return named.error();
    // namedProjectFile() may give back a different name from the one passed in. Such a name is
    // refused instead of being changed silently, so the project made is exactly the one asked for.
    if (named.value() != fn)
        return VoidResult::fail(platform::ErrorCode::InvalidName,
                                QStringLiteral("\"%1\" is not a project file name.").arg(fn));
    const QDir root = projectsRootDir();
    if (const platform::Error e = makePrivateFolder(root); e.failed())
        return e;
    const QString path = root.absolutePath() + QLatin1Char('/') + fn;
    // Must come before openPath(), which in create mode removes the file at this path when setting
    // it up fails.
    if (QFileInfo::exists(path))
        return VoidResult::fail(platform::ErrorCode::InvalidName,
                                QStringLiteral("A project named %1 exists already.").arg(fn));
    if (const VoidResult opened = openPath(path, true); !opened)
        return opened;
    saveManifest();
    return VoidResult::success();
}

// Opens a project file at any path without changing it: no schema upgrade, no manifest, no change
// of journal mode. It takes the project's lock where it can, so it is refused while another
// process holds the project.
platform::Result<void> OcrProjectDb::openForReading(const QString &path)
{
    Lock l(m_mutex);
    closeLocked();
    const platform::Result<QByteArray> key = projectKey();
    if (!key)
        return key.error();
    const QString special = sideFileProblem(path);
    if (!special.isEmpty())
        return VoidResult::fail(platform::ErrorCode::NotAFile,
                                QStringLiteral("The project file %1 cannot be read: %2.")
                                    .arg(QDir::toNativeSeparators(path), special));
    if (!QFileInfo(path).isFile())
        return VoidResult::fail(
            platform::ErrorCode::ProjectNotFound,
            QStringLiteral("There is no project file %1.").arg(QDir::toNativeSeparators(path)));
    // Passing true lets a project be read from a folder where no lock file can be made, such as a
    // read-only disk.
    if (const VoidResult locked = takeLock(path, true); !locked)
        return locked;
    auto release = qScopeGuard([this] {
        if (!m_db)
            closeLocked();
    });
    // Without a write-ahead log to read, the file is read as it lies ("immutable": SQLite then
    // makes no side files). With one (a run that ended uncleanly), SQLite needs its index file
    // too; whatever it makes is removed again on closing.
    const QString wal = path + QStringLiteral("-wal");
    // An absent log and an empty one both have size 0 and count as no log. With "immutable" SQLite
    // ignores the log, so pages that exist only there would be missing from what is read.
    const bool hasLog = QFileInfo(wal).size() > 0;
    // Lists the side files that do not exist yet, as only those may be removed afterwards. After
    // an unclean end with a "-wal" but no "-shm", the list holds just the "-shm", and the log with
    // its unsaved pages stays.
    QStringList before;
    for (const QString &f : {wal, path + QStringLiteral("-shm")})
        if (!QFileInfo::exists(f))
            before << f;
    // The path becomes part of a URI, so it is percent-encoded: a "?" or "#" in a file name would
    // otherwise end the path early, and SQLite would look for another file.
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    uri += hasLog ? "?mode=ro" : "?immutable=1";
    auto db = std::make_unique<Sqlite3DB>();
    int version = 0;
    try {
        db->openThrow(QString::fromUtf8(uri), key.value(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        QString err;
        const int rc = db->exec(QStringLiteral("select count(*) from sqlite_master;"), err);
        if (rc != SQLITE_OK)
            throw Sqlite3Exception(err.toUtf8(), rc);
        version = projectschema::version(*db);
    } catch (const std::exception &e) {
        db.reset();
        for (const QString &f : before)
            QFile::remove(f);
        const auto *sq = dynamic_cast<const Sqlite3Exception *>(&e);
        return VoidResult::fail(
            sq ? codeOfSqlite(sq->errCode()) : platform::ErrorCode::Unknown,
            QStringLiteral("The project file %1 cannot be read: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
    }
    // An older version is accepted as it is, because a read-only connection cannot upgrade it.
    // Code reading through this store has to go by m_schemaVersion.
    if (version > projectschema::kVersion) {
        db.reset();
        for (const QString &f : before)
            QFile::remove(f);
        return VoidResult::fail(platform::ErrorCode::ProjectTooNew,
                                QStringLiteral("The project file %1 was saved by a later version "
                                               "of the program.")
                                    .arg(QDir::toNativeSeparators(path)));
    }
    m_db = std::move(db);
    m_path = QFileInfo(path).absoluteFilePath();
    m_readOnly = true;
    m_schemaVersion = version;
    // Hands the removal of the side files over to closeLocked(); until here each failure branch
    // removes them itself.
    m_madeSideFiles = before;
    return VoidResult::success();
}

void OcrProjectDb::close()
{
    Lock l(m_mutex);
    closeLocked();
}

// The caller holds m_mutex. Also works on a store with nothing open, which is how the opening
// methods reset it. The order matters: the manifest is read from the open database, the connection
// ends before its side files go, and the lock is given up last.
void OcrProjectDb::closeLocked()
{
    if (m_db) {
        if (m_db->handle && !m_readOnly) {
            saveManifest();
            // Moves what it can from the log into the project file without waiting for other
            // connections. The result is not checked: whatever stays in the log is still part of
            // the project and is read at the next opening.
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
    m_schemaVersion = 0;
    m_fieldSpacing = 3;
    m_lock.reset();
}

// Rewrites the ".manifest" file beside the project from the database: the creation time and the
// pages' file names. It locks m_mutex again although create() and closeLocked() call it with the
// mutex held, which works because the mutex is recursive.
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
        // One file name per line in the order the pages were added, without folders: pages
        // "/x/a.png" and "/y/b.png" give "a.png\nb.png". A project without pages gives an empty
        // text, which is what marks it as empty.
        obj.insert(QStringLiteral("detail"), names.join(QLatin1Char('\n')));
        // Never a short or empty manifest in place of a whole one (a full disk): the old one
        // stays until a new one is whole.
        QSaveFile f(m_path + QStringLiteral(".manifest"));
        if (f.open(QIODevice::WriteOnly)) {
            // Restricted to the owner before anything is written, since the manifest names the
            // person's files in plain text while the project itself is encrypted.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            f.write(QJsonDocument(obj).toJson(QJsonDocument::Indented));
            (void)platform::commitSaveFile(f);
        }
    } catch (const std::exception &) {
        // A manifest is a convenience; failures leave no error text.
    }
}
