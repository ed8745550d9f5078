#pragma once

#include "db/ExportPage.h"
#include "db/OcrProjectTypes.h"
#include "ocr/tesseract_result.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

// One page of the current batch. Lives on the GUI thread with the page model as its parent.
// Recognition runs never write it from their worker thread: they hand their outcome to the
// page's thread (applyRunState), so readers only ever see a complete old or new state.
class OcrImgItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString src READ src WRITE setSrc NOTIFY srcChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isSuc READ isSuc WRITE setIsSuc NOTIFY isSucChanged)
    Q_PROPERTY(QString errStr READ errStr WRITE setErrStr NOTIFY errStrChanged)
    // The kind of failure of a failed page (a platform::ErrorCode, for uiSupport.explainError).
    Q_PROPERTY(int errCode READ errCodeNumber NOTIFY errCodeChanged)
    Q_PROPERTY(bool pageDewarp READ pageDewarp WRITE setPageDewarp NOTIFY pageDewarpChanged)
    Q_PROPERTY(bool detectTables READ detectTables WRITE setDetectTables NOTIFY detectTablesChanged)
    Q_PROPERTY(QString htmlResult READ htmlResult WRITE setHtmlResult NOTIFY htmlResultChanged)
    Q_PROPERTY(QString mainlang READ mainlang WRITE setMainlang NOTIFY mainlangChanged)
    Q_PROPERTY(QVariantList otherlangs READ otherlangs WRITE setOtherlangs NOTIFY otherlangsChanged)
    Q_PROPERTY(QString orgSrc READ orgSrc WRITE setOrgSrc NOTIFY orgSrcChanged)
    // The picture to show: the page turned upright when recognition turned it, else src.
    Q_PROPERTY(QString viewSrc READ viewSrc NOTIFY viewSrcChanged)
    // Not converted yet: its run was stopped before it ended, and it waits for Start.
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY isWaitingChanged)

public:
    explicit OcrImgItem(QObject *parent = nullptr);
    ~OcrImgItem() override;

    QString src() const { return m_src; }
    bool isRunning() const { return m_isRunning; }
    bool isSuc() const { return m_isSuc; }
    QString errStr() const { return m_errStr; }
    platform::ErrorCode errCode() const { return m_errCode; }
    int errCodeNumber() const { return int(m_errCode); }
    bool pageDewarp() const { return m_pageDewarp; }
    bool detectTables() const { return m_detectTables; }
    QString htmlResult() const { return m_htmlResult; }
    QString mainlang() const { return m_mainlang; }
    QVariantList otherlangs() const { return m_otherlangs; }
    QString orgSrc() const { return m_orgSrc; }
    bool isWaiting() const { return m_isWaiting; }

    void setSrc(const QString &v);
    void setIsRunning(bool v);
    void setIsSuc(bool v);
    void setErrStr(const QString &v);
    void setErrCode(platform::ErrorCode v);
    void setPageDewarp(bool v);
    void setDetectTables(bool v);
    void setHtmlResult(const QString &v);
    void setMainlang(const QString &v);
    void setOtherlangs(const QVariantList &v);
    void setOrgSrc(const QString &v);
    void setIsWaiting(bool v);

    const QList<OcrImgItemField> &fields() const { return m_fields; }
    QList<OcrImgItemField> &fields() { return m_fields; }
    const TesseractResultSet &ocrResults() const { return *m_ocrResults; }
    // Takes ownership of `results`, releasing the previous ones.
    void setOcrResults(TesseractResultSet results);

    // Queues a new recognition run in the parent model (ignored while one is queued or running).
    Q_INVOKABLE void start();
    // Stores `html` as this page's text in the project, through the page model (htmlResult is
    // left as it is). False when it could not be stored; the model has then said why.
    Q_INVOKABLE bool updateHtml2ProjectDb(const QString &html);

    // Whether the text or the fields were corrected since the page was recognised: the text
    // differs from the one its results give, or its fields (once built) from the ones they give
    // at the model's field spacing. Re-converting replaces such corrections.
    Q_INVOKABLE bool hasCorrections() const;

    // Rebuilds the fields from the results with field spacing `cspan` (the model stores them).
    void refreshFields(int cspan);
    QByteArray serializeOcrResults() const;
    void unserializeOcrResults(const QByteArray &data);
    // Size of the image the results' word boxes refer to (the page as rescaled for
    // recognition), or an invalid size when not known (a page stored by an earlier version).
    QSize recognisedSize() const { return m_recognisedSize; }
    void setRecognisedSize(const QSize &s) { m_recognisedSize = s; }
    // URL text of the picture the page's word boxes belong to (turned upright when it was).
    QString viewSrc() const { return m_viewSrc.isEmpty() ? m_src : m_viewSrc; }
    QString turnedSrc() const { return m_viewSrc; }
    void setTurnedSrc(const QString &v);

    // What an export reads of the page, as it is now (GUI thread).
    ExportPage exportPage() const;

    // The page's state as stored.
    OcrImgItemRecord record() const;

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

    // Takes the state a finished run left the page in (GUI thread; see pageAfterRun): `after`
    // and, when the run recognised the page, its `results` (the fields are then made again
    // from them). Emits statusUpdated.
    void applyRunState(const OcrImgItemRecord &after,
                       const std::shared_ptr<const TesseractResultSet> &results);
    // Marks the page running at the start of its run (GUI thread) and emits statusUpdated.
    void markRunStarted();

    static QByteArray serializeResults(const TesseractResultSet &results);
    static TesseractResultSet unserializeResults(const QByteArray &data);
    // The fields of a result set with spacing `cspan`; each field's conf is its lowest word
    // confidence, truncated.
    static QList<OcrImgItemField> fieldsOf(const TesseractResultSet &results, int cspan);

signals:
    void srcChanged();
    void isRunningChanged();
    void isSucChanged();
    void errStrChanged();
    void errCodeChanged();
    void pageDewarpChanged();
    void detectTablesChanged();
    void htmlResultChanged();
    void mainlangChanged();
    void otherlangsChanged();
    void orgSrcChanged();
    void viewSrcChanged();
    void isWaitingChanged();
    void statusUpdated(OcrImgItem *item);

private:
    QString m_src;
    QString m_orgSrc;
    bool m_isRunning = true;
    bool m_isSuc = false;
    QString m_errStr;
    platform::ErrorCode m_errCode = platform::ErrorCode::None;
    QString m_mainlang;
    QVariantList m_otherlangs;
    bool m_pageDewarp = false;
    bool m_detectTables = false;
    QList<OcrImgItemField> m_fields;
    QString m_htmlResult;
    // Never null. Shared read-only with export snapshots; replaced, never changed in place.
    std::shared_ptr<const TesseractResultSet> m_ocrResults =
        std::make_shared<const TesseractResultSet>();
    QSize m_recognisedSize;
    QString m_viewSrc; // empty: the page is shown as src
    bool m_runPending = false;
    bool m_isWaiting = false;
    std::shared_ptr<std::atomic_bool> m_runCancel = std::make_shared<std::atomic_bool>(false);
};
