#pragma once

#include "platform/result.h"

#include <QMutex>
#include <QString>
#include <QThread>

class CURLHelper;

// Downloads one file on a worker thread with progress and puts it at savePath only when it is
// whole and usable:
// - the body is not empty, not larger than maxBytes, and as long as the Content-Length header
//   said when the server sent one;
// - it matches the "X-MD5SUM" response header (name in any letter case, value in any case)
//   when the server sends one;
// - a language-data file (savePath ending in ".traineddata") loads in the recognition engine.
// A transfer slower than kMinBytesPerSecond for stallSeconds, or longer than maxSeconds in all,
// fails. The working file lives in a folder of this download inside the private temporary
// folder and is removed whatever the outcome; the destination is written under a temporary
// name beside it and renamed into place, so it is never half-written. An existing destination
// is kept, except a language-data file the engine cannot load, which is replaced.
class DownloadFileThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(QString downloadUrl READ downloadUrl WRITE setDownloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(QString savePath READ savePath WRITE setSavePath NOTIFY savePathChanged)
    Q_PROPERTY(bool hasErr READ getHasErr WRITE setHasErr NOTIFY hasErrChanged)
    Q_PROPERTY(QString lastErr READ getLastErr WRITE setLastErr NOTIFY lastErrChanged)
    // The kind of the failure (a platform::ErrorCode), for uiSupport.explainError.
    Q_PROPERTY(int lastErrCode READ lastErrCode NOTIFY lastErrChanged)
    // A transfer that receives less than kMinBytesPerSecond for this many seconds fails
    // (default 60).
    Q_PROPERTY(int stallSeconds READ stallSeconds WRITE setStallSeconds NOTIFY stallSecondsChanged)
    // A transfer that takes longer than this in all fails (default kDefaultMaxSeconds).
    Q_PROPERTY(int maxSeconds READ maxSeconds WRITE setMaxSeconds NOTIFY maxSecondsChanged)
    // A body larger than this is refused (default kDefaultMaxBytes).
    Q_PROPERTY(qint64 maxBytes READ maxBytes WRITE setMaxBytes NOTIFY maxBytesChanged)

public:
    static constexpr int kMinBytesPerSecond = 1024;
    static constexpr int kDefaultMaxSeconds = 1800;
    // The largest language-data files are below 100 MB.
    static constexpr qint64 kDefaultMaxBytes = qint64(256) << 20;

    explicit DownloadFileThread(QObject *parent = nullptr);
    // Cancels a running download and waits for the thread to end.
    ~DownloadFileThread() override;

    QString downloadUrl() const;
    QString savePath() const;
    bool getHasErr() const;
    QString getLastErr() const;
    int lastErrCode() const;
    int stallSeconds() const;
    int maxSeconds() const;
    qint64 maxBytes() const;
    void setDownloadUrl(const QString &v);
    void setSavePath(const QString &v);
    void setHasErr(bool v);
    void setLastErr(const QString &v);
    void setStallSeconds(int v);
    void setMaxSeconds(int v);
    void setMaxBytes(qint64 v);

    // Stops the running transfer at its next block; the run then ends through its error path.
    // Safe from any thread, also before the transfer has begun.
    Q_INVOKABLE void cancel();

    // The prefix of the working folders of downloads inside the private temporary folder.
    static QString workFolderPrefix() { return QStringLiteral("download-"); }

signals:
    void progressUpdate(int progress, const QString &status);
    void downloadUrlChanged();
    void savePathChanged();
    void hasErrChanged();
    void lastErrChanged();
    void stallSecondsChanged();
    void maxSecondsChanged();
    void maxBytesChanged();

protected:
    void run() override;

private:
    void fail(const platform::Error &error);
    // Downloads into `work`.
    platform::Result<void> transfer(const QString &url, const QString &work);
    // Puts the checked working file at dest.
    platform::Result<void> install(const QString &work, const QString &dest);

    mutable QMutex m_mutex; // guards the properties and m_helper
    QString m_downloadUrl;
    QString m_savePath;
    bool m_hasErr = false;
    QString m_lastErr;
    platform::ErrorCode m_lastErrCode = platform::ErrorCode::None;
    int m_stallSeconds = 60;
    int m_maxSeconds = kDefaultMaxSeconds;
    qint64 m_maxBytes = kDefaultMaxBytes;
    CURLHelper *m_helper = nullptr; // the running transfer's helper, for cancel()
    bool m_cancelled = false;
};

// A byte count as short text: "1024 B", "1 kB", "4 M", "2 G".
QString sizeDisplay(qint64 n);
