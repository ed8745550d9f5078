#include "lang_check.h"

#include "pathutil.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace langcheck {
namespace {

const char kHelper[] = "lexiro-langcheck";
// Loading the largest language files takes a few seconds; a check that takes far longer is
// given up.
constexpr int kCheckMillis = 120000;
// The first line of the stamp file; a file that does not start with it is ignored (and
// replaced at the next check).
const char kStampHeader[] = "lexiro-langcheck-stamps 1";

std::atomic<int> g_helpers{0};

// What stat() says of a file: `identity` changes whenever the file does in this process's
// view; size and modification time are what a stamp across processes compares.
struct FileState
{
    QByteArray identity; // empty: the file cannot be examined
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

FileState stateOf(const QString &path)
{
    struct stat st
    {
    };
    FileState s;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    s.identity = QByteArray::number(qulonglong(st.st_dev)) + ':' +
                 QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(s.size) +
                 ':' + QByteArray::number(s.mtimeNs) + ':' +
                 QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
    return s;
}

// CRC-32 of the whole file, as 8 hexadecimal digits; empty when it cannot be read. The
// engine reads the whole file right after, so this costs little more than the read it shares
// with it (about a millisecond for a 4 MB file in the page cache).
QByteArray checksumOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    uLong crc = ::crc32(0L, Z_NULL, 0);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buf.constData()), uInt(n));
    }
    return QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0');
}

struct Stamp
{
    qint64 size = -1;
    qint64 mtimeNs = -1;
    QByteArray checksum;
};

// A file checked or being checked in this process.
struct Entry
{
    QByteArray identity;
    bool busy = false; // a thread is checking it now
    bool known = false;
    Verdict verdict;
};

struct State
{
    std::mutex mutex;
    std::condition_variable done;
    QHash<QString, Entry> entries; // by the file's path
    bool stampsRead = false;
    QHash<QString, Stamp> stamps; // by the file's path
};

State &state()
{
    static State s;
    return s;
}

// Reads the stamp file once per process. Lines: path TAB size TAB mtime-ns TAB crc32; a line
// that does not parse is skipped. Called with the mutex held.
void readStamps(State &s)
{
    if (s.stampsRead)
        return;
    s.stampsRead = true;
    QFile f(stampPath());
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.read(1 << 20).split('\n');
    if (lines.value(0) != kStampHeader)
        return;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split('\t');
        if (fields.size() != 4)
            continue;
        bool okSize = false, okTime = false;
        Stamp st;
        st.size = fields.at(1).toLongLong(&okSize);
        st.mtimeNs = fields.at(2).toLongLong(&okTime);
        st.checksum = fields.at(3);
        if (okSize && okTime && st.checksum.size() == 8)
            s.stamps.insert(QString::fromUtf8(fields.at(0)), st);
    }
}

// Writes the stamps in one step (a concurrent process's write may win; its stamps are then
// the ones kept, and a file missing from them is only checked once more). Called with the
// mutex held.
void writeStamps(const State &s)
{
    QByteArray out = QByteArray(kStampHeader) + '\n';
    for (auto it = s.stamps.constBegin(); it != s.stamps.constEnd(); ++it) {
        // A name with a tab or a line break in it is not kept: it would not read back.
        const QByteArray path = it.key().toUtf8();
        if (path.contains('\t') || path.contains('\n'))
            continue;
        out += path + '\t' + QByteArray::number(it->size) + '\t' + QByteArray::number(it->mtimeNs) +
               '\t' + it->checksum + '\n';
    }
    const QString target = stampPath();
    if (QFileInfo(target).absoluteDir().exists())
        (void)platform::writeFileSafely(target, out, platform::Placement::Replace,
                                        platform::ErrorCode::Unknown);
}

QString pathOf(const QString &dir, const QString &code)
{
    return dir + QLatin1Char('/') + code + QStringLiteral(".traineddata");
}

// The helper started on one file, not yet waited for.
struct Running
{
    int index = 0; // into the caller's list
    QString path;
    FileState before;
    std::unique_ptr<QProcess> child;
    Verdict startFailure; // set when the helper could not be started
};

std::unique_ptr<QProcess> startHelper(const QString &helper, const QString &dir,
                                      const QString &code)
{
    auto child = std::make_unique<QProcess>();
    child->setProgram(helper);
    child->setArguments({dir, code});
    child->setStandardErrorFile(QProcess::nullDevice());
    child->start();
    ++g_helpers;
    return child;
}

Verdict finishHelper(QProcess &child)
{
    Verdict v;
    if (!child.waitForStarted(10000)) {
        v.problem = QStringLiteral("it cannot be checked: %1").arg(child.errorString());
        return v;
    }
    if (!child.waitForFinished(kCheckMillis)) {
        child.kill();
        child.waitForFinished(5000);
        v.problem = QStringLiteral("it cannot be checked: loading it took more than %1 seconds")
                        .arg(kCheckMillis / 1000);
        return v;
    }
    // The verdict line counts, not the exit status (a sanitizer's report may change that).
    const QString line =
        QString::fromUtf8(child.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line == QLatin1String("ok"))
        return v;
    if (line.startsWith(QLatin1String("missing: "))) {
        v.problem = line.mid(9);
        return v;
    }
    v.damaged = true;
    if (line.startsWith(QLatin1String("damaged: ")))
        v.problem = line.mid(9);
    else if (child.exitStatus() == QProcess::CrashExit)
        v.problem = QStringLiteral("the recognition engine stops on it");
    else
        v.problem = QStringLiteral("the recognition engine cannot load it");
    return v;
}

Verdict noHelper()
{
    Verdict v;
    v.problem = QStringLiteral("it cannot be checked: the program %1 is not installed beside %2")
                    .arg(QLatin1String(kHelper), QCoreApplication::applicationFilePath());
    return v;
}

} // namespace

QString helperPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &candidate :
         {here + QLatin1Char('/') + QLatin1String(kHelper),
          here + QStringLiteral("/../libexec/lexiro/") + QLatin1String(kHelper),
          here + QStringLiteral("/../bin/") + QLatin1String(kHelper)}) {
        const QFileInfo fi(candidate);
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

QString stampPath()
{
    return pathutil::appDataPath() + QStringLiteral("/langcheck.stamps");
}

int helpersStarted()
{
    return g_helpers.load();
}

Verdict check(const QString &dir, const QString &code)
{
    const QString helper = helperPath();
    if (helper.isEmpty())
        return noHelper();
    const std::unique_ptr<QProcess> child = startHelper(helper, dir, code);
    return finishHelper(*child);
}

Verdict checkOnce(const QString &dir, const QString &code)
{
    return checkOnce(dir, QStringList{code}).front();
}

std::vector<Verdict> checkOnce(const QString &dir, const QStringList &codes)
{
    State &s = state();
    std::vector<Verdict> verdicts(size_t(codes.size()));
    std::vector<Running> mine;  // files this call checks
    std::vector<int> elsewhere; // files another thread is checking: waited for below
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        readStamps(s);
        for (int i = 0; i < codes.size(); ++i) {
            const QString path = pathOf(dir, codes.at(i));
            const FileState now = stateOf(path);
            Entry &e = s.entries[path];
            if (e.busy) {
                elsewhere.push_back(i);
                continue;
            }
            if (e.known && !now.identity.isEmpty() && e.identity == now.identity) {
                verdicts[size_t(i)] = e.verdict;
                continue;
            }
            // Checked by an earlier process and unchanged since: size and time first, then the
            // contents.
            const auto stamp = s.stamps.constFind(path);
            if (!now.identity.isEmpty() && stamp != s.stamps.constEnd() &&
                stamp->size == now.size && stamp->mtimeNs == now.mtimeNs &&
                checksumOf(path) == stamp->checksum && stateOf(path).identity == now.identity) {
                e.identity = now.identity;
                e.known = true;
                e.verdict = Verdict();
                continue;
            }
            e.busy = true;
            Running r;
            r.index = i;
            r.path = path;
            r.before = now;
            mine.push_back(std::move(r));
        }
    }

    // The helpers run side by side; each loads one file.
    const QString helper = mine.empty() ? QString() : helperPath();
    for (Running &r : mine) {
        if (helper.isEmpty())
            r.startFailure = noHelper();
        else
            r.child = startHelper(helper, dir, codes.at(r.index));
    }
    bool newStamps = false;
    std::vector<QByteArray> checksums(mine.size());
    for (size_t k = 0; k < mine.size(); ++k) {
        Running &r = mine[k];
        verdicts[size_t(r.index)] = r.child ? finishHelper(*r.child) : r.startFailure;
        r.child.reset();
        if (verdicts[size_t(r.index)].problem.isEmpty() && !r.before.identity.isEmpty())
            checksums[k] = checksumOf(r.path);
    }

    std::unique_lock<std::mutex> lock(s.mutex);
    for (size_t k = 0; k < mine.size(); ++k) {
        const Running &r = mine[k];
        Entry &e = s.entries[r.path];
        e.busy = false;
        // Only a file that stayed the same during the check is remembered.
        const FileState after = stateOf(r.path);
        e.known = !r.before.identity.isEmpty() && after.identity == r.before.identity;
        e.identity = r.before.identity;
        e.verdict = verdicts[size_t(r.index)];
        if (e.known && e.verdict.problem.isEmpty() && !checksums[k].isEmpty()) {
            s.stamps.insert(r.path, Stamp{after.size, after.mtimeNs, checksums[k]});
            newStamps = true;
        } else if (s.stamps.remove(r.path) > 0) {
            newStamps = true;
        }
    }
    if (newStamps)
        writeStamps(s);
    if (!mine.empty())
        s.done.notify_all();
    for (int i : elsewhere) {
        const QString path = pathOf(dir, codes.at(i));
        s.done.wait(lock, [&] { return !s.entries[path].busy; });
        const Entry &e = s.entries[path];
        if (e.known) {
            verdicts[size_t(i)] = e.verdict;
        } else {
            // The other thread's file changed while it was checked: this one checks it itself.
            lock.unlock();
            verdicts[size_t(i)] = check(dir, codes.at(i));
            lock.lock();
        }
    }
    return verdicts;
}

void forgetInProcess()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.entries.begin(); it != s.entries.end();)
        it = it->busy ? std::next(it) : s.entries.erase(it);
    s.stamps.clear();
    s.stampsRead = false;
}

} // namespace langcheck
