#pragma once

#include <QMutex>
#include <QThread>

// Asks the update service, once, whether this version may still be used. Failures are
// silent: an unreachable service leaves the application running as if current.
class CheckUpdateThread : public QThread
{
    Q_OBJECT
    // The page to open for the new version; empty until the service names one.
    Q_PROPERTY(QString downloadUrl READ downloadUrl WRITE setDownloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(
        bool requireUpdate READ requireUpdate WRITE setRequireUpdate NOTIFY requireUpdateChanged)

public:
    static constexpr int kConnectSeconds = 5;
    // The whole check may take this long; a service that accepts and never answers is left.
    static constexpr int kTotalSeconds = 30;

    explicit CheckUpdateThread(QObject *parent = nullptr);
    ~CheckUpdateThread() override;

    QString downloadUrl() const;
    bool requireUpdate() const;
    void setDownloadUrl(const QString &v);
    void setRequireUpdate(bool v);

    // True when downloadUrl is an http or https address, the only kind the interface opens.
    Q_INVOKABLE bool downloadUrlIsWeb() const;

    // The obsolete-version path: ends every running instance of the application (the system's
    // killall with this executable's file name), this one included.
    Q_INVOKABLE void exitApp();
    // The ordinary end: ends this process only, without waiting for recognition runs still
    // executing (the project store has been shut down before).
    [[noreturn]] static void exitProcess(int code);

    // The request address for the given service base.
    static QByteArray requestUrl(const QString &base);

signals:
    void downloadUrlChanged();
    void requireUpdateChanged();

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QString m_downloadUrl;
    bool m_requireUpdate = false;
};
