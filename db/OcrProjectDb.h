#pragma once

#include "OcrProjectTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class Sqlite3DB;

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
class OcrProjectDb
{
public:
    OcrProjectDb();
    ~OcrProjectDb(); // closes the open project (manifest, checkpoint)

    OcrProjectDb(const OcrProjectDb &) = delete;
    OcrProjectDb &operator=(const OcrProjectDb &) = delete;

    // Creates a new project file (pruning the oldest so that at most ten remain) and opens it.
    bool create();
    // Opens the stored project `name` (a file name in the projects folder). A name that is
    // not there is created as a new, empty project of that name.
    bool open(const QString &name);
    bool isOpen() const;
    void close();
    void saveManifest();

    static QList<OcrProjectInfo> projectInfos();
    // Deletes a stored project's files: the database, "-wal", "-shm", ".manifest" and the
    // folder of its rendered pages.
    static void removeProject(const QString &fn);
    // The folder kept beside project file `fn` for the pages rendered from its PDFs:
    // "<projects folder>/<fn>.pages". Not created here.
    static QString pagesFolderOf(const QString &fn);

    int findItem(const QString &src);
    // Writes a page's whole row, keeping its item number when it is already stored.
    bool saveItemRecord(const OcrImgItemRecord &record);
    // A finished run: the page's row and the removal of its fields, in one transaction.
    bool saveRunResult(const OcrImgItemRecord &record);
    // Only the run state of a page (its text, results and fields stay as stored).
    bool saveItemState(const QString &src, bool isRunning, bool isSuc, const QString &errStr);
    bool updateItemHtml(const QString &src, const QString &html);
    bool saveItemField(const QString &src, int ifield, const OcrImgItemField &field);
    // Replaces all stored fields of a page by `fields`, in one transaction.
    bool saveItemFields(const QString &src, const QList<OcrImgItemField> &fields);
    bool removeItemField(const QString &src, int ifield);
    bool removeItem(const QString &src);
    bool saveModelInfo(const OcrModelSettings &settings);

    // Reads the whole project. What cannot be read (a damaged file) is left out and named in
    // `unreadable` ("page 3", "the list-mode fields of scan.png"); the call then returns false
    // with SQLite's reason in lastError(), and `out` still holds everything that did read.
    bool readData(OcrProjectData &out, QStringList *unreadable = nullptr);

    QString lastError() const;
    QString path() const;
    QString fileName() const;

    // The project files' key, decoded from the LEXIRO_PROJECT_KEY setting. False, with the
    // reason in `why`, when the setting is not valid Base64 or decodes to nothing: no project
    // may then be opened, so nothing is ever written unencrypted.
    static bool projectKey(QByteArray *key, QString *why);
    // The schema of a new project file, as executed.
    static const char *schemaSql();

private:
    template <typename R, typename F>
    R guarded(R failValue, F &&body);
    bool fail(const QString &why);
    bool connected() const;
    bool openPath(const QString &path, bool create);
    void closeLocked();
    int findItemLocked(const QString &src);
    void saveRecordLocked(const OcrImgItemRecord &record);
    void clearFieldsLocked(int iitem);
    void saveFieldLocked(int iitem, int ifield, const OcrImgItemField &field);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Sqlite3DB> m_db;
    QString m_path;
    QString m_lastError;
};
