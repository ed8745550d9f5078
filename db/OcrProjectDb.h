#pragma once

#include "OcrProjectTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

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

// Other-language codes as stored: joined by "+"; read back without empty parts.
QString otherlangs2str(const QList<QVariant> &langs);
QVariantList str2otherlangs(const QString &text);

// One project file: an encrypted SQLite database in the projects folder (at most ten kept),
// read and written in values. The page model owns the store of the open project and is its
// only caller.
//
// Every operation returns false (0 for findItem) on failure with the reason in lastError(),
// and never throws. Operations are serialised by the store's own lock, so the store may be
// used from more than one thread, though the page model keeps it on its own.
//
// Files are private: the projects folder is made 0700 and project files 0600.
//
// A project is open in one process at a time: opening takes the lock file "<project file>.lock"
// (platform::FileLock), and the last store of the process that has it open gives it up on
// closing. Stores of one process share the lock (the page model and a reader of the same file).
// Opening a project that is open in another process (another window, a lexiro-cli run, another
// machine on a shared folder) fails, and lastOpenBusy() tells it apart from other failures.
//
// Opening a project that is open elsewhere waits for it to be closed, up to busyWait() (none by
// default: the interface asks on its own thread and must not stand still).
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
    // What the last failure was due to, so that the message can say what to do.
    enum class Cause {
        None,
        Other,
        DiskFull,      // no space left on the disk (or the quota is used up)
        Busy,          // open in another process, or SQLite's lock held beyond the busy timeout
        NotWritable,   // the projects folder or the file cannot be written
        WrongKey,      // the file cannot be read with the key in use (or is not a project)
        Damaged,       // SQLite found the file damaged
        BadKeySetting, // LEXIRO_PROJECT_KEY is not valid Base64
        NotAFile,      // the project file or one of its side files is a named pipe, a device...
    };

    OcrProjectDb();
    ~OcrProjectDb(); // closes the open project (manifest, checkpoint)

    OcrProjectDb(const OcrProjectDb &) = delete;
    OcrProjectDb &operator=(const OcrProjectDb &) = delete;

    // Creates a new project file (pruning the oldest so that at most ten remain) and opens it.
    bool create();
    // What the last create() did to keep the ten most recent: one line per project removed,
    // naming it for the person (file name, creation time, first pages), and one per project
    // that could not be removed, with the reason. Empty when nothing was pruned.
    QStringList prunedNotes() const;
    QStringList pruneProblems() const;
    // Opens the stored project `name` (a file name in the projects folder). A name that is
    // not there is created as a new, empty project of that name.
    bool open(const QString &name);
    // Creates the new project `fn` (a file name in the projects folder); fails when a project
    // of that name exists.
    bool createNamed(const QString &fn);
    // Opens the project file at `path` (anywhere) for reading only: nothing of it is changed,
    // no manifest is written, and SQLite's side files it had to make are removed on closing.
    // The project's lock is held as for open(), unless the lock file cannot be made there (a
    // read-only folder, where no other run can be writing either).
    bool openForReading(const QString &path);
    // Whether the last open failed because the project is open elsewhere.
    bool lastOpenBusy() const;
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
    // folder of its rendered pages. Refused, with the reason in `why`, while a process has the
    // project open (its lock is taken for the removal, so nobody opens it meanwhile). False with
    // `why` also when a file could not be deleted: when the database itself stays, nothing was
    // removed; otherwise the project is gone and `why` names the files left behind. `busy`, when
    // given, tells the refusal for a project in use (or being removed by another process).
    static bool removeProject(const QString &fn, QString *why = nullptr, bool *busy = nullptr);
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
    // empty with the reason in `why` when it cannot name a project: 1 to 100 letters, digits,
    // '.', '_' and '-', starting with a letter or digit, and not an automatic name.
    static QString namedProjectFile(const QString &name, QString *why);
    // The path of a stored project as a person names it: a name or file name in the projects
    // folder ("archive-01", "archive-01.lxi2tpro", "3820e9d4....lxi2tpro"), or the path of a
    // project file elsewhere (one with a '/'). Empty, with the reason in `why`, when there is
    // no such project.
    static QString findProject(const QString &given, QString *why);
    // What makes two pages the same page: its picture, or for a page rendered from a PDF or
    // split from a TIFF, that file and the page number (each intake renders into a folder of
    // its own, so the picture's path differs).
    static QString pageIdentity(const QString &src, const QString &orgSrc);

    int findItem(const QString &src);
    // Writes a page's whole row, keeping its item number when it is already stored.
    bool saveItemRecord(const OcrImgItemRecord &record);
    // A finished run: the page's row and the removal of its fields, in one transaction.
    bool saveRunResult(const OcrImgItemRecord &record);
    // Only the run state of a page (its text, results and fields stay as stored).
    bool saveItemState(const QString &src, bool isRunning, bool isSuc, const QString &errStr,
                       platform::ErrorCode errCode = platform::ErrorCode::None);
    bool updateItemHtml(const QString &src, const QString &html);
    bool saveItemField(const QString &src, int ifield, const OcrImgItemField &field);
    // Replaces all stored fields of a page by `fields`, in one transaction.
    bool saveItemFields(const QString &src, const QList<OcrImgItemField> &fields);
    bool removeItemField(const QString &src, int ifield);
    bool removeItem(const QString &src);
    bool saveModelInfo(const OcrModelSettings &settings);
    // Appends pages (rows and fields) after those stored, in one transaction: all or none.
    bool appendPages(const QList<OcrStoredPage> &pages);
    // Puts a removed page back (row and fields, in one transaction) under its former item
    // number `page.rowid` when that is free, so it takes its old place in the order; else
    // after the others. Fails when a page of that src is stored.
    bool restorePage(const OcrStoredPage &page);

    // Reads the whole project. What cannot be read (a damaged file) is left out and named in
    // `unreadable` ("page 3", "the list-mode fields of scan.png"); the call then returns false
    // with SQLite's reason in lastError(), and `out` still holds everything that did read.
    bool readData(OcrProjectData &out, QStringList *unreadable = nullptr);

    QString lastError() const;
    Cause lastErrorCause() const;
    // The kind of the last failure for the person: DiskFull, NotAFile, else Unknown.
    platform::ErrorCode lastErrorCode() const;
    // What to do about the last failure, as one sentence ("The disk holding ... is full: free
    // some space on it."); empty when lastError() says it all.
    QString lastErrorAdvice() const;
    QString path() const;
    QString fileName() const;

    // The project files' key, decoded from the LEXIRO_PROJECT_KEY setting. False, with the
    // reason in `why`, when the setting is not valid Base64 or decodes to nothing: no project
    // may then be opened, so nothing is ever written unencrypted.
    static bool projectKey(QByteArray *key, QString *why);
    // The schema of a new project file, as executed.
    static const char *schemaSql();

private:
    template <typename R, typename F> R guarded(R failValue, F &&body);
    bool fail(const QString &why, Cause cause = Cause::Other);
    void removeUnreferencedPages();
    bool connected() const;
    bool openPath(const QString &path, bool create, bool *fresh = nullptr);
    bool takeLock(const QString &path, bool mayGoWithout, bool *fresh = nullptr);
    void closeLocked();
    int findItemLocked(const QString &src);
    // A new row takes item number `newRowid` when it is above 0.
    void saveRecordLocked(const OcrImgItemRecord &record, qint64 newRowid = 0);
    void clearFieldsLocked(int iitem);
    void saveFieldLocked(int iitem, int ifield, const OcrImgItemField &field);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Sqlite3DB> m_db;
    std::shared_ptr<platform::FileLock> m_lock; // shared by the stores of this process
    bool m_busy = false;
    Cause m_cause = Cause::None;
    bool m_readOnly = false;
    QStringList m_prunedNotes;
    QStringList m_pruneProblems;
    QStringList m_madeSideFiles; // SQLite's files a read-only opening made, removed on closing
    QString m_path;
    QString m_lastError;
};
