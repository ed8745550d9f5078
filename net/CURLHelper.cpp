/*
 * Wraps a libcurl easy handle for blocking HTTP transfers, with a pool that shares a limited
 * number of such helpers between threads. A request() call resets the handle and sets its options;
 * response() or responseBytes() then performs the transfer and fills in the status and headers.
 * Timeouts have to be set between the two, as the reset drops them. The stop flag and the byte
 * counters are guarded by a mutex, so another thread can cancel or follow a running transfer.
 */
#include "CURLHelper.h"

#include <QBuffer>
#include <QIODevice>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

// Collects the raw header lines for parseHeaders(). libcurl calls this for the responses before a
// redirect too, so the block can hold several status lines. Returning any other count than the one
// received would abort the transfer.
size_t header_callback(char *buffer, size_t size, size_t count, void *block)
{
    static_cast<QByteArray *>(block)->append(buffer, int(size * count));
    return size * count;
}

} // namespace

void CURLHelper::initLibCurl()
{
    // Global initialisation has to happen once, before handles are made, even when several threads
    // create their first helper together.
    static std::once_flag _inited;
    std::call_once(_inited, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CURLHelper::CURLHelper()
{
    initLibCurl();
}

CURLHelper::~CURLHelper()
{
    if (headerList)
        curl_slist_free_all(headerList);
    if (curl)
        curl_easy_cleanup(curl);
}

// Readies the handle for a new request and returns it, or null when libcurl cannot create one. A
// handle in use before is reset rather than replaced: its options go, but its open connections and
// DNS cache stay for the next transfer.
CURL *CURLHelper::reset()
{
    if (!curl)
        curl = curl_easy_init();
    else
        curl_easy_reset(curl);
    responseHeaders.clear();
    responseCode = 0;
    responseMessage.clear();
    {
        // A stop() made before this point does not carry over to the new request.
        QMutexLocker lock(&mutex);
        stopped = false;
        m_totalSent = 0;
        m_totalRecv = 0;
    }
    // Freed after the handle was reset, so the handle no longer refers to the list.
    if (headerList) {
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
    return curl;
}

platform::Result<void> CURLHelper::requestBase(const QByteArray &u,
                                               const QList<QByteArray> &headers)
{
    if (!reset())
        return platform::Error::of(platform::ErrorCode::DownloadFailed,
                                   "CURL: cannot create a transfer");
    url = u;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    for (const QByteArray &h : headers)
        headerList = curl_slist_append(headerList, h.constData());
    // libcurl keeps only the pointer to this list, so it is held in the member until the next
    // reset or the destructor.
    if (headerList)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // The safe defaults of every request.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Two limits are set: this one covers the URL given, the next one the places redirects lead
    // to, where libcurl would otherwise also follow to FTP.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // With 2, the certificate has to name the host that was asked for.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    return platform::Result<void>::success();
}

// Sends `body` as a POST; with an empty body no POST option is set and the request stays a GET.
platform::Result<void> CURLHelper::request(const QByteArray &u, const QByteArray &body,
                                           const QList<QByteArray> &headersIn)
{
    QList<QByteArray> headers = headersIn;
    if (!body.isEmpty())
        headers << QStringLiteral("Content-Length: %1").arg(body.size()).toUtf8();
    if (platform::Result<void> set = requestBase(u, headers); !set)
        return set;
    if (!body.isEmpty()) {
        // libcurl does not copy POSTFIELDS, so the bytes are kept in a member that outlives this
        // call and lasts until the transfer is done.
        postData = body;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(postData.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postData.constData());
    }
    return platform::Result<void>::success();
}

platform::Result<void> CURLHelper::request(const QByteArray &u,
                                           const QHash<QByteArray, QByteArray> &form,
                                           const QList<QByteArray> &headers)
{
    // An empty form encodes to an empty body and so becomes a GET.
    return request(u, encodeUrlData(form), headers);
}

// Uploads `size` bytes from `in` as a PUT. Only a pointer to the device is kept, and reading
// starts in response(), so `in` must stay open and alive until that returns.
platform::Result<void> CURLHelper::request(const QByteArray &u, QIODevice &in, qint64 size,
                                           const QList<QByteArray> &headersIn)
{
    QList<QByteArray> headers = headersIn;
    headers << QStringLiteral("Content-Length: %1").arg(size).toUtf8();
    if (platform::Result<void> set = requestBase(u, headers); !set)
        return set;
    input = &in;
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readDataIO);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    return platform::Result<void>::success();
}

QByteArray CURLHelper::encodeUrlData(const QHash<QByteArray, QByteArray> &form)
{
    QString out;
    for (auto it = form.constBegin(); it != form.constEnd(); ++it) {
        const QString key =
            QUrl(QString::fromUtf8(it.key()), QUrl::TolerantMode).toString(QUrl::FullyEncoded);
        const QString val =
            QUrl(QString::fromUtf8(it.value()), QUrl::TolerantMode).toString(QUrl::FullyEncoded);
        out += QStringLiteral("%1%2=%3").arg(out.isEmpty() ? QString() : QStringLiteral("&"), key,
                                             val);
    }
    return out.toUtf8();
}

// Has an effect only after a request() call: before the first one there is no handle, and a later
// one clears the value again.
void CURLHelper::setConnectTimeout(int seconds)
{
    if (curl)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(seconds));
}

// Sets the same limit as setConnectTimeout(); whichever is called last counts.
void CURLHelper::setConnectTimeoutMs(int ms)
{
    if (curl)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ms));
}

void CURLHelper::parseHeaders(const QByteArray &block)
{
    responseHeaders.clear();
    responseCode = 0;
    responseMessage.clear();
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" gives 200 and an empty
    // message, as HTTP/2 sends no reason text.
    static const QRegularExpression status(QStringLiteral("^HTTP[^ ]+ (\\d+) ?(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray &raw : block.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.left(raw.size() - 1) : raw;
        const QRegularExpressionMatch m = status.match(QString::fromLatin1(line));
        if (m.hasMatch()) {
            // A new status line starts a new response (after a redirect or a 100 Continue):
            // only the last response's headers count.
            responseHeaders.clear();
            responseCode = m.captured(1).toInt();
            responseMessage = m.captured(2).trimmed();
        }
        const int colon = line.indexOf(':');
        // Splits at the first colon only, so a value such as "localhost:8080" stays whole. Blank
        // lines and status lines without a colon are passed over.
        if (colon > 0)
            responseHeaders.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
}

// Header names are case-insensitive in HTTP but stored as the server spelt them, hence the scan
// instead of a key lookup. A missing header gives an empty array.
QByteArray CURLHelper::responseHeader(const QByteArray &name) const
{
    for (auto it = responseHeaders.constBegin(); it != responseHeaders.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return QByteArray();
}

// Runs the prepared transfer on the calling thread and writes the body to `out` as it arrives.
// Success means the transfer itself completed: a 404 is a success here too, so callers check the
// response code.
platform::Result<void> CURLHelper::response(QIODevice &out)
{
    output = &out;
    QByteArray headerBlock;
    // Stands when there is no handle because no request was set up, and ends as DownloadFailed
    // below.
    CURLcode rc = CURLE_BAD_FUNCTION_ARGUMENT;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeDataIO);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerBlock);
        rc = curl_easy_perform(curl);
    }
    // Done for a failed transfer as well, so a status that arrived before the failure can still be
    // read.
    parseHeaders(headerBlock);
    output = nullptr;
    if (rc != CURLE_OK) {
        // The kind of failure, from libcurl's own code here where it is known.
        const bool unreachable = rc == CURLE_COULDNT_RESOLVE_HOST ||
                                 rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT ||
                                 rc == CURLE_OPERATION_TIMEDOUT;
        // A transfer ended by stop() also comes out as DownloadFailed; isStopped() tells the two
        // apart.
        const platform::ErrorCode code = unreachable ? platform::ErrorCode::NetworkUnreachable
                                         : rc == CURLE_PARTIAL_FILE
                                             ? platform::ErrorCode::DownloadCutOff
                                             : platform::ErrorCode::DownloadFailed;
        return platform::Error::of(code, std::string("CURL: ") + curl_easy_strerror(rc));
    }
    return platform::Result<void>::success();
}

platform::Result<QByteArray> CURLHelper::responseBytes()
{
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    // On failure the part of the body already received is dropped and only the error is returned.
    if (platform::Result<void> done = response(buffer); !done)
        return done.error();
    return body;
}

// Only sets a flag, which the read and write callbacks look at when libcurl next calls them.
void CURLHelper::stop()
{
    QMutexLocker lock(&mutex);
    stopped = true;
}

bool CURLHelper::isStopped() const
{
    QMutexLocker lock(&mutex);
    return stopped;
}

qint64 CURLHelper::totalSent() const
{
    QMutexLocker lock(&mutex);
    return m_totalSent;
}

qint64 CURLHelper::totalRecv() const
{
    QMutexLocker lock(&mutex);
    return m_totalRecv;
}

size_t CURLHelper::readDataIO(char *buffer, size_t size, size_t count, void *p)
{
    auto *self = static_cast<CURLHelper *>(p);
    if (self->isStopped() || !self->input)
        return CURL_READFUNC_ABORT;
    // The mutex is not held during the read, so a slow device does not block threads asking for
    // progress. A result of 0 tells libcurl that the upload data has ended.
    const qint64 n = self->input->read(buffer, qint64(size * count));
    if (n < 0)
        return CURL_READFUNC_ABORT;
    QMutexLocker lock(&self->mutex);
    self->m_totalSent += n;
    return size_t(n);
}

size_t CURLHelper::writeDataIO(char *buffer, size_t size, size_t count, void *p)
{
    auto *self = static_cast<CURLHelper *>(p);
    if (self->isStopped() || !self->output)
        return 0;
    const qint64 want = qint64(size * count);
    const qint64 n = self->output->write(buffer, want);
    // Any count other than the one offered makes libcurl end the transfer with a write error, so a
    // full disk or a short write is reported and not passed over.
    if (n != want)
        return 0;
    QMutexLocker lock(&self->mutex);
    self->m_totalRecv += n;
    return size_t(n);
}

CURLHelperPool::CURLHelperPool(int capacity)
    : m_capacity(capacity)
    , m_permits(capacity)
{
}

// Blocks while `capacity` helpers are out: with a capacity of 2, a third caller waits for a
// release(). Helpers are made on demand and reused afterwards.
QSharedPointer<CURLHelper> CURLHelperPool::acquire()
{
    // Waits before taking the mutex; waiting with it held would keep release() from handing a
    // helper back.
    m_permits.acquire();
    QMutexLocker lock(&m_mutex);
    if (m_idle.isEmpty())
        m_idle << QSharedPointer<CURLHelper>::create();
    return m_idle.takeFirst();
}

void CURLHelperPool::release(QSharedPointer<CURLHelper> helper)
{
    {
        // The helper goes back into the list before the permit is given. In the other order, a
        // woken thread could find the list empty and create a helper beyond the capacity.
        QMutexLocker lock(&m_mutex);
        m_idle << helper;
    }
    m_permits.release();
}
