#pragma once

#include "OcrProjectTypes.h"

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class Sqlite3DB;
namespace platform {
class FileLock;
}

// Summary of one stored project.
struct OcrProjectInfo
{
    QString fn;       // file name, no folder
    QString created;  // creation time, system locale's short format
    QString modified; // last modification time, same format
    QString detail;   // the names of the project's page files, one per line
};

// One project file: an encrypted SQLite database in the projects folder (at most ten kept),
// read and written in values: a page is its record and its document (OcrStoredPage).
//
// Every operation that can fail returns a platform::Result and never throws; the error's code
// tells the kind (DiskFull, ProjectBusy, NoWriteRight, ProjectWrongKey, ProjectDamaged,
// ProjectKeyInvalid, ProjectTooNew, NotAFile, NoProjectOpen, else Unknown) and its text says
// what failed in plain words; projectAdvice() says what to do about it. Operations are
// serialised by the store's own lock, so the store may be used from more than one thread,
// though the page model keeps it on its own.
//
// The file's schema is versioned (PRAGMA user_version); opening a file written by an earlier
// version brings it to the current version, one step per version (project_schema.cpp), so
// that every page, text, correction and field it had is in its page documents. A file of a
// later version is refused (ProjectTooNew). Beside the documents, each page row keeps the
// columns earlier versions read (its mark-up, results and fields, made from the document), so
// those versions still open it with the corrections.
//
// Files are private: the projects folder is made 0700 and project files 0600.
//
// A project is open in one process at a time: opening takes the lock file "<project file>.lock"
// (platform::FileLock), and the last store of the process that has it open gives it up on
// closing. Stores of one process share the lock (the page model and a reader of the same file).
// Opening a project that is open in another process (another window, a lexiro-cli run, another
// machine on a shared folder) fails with ProjectBusy, after waiting up to busyWait().
//
// Named projects: a project file whose name is not the automatic 32 hexadecimal digits was
// named by the person (lexiro-cli convert --project NAME, merge --into NAME). Named projects
// are never removed to keep the ten most recent, and do not count among those ten.
//
// No project that a process has open is ever removed: not by the ten-recent rule, which orders
// projects by their last write (the file or its journal, whichever is later) and passes over
// those in use, nor by removeProject(). Side files that are not regular files (a named pipe in
// place of a manifest or a journal) are refused, never read.
class OcrProjectDb
{
public:
    OcrProjectDb();
    ~OcrProjectDb(); // closes the open project (manifest, checkpoint)

    OcrProjectDb(const OcrProjectDb &) = delete;
    OcrProjectDb &operator=(const OcrProjectDb &) = delete;

    // Creates a new project file (pruning the oldest so that at most ten remain) and opens it.
    platform::Result<void> create();
    // What the last create() did to keep the ten most recent: one line per project removed,
    // naming it for the person (file name, creation time, first pages), and one per project
    // that could not be removed, with the reason. Empty when nothing was pruned.
    QStringList prunedNotes() const;
    QStringList pruneProblems() const;
    // Opens the stored project `name` (a file name in the projects folder). A name that is
    // not there is created as a new, empty project of that name.
    platform::Result<void> open(const QString &name);
    // Creates the new project `fn` (a file name in the projects folder); fails when a project
    // of that name exists.
    platform::Result<void> createNamed(const QString &fn);
    // Opens the project file at `path` (anywhere) for reading only: nothing of it is changed
    // (a file of an earlier version is read as it is, not brought up to date), no manifest is
    // written, and SQLite's side files it had to make are removed on closing. The project's
    // lock is held as for open(), unless the lock file cannot be made there (a read-only
    // folder, where no other run can be writing either).
    platform::Result<void> openForReading(const QString &path);
    // How long opening a project that another process has open waits for it, in milliseconds,
    // for every store of the process (lexiro-cli sets it; 0, the default, does not wait).
    static void setBusyWait(int msecs);
    static int busyWait();
    bool isOpen() const;
    void close();
    void saveManifest();

    // The stored projects, newest first by their last write. A project known to hold no page
    // (its manifest says so) is left out unless a process has it open.
    static QList<OcrProjectInfo> projectInfos();
    // Deletes a stored project's files: the database, "-wal", "-shm", ".manifest" and the
    // folder of its rendered pages. Refused (ProjectBusy) while a process has the project open
    // (its lock is taken for the removal, so nobody opens it meanwhile). Fails also when a file
    // could not be deleted: when the database itself stays, nothing was removed; otherwise the
    // project is gone and the error names the files left behind.
    static platform::Result<void> removeProject(const QString &fn);
    // Whether a process (this one included) has the project file `fn` open now.
    static bool isInUse(const QString &fn);
    // Finishes what killed runs left: an automatic project that holds no page and that no
    // process has open is removed with its pages folder; a project with pages (named ones
    // too) whose manifest is missing or cannot be read (left empty by a full disk) gets it
    // written again. Returns how many projects were removed. Called at start and before a new
    // project is made.
    static int removeLeftovers();
    // The folder kept beside project file `fn` for the pages rendered from its PDFs:
    // "<projects folder>/<fn>.pages". Not created here.
    static QString pagesFolderOf(const QString &fn);
    // The lock file of the project file at `projectPath`.
    static QString lockPathOf(const QString &projectPath);
    // Whether `fn` is an automatic project name (32 lower-case hexadecimal digits and the
    // suffix), which the ten-recent rule may remove.
    static bool isAutomaticName(const QString &fn);
    // The file name of the named project `name` ("archive-01" or "archive-01.lxi2tpro"), or
    // InvalidName when it cannot name a project: 1 to 100 letters, digits, '.', '_' and '-',
    // starting with a letter or digit, and not an automatic name.
    static platform::Result<QString> namedProjectFile(const QString &name);
    // The path of a stored project as a person names it: a name or file name in the projects
    // folder ("archive-01", "archive-01.lxi2tpro", "3820e9d4....lxi2tpro"), or the path of a
    // project file elsewhere (one with a '/'). ProjectNotFound when there is no such project.
    static platform::Result<QString> findProject(const QString &given);
    // What makes two pages the same page: its picture, or for a page rendered from a PDF or
    // split from a TIFF, that file and the page number (each intake renders into a folder of
    // its own, so the picture's path differs).
    static QString pageIdentity(const QString &src, const QString &orgSrc);

    // The item number of the page `src`, 0 when it is not stored.
    platform::Result<qint64> findPage(const QString &src);
    // Writes a page whole (record and document), keeping its item number when it is stored.
    platform::Result<void> savePage(const OcrStoredPage &page);
    // Only the record of a stored page (state, notes, error, options, picture shown); its
    // document stays as stored.
    platform::Result<void> saveRecord(const doc::PageRecord &record);
    platform::Result<void> removePage(const QString &src);
    platform::Result<void> saveSettings(const OcrModelSettings &settings);
    // Appends pages after those stored, in one transaction: all or none.
    platform::Result<void> appendPages(const QList<OcrStoredPage> &pages);
    // Puts a removed page back (in one transaction) under its former item number `page.rowid`
    // when that is free, so it takes its old place in the order; else after the others. Fails
    // when a page of that src is stored.
    platform::Result<void> restorePage(const OcrStoredPage &page);

    // Reads the whole project. What cannot be read (a damaged file) is left out and named in
    // the data's `unreadable`, with the reason in its `damage`; everything else is read.
    // Fails only when no project is open.
    platform::Result<OcrProjectData> readData();

    QString path() const;
    QString fileName() const;

    // The project files' key, decoded from the LEXIRO_PROJECT_KEY setting. ProjectKeyInvalid
    // when the setting is not valid Base64 or decodes to nothing: no project may then be
    // opened, so nothing is ever written unencrypted.
    static platform::Result<QByteArray> projectKey();

private:
    template <typename R, typename F> R guarded(F &&body);
    void removeUnreferencedPages();
    bool connected() const;
    platform::Result<void> openPath(const QString &path, bool create, bool *fresh = nullptr);
    platform::Result<void> takeLock(const QString &path, bool mayGoWithout, bool *fresh = nullptr);
    void prune(const QString &root);
    void closeLocked();
    qint64 findPageLocked(const QString &src);
    // A new row takes item number `newRowid` when it is above 0.
    void savePageLocked(const OcrStoredPage &page, qint64 newRowid = 0);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Sqlite3DB> m_db;
    std::shared_ptr<platform::FileLock> m_lock; // shared by the stores of this process
    bool m_readOnly = false;
    int m_schemaVersion = 0; // of the open file
    int m_fieldSpacing = 3;  // the project's, for the list-mode fields earlier versions read
    QStringList m_prunedNotes;
    QStringList m_pruneProblems;
    QStringList m_madeSideFiles; // SQLite's files a read-only opening made, removed on closing
    QString m_path;
};

// What the person can do about a failure of the store, as one sentence ("The disk holding
// ... is full: free some space on it."); empty when its text says it all.
QString projectAdvice(const platform::Error &e);
