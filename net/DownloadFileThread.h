#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

class CURLHelper;

// Downloads one file on a worker thread with progress, checks it against the "X-MD5SUM"
// response header when the server sends one, and only then puts it at savePath. The working
// file lives in the private temporary folder; the destination is written under a temporary
// name beside it and renamed into place, so it is never half-written.
class DownloadFileThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(QString downloadUrl READ downloadUrl WRITE setDownloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(QString savePath READ savePath WRITE setSavePath NOTIFY savePathChanged)
    Q_PROPERTY(bool hasErr READ getHasErr WRITE setHasErr NOTIFY hasErrChanged)
    Q_PROPERTY(QString lastErr READ getLastErr WRITE setLastErr NOTIFY lastErrChanged)
    // A transfer that receives nothing for this many seconds fails (default 60).
    Q_PROPERTY(int stallSeconds READ stallSeconds WRITE setStallSeconds NOTIFY stallSecondsChanged)

public:
    explicit DownloadFileThread(QObject *parent = nullptr);
    // Cancels a running download and waits for the thread to end.
    ~DownloadFileThread() override;

    QString downloadUrl() const;
    QString savePath() const;
    bool getHasErr() const;
    QString getLastErr() const;
    int stallSeconds() const;
    void setDownloadUrl(const QString &v);
    void setSavePath(const QString &v);
    void setHasErr(bool v);
    void setLastErr(const QString &v);
    void setStallSeconds(int v);

    // Stops the running transfer at its next block; the run then ends through its error path.
    // Safe from any thread, also before the transfer has begun.
    Q_INVOKABLE void cancel();

    // The working file of an address.
    static QString workPath(const QString &url);

signals:
    void progressUpdate(int progress, const QString &status);
    void downloadUrlChanged();
    void savePathChanged();
    void hasErrChanged();
    void lastErrChanged();
    void stallSecondsChanged();

protected:
    void run() override;

private:
    void fail(const QString &text);

    mutable QMutex m_mutex; // guards the properties and m_helper
    QString m_downloadUrl;
    QString m_savePath;
    bool m_hasErr = false;
    QString m_lastErr;
    int m_stallSeconds = 60;
    CURLHelper *m_helper = nullptr; // the running transfer's helper, for cancel()
    bool m_cancelled = false;
};

// A byte count as short text: "1024 B", "1 kB", "4 M", "2 G".
QString sizeDisplay(qint64 n);
