/*
 * Runs a download as a chain of steps, each returning a Result, where the first failure skips the
 * rest and reaches fail() at the end of run(). The destination and the temporary folder are
 * checked first, then transfer() fills and verifies a working file, a language file is tried in
 * the engine, and install() copies the result to its place. Properties are read and written under
 * one mutex, which also guards the pointer through which cancel() reaches the helper living on the
 * worker's stack. Progress and errors leave the worker as signals.
 */
#include "DownloadFileThread.h"
#include "platform/error_qt.h"

#include "CURLHelper.h"
#include "LangFileCheck.h"
#include "platform/folder_check.h"
#include "platform/private_temp.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

// Each threshold lies one above its unit, so an exact unit stays in the smaller one: 1024 gives
// "1024 B" and 1025 gives "1 kB". The division drops the fraction, so 2047 is also "1 kB".
QString sizeDisplay(qint64 n)
{
    if (n >= 1073741825LL)
        return QStringLiteral("%1 G").arg(n / 1073741824LL);
    if (n >= 1048577LL)
        return QStringLiteral("%1 M").arg(n / 1048576LL);
    if (n >= 1025LL)
        return QStringLiteral("%1 kB").arg(n / 1024LL);
    return QStringLiteral("%1 B").arg(n);
}

using platform::Error;
using platform::ErrorCode;

namespace {

// Lives on the stack of transfer() and is handed to libcurl as a raw pointer, so it has to outlast
// the transfer. tooLarge carries the reason for an abort back to transfer(), since libcurl itself
// reports only that the callback stopped it.
struct ProgressContext
{
    DownloadFileThread *thread;
    CURL *curl;
    qint64 maxBytes;
    bool tooLarge = false;
};

// Called by libcurl on the worker thread during the transfer; any result other than 0 aborts it.
int downgradeThread_xferinfo(void *p, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *ctx = static_cast<ProgressContext *>(p);
    // Larger than allowed, announced or received: the transfer ends here.
    if (qint64(total) > ctx->maxBytes || qint64(now) > ctx->maxBytes) {
        ctx->tooLarge = true;
        return 1;
    }
    curl_off_t speed = 0;
    curl_easy_getinfo(ctx->curl, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    const QString status =
        QStringLiteral("%1/s - %2 of %3")
            .arg(sizeDisplay(qint64(speed)), sizeDisplay(qint64(now)), sizeDisplay(qint64(total)));
    // libcurl passes a total of 0 while the size is unknown, and the progress then stays at 0
    // instead of dividing by zero. The product is taken in 64 bits: 512 of 2048 bytes gives 51200
    // / 2048 = 25.
    const int progress = total > 0 ? int(qint64(now) * 100 / qint64(total)) : 0;
    emit ctx->thread->progressUpdate(progress, status);
    return 0;
}

} // namespace

DownloadFileThread::DownloadFileThread(QObject *parent)
    : QThread(parent)
{
}

DownloadFileThread::~DownloadFileThread()
{
    // Cancelling first keeps the wait short; without it the destructor could block until the
    // transfer ended or timed out.
    cancel();
    wait();
}

// Each getter returns a copy made under the lock, so a caller never holds a reference to a string
// that another thread is changing.
#define LEXIRO_GUARDED_GET(type, name, member)                                                     \
    type DownloadFileThread::name() const                                                          \
    {                                                                                              \
        QMutexLocker lock(&m_mutex);                                                               \
        return member;                                                                             \
    }
LEXIRO_GUARDED_GET(QString, downloadUrl, m_downloadUrl)
LEXIRO_GUARDED_GET(QString, savePath, m_savePath)
LEXIRO_GUARDED_GET(bool, getHasErr, m_hasErr)
LEXIRO_GUARDED_GET(QString, getLastErr, m_lastErr)
LEXIRO_GUARDED_GET(int, lastErrCode, int(m_lastErrCode))
LEXIRO_GUARDED_GET(int, stallSeconds, m_stallSeconds)
LEXIRO_GUARDED_GET(int, maxSeconds, m_maxSeconds)
LEXIRO_GUARDED_GET(qint64, maxBytes, m_maxBytes)
#undef LEXIRO_GUARDED_GET

#define LEXIRO_GUARDED_SET(type, name, member, signal)                                             \
    void DownloadFileThread::name(type v)                                                          \
    {                                                                                              \
        {                                                                                          \
            QMutexLocker lock(&m_mutex);                                                           \
            if (member == v)                                                                       \
                return;                                                                            \
            member = v;                                                                            \
        }                                                                                          \
        emit signal();                                                                             \
    }
LEXIRO_GUARDED_SET(const QString &, setDownloadUrl, m_downloadUrl, downloadUrlChanged)
LEXIRO_GUARDED_SET(const QString &, setSavePath, m_savePath, savePathChanged)
LEXIRO_GUARDED_SET(bool, setHasErr, m_hasErr, hasErrChanged)
LEXIRO_GUARDED_SET(const QString &, setLastErr, m_lastErr, lastErrChanged)
LEXIRO_GUARDED_SET(int, setStallSeconds, m_stallSeconds, stallSecondsChanged)
LEXIRO_GUARDED_SET(int, setMaxSeconds, m_maxSeconds, maxSecondsChanged)
LEXIRO_GUARDED_SET(qint64, setMaxBytes, m_maxBytes, maxBytesChanged)
#undef LEXIRO_GUARDED_SET

void DownloadFileThread::cancel()
{
    // The flag covers a cancel that arrives before a helper is registered. Holding the lock across
    // stop() keeps the helper alive for the call, because transfer() must take the same lock to
    // withdraw the pointer before the helper is destroyed.
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    if (m_helper)
        m_helper->stop();
}

void DownloadFileThread::fail(const platform::Error &error)
{
    {
        // The code has no signal of its own and shares lastErrChanged, so it is stored before
        // setLastErr() emits. The lock ends here because the setters below take the same
        // non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        m_lastErrCode = error.code;
    }
    setHasErr(true);
    setLastErr(platform::qText(error));
}

void DownloadFileThread::run()
{
    // The address and path are copied once, so changing the properties during the run does not
    // affect this download.
    const QString url = downloadUrl();
    const QString dest = savePath();
    const QFileInfo destInfo(dest);
    if (dest.isEmpty()) {
        fail(Error::of(ErrorCode::DownloadNotSaved,
                       QStringLiteral("copy file failed. No destination.")));
        return;
    }
    // Refused before anything is downloaded: a destination folder that cannot take the file.
    if (const platform::Result<void> writable =
            platform::checkFolderWritable(destInfo.absolutePath());
        !writable) {
        fail(Error::of(ErrorCode::DownloadNotSaved,
                       QStringLiteral("copy file failed. ") + platform::qText(writable.error())));
        return;
    }

    // The working file, in a folder of this download only: two downloads of the same address
    // never share it, and the folder goes with everything in it when the run ends.
    const QString base = platform::privateTempDir();
    if (base.isEmpty()) {
        fail(Error::of(ErrorCode::NoPrivateTemp,
                       QStringLiteral("create file failed. No private temporary folder.")));
        return;
    }
    QTemporaryDir workDir(base + QLatin1Char('/') + workFolderPrefix() + QStringLiteral("XXXXXX"));
    if (!workDir.isValid()) {
        fail(Error::of(ErrorCode::DownloadNotSaved,
                       QStringLiteral("create file failed. %1").arg(workDir.errorString())));
        return;
    }
    // The working file keeps the destination's file name because checkLangFile() looks for
    // "<code>.traineddata" in the folder it is given.
    const QString work = workDir.filePath(destInfo.fileName());

    platform::Result<void> done = transfer(url, work);
    if (done) {
        // For "eng.traineddata" the code is "eng" and the engine must load the file; any name
        // without that ending gives an empty code and skips the test.
        const QString code = langCodeOfFile(destInfo.fileName());
        if (!code.isEmpty()) {
            const platform::Result<void> usable = checkLangFile(workDir.path(), code);
            if (!usable)
                done = Error::of(
                    ErrorCode::LanguageFileUnusable,
                    QStringLiteral("error: the downloaded language file is not usable: %1.")
                        .arg(platform::qText(usable.error())));
        }
    }
    // The copy has to happen inside run(), while workDir still exists: its destructor removes the
    // working file.
    if (done)
        done = install(work, dest);
    if (!done)
        fail(done.error());
}

// A failure to write the working file: the disk is full, or the file cannot be made.
static Error workFileFailure(const QFile &file)
{
    // Not every error caused by a full disk need arrive as ResourceError, so the room on the
    // working folder's disk is looked at as well.
    return Error::of(file.error() == QFileDevice::ResourceError ||
                             !platform::checkDiskRoom(QFileInfo(file.fileName()).absolutePath())
                         ? ErrorCode::DiskFull
                         : ErrorCode::DownloadNotSaved,
                     QStringLiteral("create file failed. %1").arg(file.errorString()));
}

platform::Result<void> DownloadFileThread::transfer(const QString &url, const QString &work)
{
    // Opened before the request, so a file that cannot be created costs no network traffic.
    QFile file(work);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return workFileFailure(file);

    CURLHelper helper;
    const qint64 limit = maxBytes();
    ProgressContext ctx{this, nullptr, limit};
    platform::Result<void> transferred = helper.request(url.toUtf8(), QByteArray(), {});
    if (transferred) {
        {
            // Registered after request(), which clears the stop flag of a fresh transfer; a
            // cancel that came earlier is applied here.
            QMutexLocker lock(&m_mutex);
            m_helper = &helper;
            if (m_cancelled)
                helper.stop();
        }
        CURL *curl = helper.handle();
        ctx.curl = curl;
        // libcurl calls the progress function only when NOPROGRESS is switched off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, downgradeThread_xferinfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ctx);
        // Without this an HTTP error page, such as the body of a 404, would be saved as if it were
        // the file.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // This lets libcurl refuse an announced size over the limit; the progress callback also
        // counts received bytes, for a server that announces none.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
        // A transfer that crawls fails instead of going on for ever; so does one that takes
        // too long in all.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(kMinBytesPerSecond));
        // For libcurl 0 means no limit here and for CURLOPT_TIMEOUT below, so a setting of 0 or
        // less becomes one second instead of turning the guard off.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, stallSeconds())));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(std::max(1, maxSeconds())));
        transferred = helper.response(file);
    }
    {
        // The helper is a local of this function, so its pointer is withdrawn on success and
        // failure alike before any return can destroy it.
        QMutexLocker lock(&m_mutex);
        m_helper = nullptr;
    }
    if (!transferred) {
        const QString what = platform::qText(transferred.error());
        // The size test comes first because an abort by the callback would otherwise be reported
        // as an ordinary failed transfer. The text match catches libcurl's own refusal, where the
        // callback may never have set tooLarge.
        if (ctx.tooLarge || what.contains(QLatin1String("Maximum file size")))
            return Error::of(ErrorCode::DownloadTooLarge,
                             QStringLiteral("error: the file is larger than the limit of %1.")
                                 .arg(sizeDisplay(limit)));
        // A write to the working file that failed stops the transfer too: a full disk is
        // said as such.
        if (file.error() != QFileDevice::NoError)
            return workFileFailure(file);
        // Other failures keep the helper's code, so an unreachable server and a cut-off transfer
        // remain distinguishable.
        return Error::of(transferred.error().code, QStringLiteral("error: %1").arg(what));
    }
    // QFile buffers its writes, so a full disk may show only when the last block is flushed.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return workFileFailure(file);
    file.close();

    const qint64 received = QFileInfo(work).size();
    curl_off_t announced = -1;
    curl_easy_getinfo(helper.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // libcurl gives -1 when no length was announced, which skips the comparison. With 1000
    // announced and 600 on disk, the message reads "(600 of 1000 bytes)".
    if (announced >= 0 && qint64(announced) != received)
        return Error::of(ErrorCode::DownloadCutOff,
                         QStringLiteral("error: incomplete download (%1 of %2 bytes).")
                             .arg(received)
                             .arg(qint64(announced)));
    // An announced length of 0 matches an empty file and passes the comparison above, so emptiness
    // needs its own test.
    if (received == 0)
        return Error::of(ErrorCode::DownloadCutOff,
                         QStringLiteral("error: the server sent an empty file."));

    const QByteArray header = helper.responseHeader("X-MD5SUM");
    const int zero = header.indexOf('\0');
    // The value ends at the first NUL byte, if there is one, and is then trimmed. A missing or
    // blank header leaves it empty, and the checksum is not tested.
    const QString expected = QString::fromLatin1(zero >= 0 ? header.left(zero) : header).trimmed();
    if (!expected.isEmpty()) {
        QFile check(work);
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!check.open(QIODevice::ReadOnly) || !md5.addData(&check))
            return Error::of(ErrorCode::ChecksumMismatch, QStringLiteral("error: invalid md5sum."));
        const QString actual = QString::fromLatin1(md5.result().toHex());
        if (actual.compare(expected, Qt::CaseInsensitive) != 0)
            return Error::of(ErrorCode::ChecksumMismatch, QStringLiteral("error: invalid md5sum."));
    }
    return platform::Result<void>::success();
}

platform::Result<void> DownloadFileThread::install(const QString &work, const QString &dest)
{
    // Never over an existing file or a link, except a language file the engine cannot load:
    // that one is put right by installing it again.
    const QFileInfo destInfo(dest);
    // Tested before exists(), which follows links and would report a dangling link as nothing
    // there.
    if (destInfo.isSymLink())
        return Error::of(ErrorCode::DownloadNotSaved,
                         QStringLiteral("copy file failed. Destination is a link"));
    bool replace = false;
    if (destInfo.exists()) {
        const QString code = langCodeOfFile(destInfo.fileName());
        // checkLangFile() succeeding means the present file works, so it is kept. The cheap tests
        // stand first, so the engine is started only for a regular file with a language name.
        if (!destInfo.isFile() || code.isEmpty() || checkLangFile(destInfo.absolutePath(), code))
            return Error::of(ErrorCode::DownloadNotSaved,
                             QStringLiteral("copy file failed. Destination file exists"));
        replace = true;
    }
    QFile src(work);
    if (!src.open(QIODevice::ReadOnly))
        return Error::of(ErrorCode::DownloadNotSaved,
                         QStringLiteral("copy file failed. %1").arg(src.errorString()));
    const platform::Result<QString> placed = platform::writeFileSafely(
        dest,
        [&src, &destInfo](const QString &part) -> platform::Result<void> {
            auto failed = [](const QString &why) -> platform::Result<void> {
                return Error::of(ErrorCode::DownloadNotSaved, why);
            };
            QFile out(part);
            // NewOnly makes the open fail if the temporary name is already taken, so no other file
            // is overwritten.
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                const platform::Result<void> writable =
                    platform::checkFolderWritable(destInfo.absolutePath());
                // A folder that refuses the file gives a more telling reason than the open error,
                // so that result is passed on when there is one.
                return writable ? failed(out.errorString()) : writable;
            }
            while (!src.atEnd()) {
                const QByteArray block = src.read(1 << 20);
                // An empty block before the end of the source means a read failed; going on would
                // loop for ever. A short write counts as a failure too.
                if (block.isEmpty() || out.write(block) != block.size())
                    return failed(out.errorString());
            }
            if (!out.flush())
                return failed(out.errorString());
            return platform::Result<void>::success();
        },
        replace ? platform::Placement::Replace : platform::Placement::NoReplace,
        ErrorCode::DownloadNotSaved);
    if (!placed)
        return Error::of(
            placed.error().code,
            QStringLiteral("copy file failed. %1").arg(platform::qText(placed.error())));
    return platform::Result<void>::success();
}
