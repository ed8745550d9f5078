#pragma once

#include "document/ExportPage.h"
#include "platform/error.h"

#include <QMutex>
#include <QThread>
#include <QVariant>

class AbsExportHandler;

// Writes pages to files of one type, merged into one file or one file per source, on its own
// thread. It reads only the snapshot it was given, never the live pages, so the interface can
// go on changing them meanwhile. The window reads the outcome after finished().
class ExportThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(bool mergeAll READ mergeAll WRITE setMergeAll NOTIFY mergeAllChanged)
    // Per source: true keeps a PDF's pages in one file, false gives every page its own file.
    Q_PROPERTY(bool mergePdf READ mergePdf WRITE setMergePdf NOTIFY mergePdfChanged)
    Q_PROPERTY(bool hasErr READ hasErr WRITE setHasErr NOTIFY hasErrChanged)
    Q_PROPERTY(QString lastErr READ getLastErr WRITE setLastErr NOTIFY lastErrChanged)
    // The kind of the failure (a platform::ErrorCode), for uiSupport.explainError.
    Q_PROPERTY(int lastErrCode READ lastErrCode NOTIFY lastErrChanged)
    Q_PROPERTY(
        int totalFinished READ totalFinished WRITE setTotalFinished NOTIFY totalFinishedChanged)
    // The destination folder, as a URL text.
    Q_PROPERTY(QString saveUrl READ saveUrl WRITE setSaveUrl NOTIFY saveUrlChanged)
    // The pages to export: ExportPages, a snapshot the page model takes on the interface
    // thread (its snapshotForExport()) before the job starts.
    Q_PROPERTY(QVariant pages READ pagesValue WRITE setPagesValue NOTIFY pagesChanged)
    // What to open after success: the destination folder (merged) or the new export folder.
    Q_PROPERTY(QString openUrl READ openUrl WRITE setOpenUrl NOTIFY openUrlChanged)
    // The format: a dialog label or a format key from export_formats.h, e.g. "Doc Files(*.docx)".
    Q_PROPERTY(QString typeInfo READ typeInfo WRITE setTypeInfo NOTIFY typeInfoChanged)
    // PDF: write PDF/A-2B files (for archiving).
    Q_PROPERTY(bool pdfA READ pdfA WRITE setPdfA NOTIFY pdfAChanged)
    // PDF: pages of a PDF that show text already are kept as they are without a second text
    // layer unless this is set ("Recognise pages that already have text").
    Q_PROPERTY(bool recogniseTextPages READ recogniseTextPages WRITE setRecogniseTextPages NOTIFY
                   recogniseTextPagesChanged)
    // After a successful run: the pages and files written, pages left out and any notes, as
    // the message shown to the person exporting.
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultTextChanged)
    // After a run: the pages written into files (failed pages are left out).
    Q_PROPERTY(int pagesWritten READ pagesWritten NOTIFY pagesWrittenChanged)

public:
    explicit ExportThread(QObject *parent = nullptr);
    ~ExportThread() override;

    bool mergeAll() const;
    bool mergePdf() const;
    bool hasErr() const;
    QString getLastErr() const;
    int lastErrCode() const;
    int totalFinished() const;
    QString saveUrl() const;
    ExportPages pages() const;
    QVariant pagesValue() const;
    QString openUrl() const;
    QString typeInfo() const;
    QString resultText() const;
    int pagesWritten() const;
    bool pdfA() const;
    bool recogniseTextPages() const;
    void setPdfA(const bool &v);
    void setRecogniseTextPages(const bool &v);
    void setMergeAll(const bool &v);
    void setMergePdf(const bool &v);
    void setHasErr(const bool &v);
    void setLastErr(const QString &v);
    void setTotalFinished(const int &v);
    void setSaveUrl(const QString &v);
    void setPages(const ExportPages &v);
    void setPagesValue(const QVariant &v);
    void setOpenUrl(const QString &v);
    void setTypeInfo(const QString &v);

    // The files the last run put in place, all complete, in the order they were finished.
    QStringList writtenFiles() const;

    // The dialog's entries for list mode or files mode, from the format table.
    Q_INVOKABLE QStringList formatLabels(bool listMode) const;

    // The base name of an export started at `when`.
    static QString baseName(const QDateTime &when);
    // Flushes the complete file `tmp` to the disk and moves it to `wanted` or, when that name is
    // taken, to "name (2).ext", "name (3).ext" ... in the same folder, never replacing a file
    // (the check and the move are one step, so two exports finishing together cannot take the
    // same name). Returns the final path, or an empty text when it could not be moved (`tmp` is
    // then removed, and `error` says why).
    static QString placeWithoutReplacing(const QString &tmp, const QString &wanted,
                                         platform::Error *error = nullptr);

signals:
    void progressUpdate(int cur, int total, const QString &status);
    void mergeAllChanged();
    void mergePdfChanged();
    void hasErrChanged();
    void lastErrChanged();
    void totalFinishedChanged();
    void saveUrlChanged();
    void pagesChanged();
    void openUrlChanged();
    void typeInfoChanged();
    void resultTextChanged();
    void pagesWrittenChanged();
    void pdfAChanged();
    void recogniseTextPagesChanged();

protected:
    void run() override;

private:
    void fail(const QString &text,
              platform::ErrorCode code = platform::ErrorCode::ExportNotWritten);
    void setResult(const QString &text, int pages);

    mutable QMutex m_mutex;
    bool m_mergeAll = false;
    bool m_mergePdf = true;
    bool m_hasErr = false;
    QString m_lastErr;
    platform::ErrorCode m_lastErrCode = platform::ErrorCode::None;
    int m_totalFinished = 0;
    QString m_saveUrl;
    ExportPages m_pages;
    QString m_openUrl;
    QString m_typeInfo;
    QStringList m_written;
    QString m_resultText;
    int m_pagesWritten = 0;
    bool m_pdfA = false;
    bool m_recogniseTextPages = false;
};
