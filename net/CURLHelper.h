#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QSharedPointer>
#include <QString>

#include "platform/result.h"

class QIODevice;
typedef void CURL;
struct curl_slist;

// The one HTTP client: a synchronous wrapper round one libcurl easy handle, used by one thread
// at a time. Configure with request(), add handle options, then call a response function, which
// blocks until the transfer ends. A failed transfer fails with libcurl's text ("CURL: ...") and
// the kind of failure told from libcurl's code: a server that cannot be reached
// (NetworkUnreachable), a transfer cut off (DownloadCutOff), or one that failed otherwise
// (DownloadFailed).
//
// Every request is limited to http and https, also when following redirects (at most
// kMaxRedirects); certificate and host-name verification stay on, and no option turns them
// off. Transfers run on worker threads, so libcurl never uses signals.

class CURLHelper
{
public:
    static constexpr long kMaxRedirects = 5;

    CURLHelper();
    CURLHelper(const CURLHelper &) = delete;
    CURLHelper &operator=(const CURLHelper &) = delete;
    ~CURLHelper();

    // libcurl's process-wide initialisation, once, whichever thread gets here first.
    static void initLibCurl();

    CURL *reset();
    // The request set up; fails (DownloadFailed) when libcurl cannot make a transfer.
    platform::Result<void> requestBase(const QByteArray &url, const QList<QByteArray> &headers);
    // A GET, or a POST of `body` when it is not empty (with its Content-Length line).
    platform::Result<void> request(const QByteArray &url, const QByteArray &body,
                                   const QList<QByteArray> &headers);
    platform::Result<void> request(const QByteArray &url, const QHash<QByteArray, QByteArray> &form,
                                   const QList<QByteArray> &headers);
    // An upload of `size` bytes read from `input`.
    platform::Result<void> request(const QByteArray &url, QIODevice &input, qint64 size,
                                   const QList<QByteArray> &headers);
    static QByteArray encodeUrlData(const QHash<QByteArray, QByteArray> &form);

    void setConnectTimeout(int seconds);
    void setConnectTimeoutMs(int milliseconds);

    // Runs the transfer, writing the body to `output`.
    platform::Result<void> response(QIODevice &output);
    // Runs the transfer; the body.
    platform::Result<QByteArray> responseBytes();

    // Makes the running transfer fail at its next block. Any thread.
    void stop();
    bool isStopped() const;
    qint64 totalSent() const;
    qint64 totalRecv() const;

    static size_t readDataIO(char *buffer, size_t size, size_t count, void *helper);
    static size_t writeDataIO(char *buffer, size_t size, size_t count, void *helper);

    CURL *handle() const { return curl; }

    // The header lines of the final response (after redirects), as sent.
    QHash<QByteArray, QByteArray> responseHeaders;
    // A response header's value by name, in any letter case (HTTP/2 sends names in lower case).
    QByteArray responseHeader(const QByteArray &name) const;
    int responseCode = 0;
    QString responseMessage;

private:
    void parseHeaders(const QByteArray &block);

    mutable QMutex mutex;
    CURL *curl = nullptr;
    QByteArray url;
    QByteArray postData;
    curl_slist *headerList = nullptr;
    bool stopped = false;
    QIODevice *output = nullptr;
    QIODevice *input = nullptr;
    qint64 m_totalSent = 0;
    qint64 m_totalRecv = 0;
};

// A bounded set of reusable helpers.
class CURLHelperPool
{
public:
    explicit CURLHelperPool(int capacity);
    // Blocks while `capacity` helpers are out.
    QSharedPointer<CURLHelper> acquire();
    void release(QSharedPointer<CURLHelper> helper);

private:
    int m_capacity;
    QSemaphore m_permits;
    QMutex m_mutex;
    QList<QSharedPointer<CURLHelper>> m_idle;
};
