#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class OcrImgItem;
class OcrImgModel;
class Sqlite3DB;
struct OcrImgItemField;
struct OcrImgItemRecord;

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

// The project store: one encrypted SQLite file per batch of pages in the projects folder, at
// most ten kept. One process-wide instance, reached through current().
//
// Thread rule: the GUI thread and the recognition workers share the one connection; every
// operation, and lastError, is serialised by the store's own lock, so statements of two
// threads never interleave. Operations return false (0 for findItem) on failure, with the
// reason in lastError(); nothing throws.
class OcrProjectDb
{
public:
    // The instance, created on first use. With openIfInvalid and no usable connection a new
    // project file is created ("invalid db." in lastError meanwhile) - unless the store has been
    // shut down, after which it never opens again. The whole call runs under a creation lock.
    static OcrProjectDb *current(bool openIfInvalid);
    // Final close at the end of the process: closes the project and refuses to reopen, so a
    // recognition run that ends late cannot create a new, empty project file.
    static void shutdown();

    ~OcrProjectDb();

    // Opens the project file `name` in the projects folder, or creates a new project when
    // `name` is empty (pruning to ten files).
    bool open(const QString &name);
    bool openCheck();
    void close();
    void saveManifest();
    bool isShutDown() const;

    static QList<OcrProjectInfo> projectInfos();
    static void removeProject(const QString &fn);

    int findItem(const QString &src);
    bool saveItemInfo(const OcrImgItem *item);
    bool saveItemRecord(const OcrImgItemRecord &record);
    // A finished run: the page's row and the removal of its fields, in one transaction.
    bool saveRunResult(const OcrImgItemRecord &record);
    bool updateItemHtml(const QString &src, const QString &html);
    bool saveItemField(int iitem, int ifield, const OcrImgItemField &field);
    bool saveItemField(const QString &src, int ifield, const OcrImgItemField &field);
    bool clearItemFields(int iitem);
    bool clearSaveItemFields(const OcrImgItem *item);
    bool removeItemField(const QString &src, int ifield);
    bool removeItem(const QString &src);
    bool saveModelInfo(OcrImgModel *model);
    // Loads the open project into the model (GUI thread): settings, pages with their state,
    // results and fields; pages stored as running are queued again.
    bool readData(OcrImgModel *model);

    QString lastError() const;
    QString path() const;

    // The project files' key: the decoded LEXIRO_PROJECT_KEY setting, read once per process.
    static QByteArray projectKey();
    // The schema of a new project file, as executed.
    static const char *schemaSql();

private:
    OcrProjectDb() = default;
    bool fail(const QString &why);
    bool connected() const;
    void closeLocked();
    bool clearFieldsLocked(int iitem);
    bool saveFieldLocked(int iitem, int ifield, const OcrImgItemField &field);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Sqlite3DB> m_db;
    QString m_path;
    QString m_lastError;
    bool m_shutDown = false;
};
