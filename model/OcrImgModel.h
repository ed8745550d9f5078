#pragma once

#include "OcrImgItem.h"
#include "page_run.h"

#include "db/OcrProjectTypes.h"
#include "platform/result.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QVariant>

#include <functional>

class OcrProjectDb;
class QThreadPool;

// One input of an intake: an image to recognise, or an input the intake could not use.
struct ImgUrlInputItem
{
    QString src;    // URL text of the image to recognise
    QString orgSrc; // URL text of the file the user chose (the PDF for a PDF page)
    bool pageDewarp = false;
    bool detectTables = false;
    bool hasErr = false; // do not recognise; errStr says why, errCode what kind of failure
    QString errStr;
    platform::ErrorCode errCode = platform::ErrorCode::None;
};
Q_DECLARE_METATYPE(ImgUrlInputItem)
Q_DECLARE_METATYPE(QList<ImgUrlInputItem>)

// The pages of the current batch, the settings new pages inherit and the worker pool that
// recognises them. One instance, on the GUI thread; every operation runs there.
//
// The model owns the project store of the open batch and is its only caller: pages, list-mode
// editing and recognition runs save through the model. The first save of a new batch creates
// its project file. Every failure to save or read reaches the person through errorOccurred,
// with a message in plain words; nothing is reported saved that was not.
class OcrImgModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY totalChanged)
    Q_PROPERTY(
        int totalFinished READ totalFinished WRITE setTotalFinished NOTIFY totalFinishedChanged)
    Q_PROPERTY(int totalErr READ totalErr WRITE setTotalErr NOTIFY totalErrChanged)
    // Pages whose run was stopped before they were converted: they wait for resumeRuns().
    // They count neither as finished nor as failed.
    Q_PROPERTY(int totalWaiting READ totalWaiting NOTIFY totalWaitingChanged)
    // How many removed pages undoRemove() can bring back (the open project's, last first).
    Q_PROPERTY(int removedCount READ removedCount NOTIFY removedCountChanged)
    Q_PROPERTY(bool pageDewarp READ pageDewarp WRITE setPageDewarp NOTIFY pageDewarpChanged)
    Q_PROPERTY(bool detectTables READ detectTables WRITE setDetectTables NOTIFY detectTablesChanged)
    // Turn pages that lie sideways or upside down upright before recognising them.
    Q_PROPERTY(
        bool rotateUpright READ rotateUpright WRITE setRotateUpright NOTIFY rotateUprightChanged)
    // List mode: the gap factor that splits a line's words into fields.
    Q_PROPERTY(int fieldCspan READ fieldCspan WRITE setFieldCspan NOTIFY fieldCspanChanged)
    // List mode: the display width of one field, pixels.
    Q_PROPERTY(int fieldWidth READ fieldWidth WRITE setFieldWidth NOTIFY fieldWidthChanged)
    Q_PROPERTY(QString mainlang READ mainlang WRITE setMainlang NOTIFY mainlangChanged)
    Q_PROPERTY(QVariantList otherlangs READ otherlangs WRITE setOtherlangs NOTIFY otherlangsChanged)
    // The file name of the open project ("" while none is open).
    Q_PROPERTY(QString projectFile READ projectFile NOTIFY projectFileChanged)
    // How many failures errorOccurred has reported, and the last message. A failure that
    // repeats the last message is not reported again.
    Q_PROPERTY(int errorCount READ errorCount NOTIFY errorOccurred)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessage NOTIFY errorOccurred)

public:
    enum Roles {
        SidRole = Qt::UserRole + 1,
        SrcRole,
        IsRunningRole,
        IsSucRole,
    };

    explicit OcrImgModel(QObject *parent = nullptr);
    ~OcrImgModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int total() const { return m_total; }
    int totalFinished() const { return m_totalFinished; }
    int totalErr() const { return m_totalErr; }
    int totalWaiting() const { return m_totalWaiting; }
    int removedCount() const { return m_removed.size(); }
    bool pageDewarp() const { return m_options.flatten; }
    bool detectTables() const { return m_options.tables; }
    bool rotateUpright() const { return m_options.rotate; }
    int fieldCspan() const { return m_fieldCspan; }
    int fieldWidth() const { return m_fieldWidth; }
    QString mainlang() const { return m_options.mainlang; }
    QVariantList otherlangs() const;
    QDateTime createTime() const { return m_createTime; }

    void setTotal(int v);
    void setTotalFinished(int v);
    void setTotalErr(int v);
    void setPageDewarp(bool v);
    void setDetectTables(bool v);
    void setRotateUpright(bool v);
    void setFieldCspan(int v);
    void setFieldWidth(int v);
    void setMainlang(const QString &v);
    void setOtherlangs(const QVariantList &v);
    void setCreateTime(const QDateTime &v) { m_createTime = v; }
    QString projectFile() const { return m_projectFile; }
    int errorCount() const { return m_errorCount; }
    QString lastErrorMessage() const { return m_lastErrorMessage; }

    // The batch settings as stored in the project.
    OcrModelSettings settings() const;
    void applySettings(const OcrModelSettings &s);
    // The options pages added next get, as one value, and each by its key (doc::PageOptions).
    const doc::PageOptions &options() const { return m_options; }
    void setOptions(const doc::PageOptions &o);
    Q_INVOKABLE bool setOption(const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant option(const QString &key) const { return m_options.value(key); }
    // Every switch of the options by its key, for the convert settings.
    Q_INVOKABLE QVariantMap optionValues() const { return m_options.switchValues(); }

    Q_INVOKABLE OcrImgItem *item(int index) const;
    // The pages in display order (the model keeps owning them).
    QList<OcrImgItem *> items() const { return m_items; }
    // What an export reads: every page as it is now, in display order (GUI thread). The
    // export's thread works on this copy, never on the pages.
    ExportPages exportPages() const;
    // The same as ExportPages in a QVariant, for the export job's `pages` in QML.
    Q_INVOKABLE QVariant snapshotForExport() const { return QVariant::fromValue(exportPages()); }
    // Removes a page from the list and the project. A run of the page that is queued or
    // executing is cancelled: it stops at its next step and its outcome is dropped. False only
    // for an index outside the list, or when the project could not be changed (reported).
    // The page can be brought back by undoRemove() while the project stays open; files kept
    // for it (rendered PDF pages, the page turned upright) go when the project is closed.
    Q_INVOKABLE bool remove(int i);
    // Brings the last removed page back at its place, with its text, results and fields, and
    // stores it again. Returns its row, or -1 when there is nothing to bring back or it could
    // not be stored (reported).
    Q_INVOKABLE int undoRemove();
    // Stop: every queued run is taken out of the queue and every executing one is cancelled
    // (it stops at its next step; its outcome is dropped). Pages not converted yet wait
    // (isWaiting), pages converted before keep what they had; nothing stored is changed, so a
    // project reopened later converts its waiting pages. Returns the number of pages stopped.
    Q_INVOKABLE int stopRuns();
    // Start after a stop: queues every waiting page again. Returns their number.
    Q_INVOKABLE int resumeRuns();
    // The list-mode fields are views of the pages' documents, always current; this only makes
    // the views read them again. With refreshAll (after the field spacing changed) every page
    // is stored again, so that earlier versions reading the project see the new fields.
    Q_INVOKABLE void refreshFields(bool refreshAll);
    Q_INVOKABLE int getFieldsCount(int iitem) const;
    Q_INVOKABLE QVariant getField(int iitem, int ifield) const;
    Q_INVOKABLE void invokeDataChanged(int rowstart, int rowend);
    // Saves the main and other languages as the next start's choice; false, reported through
    // errorOccurred, when the file cannot be written.
    Q_INVOKABLE bool saveLangSettings();
    // Stores the batch settings; false when they could not be stored (reported).
    Q_INVOKABLE bool save2ProjectDb();
    // The file name (no folder) of the open project file the pages are stored in; empty when
    // no project is open. The recent-projects dialog refuses to delete this one.
    Q_INVOKABLE QString projectFileName() const;
    // Loads a stored project in place of the current pages: empty text on success, else why.
    // A damaged project loads the pages that can be read and says which could not.
    Q_INVOKABLE QString loadProject(const QString &fn);
    // Closes the open project (manifest written, file checkpointed). With `final`, the model
    // never opens or creates a project again: for the end of the process, so that a run that
    // ends late cannot create a new, empty project file.
    void closeProject(bool final = false);
    // The folder kept with the open project for pages rendered from PDFs, made on first use
    // (a new project is created when none is open). Empty when it cannot be made (reported).
    QString pagesFolder();
    // Deletes a stored project and its rendered pages: empty text on success, else why. The
    // open project is refused (its pages are on screen and every edit goes to its file).
    Q_INVOKABLE QString removeProject(const QString &fn);

    // Storing a page through the model, reported through errorOccurred when it fails: the
    // whole page (after an edit of its text or fields), or only its record (options, state).
    // A stored page's row is told to the views (dataChanged), so both modes show it at once.
    bool savePage(OcrImgItem *item);
    bool saveRecord(OcrImgItem *item);
    // A run's outcome, on the GUI thread: stored first, then applied to its page. Outcomes of
    // pages no longer in the list are dropped.
    void runFinished(const QPointer<OcrImgItem> &item,
                     const std::shared_ptr<std::atomic_bool> &cancel,
                     const std::shared_ptr<const RunResult> &result);

    // Queues a recognition run of the page (ignored while one is queued or executing).
    void startItem(OcrImgItem *item);
    void updateTotal();
    void readLangSettings();
    // Number of runs queued or executing.
    int pendingRuns() const;
    // Waits up to msecs for every queued run to end (tests, command line, shut-down).
    bool waitForRuns(int msecs);
    QThreadPool *pool() const { return m_pool; }

    // The pool size for a machine of `processors` usable cores: one worker a core, one core
    // left to the interface, fewer when the memory is short (platform::recognitionWorkersFor).
    static int poolSizeFor(int processors, qint64 memoryBytes);

public slots:
    void addItems(const QList<ImgUrlInputItem> &items);
    void itemUpdated(OcrImgItem *item);

signals:
    void totalChanged();
    void totalFinishedChanged();
    void totalErrChanged();
    void totalWaitingChanged();
    void removedCountChanged();
    void pageDewarpChanged();
    void detectTablesChanged();
    void rotateUprightChanged();
    void allFinished();
    void fieldCspanChanged();
    void fieldWidthChanged();
    void mainlangChanged();
    void otherlangsChanged();
    void projectFileChanged();
    // A failure the person must hear of (a project that cannot be saved or read), in plain
    // words with what to do; the technical reason follows the message.
    // `code`: the kind of failure (a platform::ErrorCode), for uiSupport.explainError.
    void errorOccurred(const QString &message, int code);
    // Something the person should know that is no failure: an older project removed to keep
    // the ten most recent, named so that it can be recognised.
    void noticeOccurred(const QString &message);

private:
    // Deletes a page image rendered from a PDF, or a copy turned upright, that lies in a
    // project's pages folder (never a file of the person's own), and its intake folder once
    // empty.
    static void removeRenderedPage(const QString &src, const QString &orgSrc);
    // A page of this model as stored, connected to the model (not yet in its list).
    OcrImgItem *itemFromStored(const OcrStoredPage &stored);
    OcrStoredPage storedOf(const OcrImgItem *item) const;
    // The open project's store, creating a new project when none is open; null on failure
    // (reported).
    OcrProjectDb *store();
    // Reports a failed store operation: `what` says what could not be done.
    bool checkStored(const platform::Result<void> &r, const QString &what);
    void report(const QString &message, platform::ErrorCode code = platform::ErrorCode::Unknown);
    void updateProjectFile();
    void clearItems();
    // Forgets the removed pages `which` picks (all when empty: the project is closed or
    // replaced) and deletes the files kept for them.
    void forgetRemoved(const std::function<bool(const doc::PageRecord &)> &which = {});

    // A removed page as undoRemove() brings it back.
    struct RemovedPage
    {
        int row = 0;
        bool waiting = false; // stopped before it was converted
        OcrStoredPage stored;
    };

    QThreadPool *m_pool = nullptr;
    QList<OcrImgItem *> m_items;
    std::unique_ptr<OcrProjectDb> m_store;
    bool m_storeClosedForGood = false;
    QString m_projectFile;
    int m_errorCount = 0;
    QString m_lastErrorMessage;
    QString m_lastSaveFailure;   // the store's reason for the last failed save, told once
    QString m_lastCreateFailure; // why no project file could be made last time, told once
    int m_total = 0;
    int m_totalFinished = 0;
    int m_totalErr = 0;
    int m_totalWaiting = 0;
    QList<RemovedPage> m_removed;
    doc::PageOptions m_options;
    int m_fieldCspan = 3;
    int m_fieldWidth = 100;
    QDateTime m_createTime;
};
