#pragma once

#include "document/ExportPage.h"
#include "document/page_document.h"
#include "document/page_fields.h"
#include "document/page_record.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

// One page of the current batch, for QML: a thin object over the page's record (where it comes
// from, its options, state and notes) and its document (the text, read and corrected). Every
// property is derived from those two values; every change of the page is a new record or a new
// document, stored by the page model and announced here property by property.
//
// Lives on the GUI thread with the page model as its parent. Recognition runs never write it
// from their worker thread: they hand their outcome to the page's thread (applyRun), so readers
// only ever see a complete old or new state.
class OcrImgItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString src READ src WRITE setSrc NOTIFY srcChanged)
    // Waiting for or undergoing recognition.
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // The page has a recognised text (from its last run that read it).
    Q_PROPERTY(bool isSuc READ isSuc NOTIFY isSucChanged)
    // Why the page has no text: the failure of its last run, or the intake's.
    Q_PROPERTY(QString errStr READ errStr NOTIFY errStrChanged)
    // The kind of that failure (a platform::ErrorCode, for uiSupport.explainError).
    Q_PROPERTY(int errCode READ errCodeNumber NOTIFY errStrChanged)
    Q_PROPERTY(bool pageDewarp READ pageDewarp WRITE setPageDewarp NOTIFY pageDewarpChanged)
    Q_PROPERTY(bool detectTables READ detectTables WRITE setDetectTables NOTIFY detectTablesChanged)
    // The text as the files-mode editor shows it (page mark-up made from the document). Setting
    // it is an edit of the text: the mark-up is brought into the document and stored.
    Q_PROPERTY(QString htmlResult READ htmlResult WRITE setHtmlResult NOTIFY htmlResultChanged)
    Q_PROPERTY(QString mainlang READ mainlang WRITE setMainlang NOTIFY mainlangChanged)
    Q_PROPERTY(QVariantList otherlangs READ otherlangs WRITE setOtherlangs NOTIFY otherlangsChanged)
    Q_PROPERTY(QString orgSrc READ orgSrc WRITE setOrgSrc NOTIFY orgSrcChanged)
    // The picture to show: the page as it was read (turned upright, flattened), else src.
    Q_PROPERTY(QString viewSrc READ viewSrc NOTIFY viewSrcChanged)
    // Not converted yet: its run was stopped before it ended, and it waits for Start.
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY isWaitingChanged)
    // The state by its stable name: "waiting", "running", "done", "failed", "stopped".
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    // What the person should know about how the page was read: one map per note, with
    // "code" (its stable name), "text" and "warning" (whether it asks for attention).
    Q_PROPERTY(QVariantList notes READ notesList NOTIFY notesChanged)
    // The notes that ask for attention, joined; empty when there are none.
    Q_PROPERTY(QString warning READ warningText NOTIFY notesChanged)
    // Why Page Dewarp left the page as photographed; empty when it did not (or was off).
    Q_PROPERTY(QString notFlattenedNote READ notFlattenedNote NOTIFY notesChanged)
    // The number of list-mode fields of the document.
    Q_PROPERTY(int fieldCount READ fieldCount NOTIFY fieldsChanged)

public:
    explicit OcrImgItem(QObject *parent = nullptr);
    ~OcrImgItem() override;

    const doc::PageRecord &record() const { return m_record; }
    // The text; null while the page has none (not read yet, failed, stopped before reading).
    std::shared_ptr<const doc::PageDocument> document() const { return m_document; }
    doc::PageState state() const { return m_record.state; }

    // Replace the record or the document, emitting what changed. Not stored: the model does
    // that (OcrImgModel::savePage).
    void setRecord(const doc::PageRecord &r);
    void setDocument(std::shared_ptr<const doc::PageDocument> d);
    void setState(doc::PageState s);
    void setError(const platform::Error &e);

    QString src() const { return m_record.src; }
    QString orgSrc() const { return m_record.orgSrc; }
    bool isRunning() const { return m_record.busy(); }
    bool isSuc() const { return m_document != nullptr; }
    QString errStr() const;
    platform::ErrorCode errCode() const
    {
        return m_document ? platform::ErrorCode::None : m_record.error.code;
    }
    int errCodeNumber() const { return int(errCode()); }
    bool pageDewarp() const { return m_record.options.flatten; }
    bool detectTables() const { return m_record.options.tables; }
    QString htmlResult() const { return m_html; }
    QString mainlang() const { return m_record.options.mainlang; }
    QVariantList otherlangs() const;
    QString viewSrc() const { return m_record.viewSrc.isEmpty() ? m_record.src : m_record.viewSrc; }
    bool isWaiting() const { return m_record.state == doc::PageState::Stopped; }
    QString stateName() const { return QString::fromLatin1(doc::pageStateName(m_record.state)); }
    QVariantList notesList() const;
    QString warningText() const { return m_record.warningText(); }
    QString notFlattenedNote() const;
    int fieldCount() const;

    void setSrc(const QString &v);
    void setOrgSrc(const QString &v);
    void setPageDewarp(bool v);
    void setDetectTables(bool v);
    void setMainlang(const QString &v);
    void setOtherlangs(const QVariantList &v);
    void setHtmlResult(const QString &v) { applyText(v); }
    // Any of the page's options by its key (doc::PageOptions); false for an unknown key.
    Q_INVOKABLE bool setOption(const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant option(const QString &key) const { return m_record.options.value(key); }
    Q_INVOKABLE QVariantMap optionValues() const { return m_record.options.switchValues(); }

    // The list-mode fields at the model's field spacing.
    QList<OcrImgItemField> fields() const;
    Q_INVOKABLE QVariant field(int i) const;
    int fieldSpacing() const;

    // Edits, each brought into the document and stored through the page model; false when
    // nothing changed or it could not be stored (the model has then said why).
    // The text of the files-mode editor (its rich text, or page mark-up).
    Q_INVOKABLE bool applyText(const QString &markup);
    Q_INVOKABLE bool setFieldText(int i, const QString &text);
    Q_INVOKABLE bool removeField(int i);
    Q_INVOKABLE bool addField(const QString &text);
    // The person confirms word `id` as read: it is no longer shown as unsure.
    Q_INVOKABLE bool acceptWord(quint32 id);

    // Queues a new recognition run in the parent model (ignored while one is queued or running).
    Q_INVOKABLE void start();
    // Stores `html` as this page's text: applyText, kept for the views that call it by this name.
    Q_INVOKABLE bool updateHtml2ProjectDb(const QString &html) { return applyText(html); }
    // Whether the text or the fields were corrected since the page was recognised: a new run
    // replaces such corrections.
    Q_INVOKABLE bool hasCorrections() const;

    // What an export reads of the page, as it is now (GUI thread).
    ExportPage exportPage() const;

    // A run of this page is queued or executing: the page may not be removed, replaced or
    // queued again until it has ended. GUI thread only.
    bool runPending() const { return m_runPending; }
    void setRunPending(bool v) { m_runPending = v; }
    // Set by the model when the page is removed, or its run stopped, while the run is queued or
    // executing: the run stops at its next step and its outcome is dropped. Shared with the run.
    std::shared_ptr<std::atomic_bool> runCancel() const { return m_runCancel; }
    // Cancels the page's queued or executing run (GUI thread): its outcome will be dropped, the
    // page can be queued again at once, and its next run gets a token of its own.
    void cancelRun();

    // Takes what a finished run left the page as (GUI thread): the record and, when the run
    // read the page, the new document. Emits statusUpdated.
    void applyRun(const doc::PageRecord &after, std::shared_ptr<const doc::PageDocument> document);
    // Marks the page running at the start of its run (GUI thread) and emits statusUpdated.
    void markRunStarted();

signals:
    void srcChanged();
    void isRunningChanged();
    void isSucChanged();
    void errStrChanged();
    void pageDewarpChanged();
    void detectTablesChanged();
    void htmlResultChanged();
    void mainlangChanged();
    void otherlangsChanged();
    void orgSrcChanged();
    void viewSrcChanged();
    void isWaitingChanged();
    void stateChanged();
    void notesChanged();
    void fieldsChanged();
    // The record changed in any way (state, options, notes, error, sources).
    void recordChanged();
    // The document was replaced (a run, or an edit in either view).
    void documentChanged();
    void statusUpdated(OcrImgItem *item);

private:
    // An edit made on a copy of the document, kept and stored when it changed something.
    template <typename F> bool edit(F &&change);
    void storeRecord();

    doc::PageRecord m_record;
    // Shared read-only with export snapshots; replaced, never changed in place.
    std::shared_ptr<const doc::PageDocument> m_document;
    QString m_html; // pageHtml of the document, made once per document
    bool m_runPending = false;
    std::shared_ptr<std::atomic_bool> m_runCancel = std::make_shared<std::atomic_bool>(false);
};
