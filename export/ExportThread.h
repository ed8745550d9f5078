#pragma once

#include <QMutex>
#include <QThread>
#include <QVariant>

class AbsExportHandler;

// Writes the pages of the page model to files of one type, merged into one file or one file
// per source, on its own thread. The window reads the outcome after finished().
class ExportThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(bool mergeAll READ mergeAll WRITE setMergeAll NOTIFY mergeAllChanged)
    // Per source: true keeps a PDF's pages in one file, false gives every page its own file.
    Q_PROPERTY(bool mergePdf READ mergePdf WRITE setMergePdf NOTIFY mergePdfChanged)
    Q_PROPERTY(bool hasErr READ hasErr WRITE setHasErr NOTIFY hasErrChanged)
    Q_PROPERTY(QString lastErr READ getLastErr WRITE setLastErr NOTIFY lastErrChanged)
    Q_PROPERTY(int totalFinished READ totalFinished WRITE setTotalFinished NOTIFY totalFinishedChanged)
    // The destination folder, as a URL text.
    Q_PROPERTY(QString saveUrl READ saveUrl WRITE setSaveUrl NOTIFY saveUrlChanged)
    // The OcrImgModel to export.
    Q_PROPERTY(QVariant model READ model WRITE setModel NOTIFY modelChanged)
    // What to open after success: the destination folder (merged) or the new export folder.
    Q_PROPERTY(QString openUrl READ openUrl WRITE setOpenUrl NOTIFY openUrlChanged)
    // The export dialog's type entry, e.g. "Doc Files(*.docx)".
    Q_PROPERTY(QString typeInfo READ typeInfo WRITE setTypeInfo NOTIFY typeInfoChanged)

public:
    using Factory = AbsExportHandler *(*)(const QString &);

    explicit ExportThread(QObject *parent = nullptr);
    ~ExportThread() override;

    bool mergeAll() const;
    bool mergePdf() const;
    bool hasErr() const;
    QString getLastErr() const;
    int totalFinished() const;
    QString saveUrl() const;
    QVariant model() const;
    QString openUrl() const;
    QString typeInfo() const;
    void setMergeAll(const bool &v);
    void setMergePdf(const bool &v);
    void setHasErr(const bool &v);
    void setLastErr(const QString &v);
    void setTotalFinished(const int &v);
    void setSaveUrl(const QString &v);
    void setModel(const QVariant &v);
    void setOpenUrl(const QString &v);
    void setTypeInfo(const QString &v);

    // The files the last run wrote (complete or not), in the order they were created.
    QStringList writtenFiles() const;

    // The type key of a dialog entry: the first ".xxx" or ".xxxx" of lower-case letters.
    static QString typeKey(const QString &typeInfo);
    // The factory of a type key, or null.
    static Factory factoryFor(const QString &key);
    // The base name of an export started at `when`.
    static QString baseName(const QDateTime &when);

signals:
    void progressUpdate(int cur, int total, const QString &status);
    void mergeAllChanged();
    void mergePdfChanged();
    void hasErrChanged();
    void lastErrChanged();
    void totalFinishedChanged();
    void saveUrlChanged();
    void modelChanged();
    void openUrlChanged();
    void typeInfoChanged();

protected:
    void run() override;

private:
    void fail(const QString &text);

    mutable QMutex m_mutex;
    bool m_mergeAll = false;
    bool m_mergePdf = true;
    bool m_hasErr = false;
    QString m_lastErr;
    int m_totalFinished = 0;
    QString m_saveUrl;
    QVariant m_model;
    QString m_openUrl;
    QString m_typeInfo;
    QStringList m_written;
};
