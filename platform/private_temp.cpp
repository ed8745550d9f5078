/*
 * Keeps a process's temporary files in a folder closed to other users, and clears up what ended
 * processes left. privateTempDir() picks and checks the base folder, or makes a fresh one that is
 * remembered under a mutex. processWorkDir() makes a folder per process inside it, where
 * notePartFile() lists unfinished files lying elsewhere. removeStaleWorkFiles() reads the lists of
 * ended processes before it deletes their folders, and finds out who owned a folder by parsing the
 * pid back from its name.
 */
#include "private_temp.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
QString g_fallback; // set once the predictable name has proven unsafe

// True when path names a folder (not a link) owned by us with no group or other access.
// A folder of ours with looser permissions is tightened; any other owner is refused.
bool isSafeDir(const QByteArray &path)
{
    struct stat st
    {
    };
    // lstat() does not follow a link, so a link to a folder fails the S_ISDIR test below even when
    // its target would pass.
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0700 & 077 is 0 and passes; 0755 leaves 055 and goes on to be tightened.
    if ((st.st_mode & 077) == 0)
        return true;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat fst
    {
    };
    // The name may lead elsewhere by now, so device and inode must match what lstat() saw, and
    // fchmod() works on the open descriptor instead of resolving the path again.
    const bool same = ::fstat(fd, &fst) == 0 && fst.st_dev == st.st_dev &&
                      fst.st_ino == st.st_ino && fst.st_uid == ::geteuid();
    const bool ok = same && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

QString makeFallback(const QString &base)
{
    // mkdtemp() replaces the X's inside this buffer and creates the folder with mode 0700.
    // removeStaleWorkFiles() matches this name pattern, so the two must change together.
    QByteArray templ = QFile::encodeName(
        base + QStringLiteral("/lexiro-%1-%2-XXXXXX").arg(::geteuid()).arg(::getpid()));
    if (::mkdtemp(templ.data()) == nullptr)
        return QString();
    return QFile::decodeName(templ);
}

} // namespace

QString privateTempDir()
{
    // Held for the whole choice, so that two threads cannot each make a fallback folder.
    std::lock_guard<std::mutex> lock(g_mutex);
    const QString base = QDir::tempPath();

    if (!g_fallback.isEmpty()) {
        if (isSafeDir(QFile::encodeName(g_fallback)))
            return g_fallback;
        g_fallback.clear();
    } else {
        const QString dir = base + QStringLiteral("/lexiro-%1").arg(::geteuid());
        const QByteArray native = QFile::encodeName(dir);
        // EEXIST is the normal case once the folder has been made. Other errors only warn, because
        // isSafeDir() then decides whether the fallback is needed.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            qWarning("private temporary folder %s cannot be created", native.constData());
        if (isSafeDir(native))
            return dir;
        qWarning("temporary folder %s is not safe to use; using a fresh one", native.constData());
    }

    // On failure this stays empty, so the next call starts over with the usual name.
    g_fallback = makeFallback(base);
    return g_fallback;
}

QString privateTempPath(const QString &fileName)
{
    const QString dir = privateTempDir();
    if (dir.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return QString();
    return dir + QLatin1Char('/') + fileName;
}

namespace {

const QString kRunPrefix = QStringLiteral("run-");

bool processAlive(qint64 pid)
{
    // Signal 0 sends nothing and only tests for the process. EPERM means it exists under another
    // user, so only ESRCH counts as ended. A pid of 0 or below would address process groups, hence
    // the first test.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

QString processWorkDir()
{
    const QString base = privateTempDir();
    if (base.isEmpty())
        return QString();
    const QString dir = base + QLatin1Char('/') + kRunPrefix + QString::number(::getpid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isSafeDir(native) ? dir : QString();
}

namespace {

const char kPartList[] = "part-files";

// Whether `path` names a regular file of this user whose name marks it as an unfinished part
// (hidden, ending in ".part"): only such files are removed for a process that noted them.
bool isOwnPartFile(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(QLatin1String(".part")))
        return false;
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Removes the part files an ended process noted in its working folder `runDir`.
int removeNotedParts(const QString &runDir)
{
    QFile list(runDir + QLatin1Char('/') + QLatin1String(kPartList));
    if (!list.open(QIODevice::ReadOnly))
        return 0;
    int removed = 0;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QString path = QFile::decodeName(line);
        if (isOwnPartFile(path) && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace

bool notePartFile(const QString &partPath)
{
    const QString dir = processWorkDir();
    if (dir.isEmpty())
        return false;
    // Keeps threads of this process from mixing their lines; another process has a list of its
    // own.
    static std::mutex listMutex;
    std::lock_guard<std::mutex> lock(listMutex);
    QFile list(dir + QLatin1Char('/') + QLatin1String(kPartList));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Absolute, because the process that reads the list later may run in another folder.
    const QByteArray line = QFile::encodeName(QFileInfo(partPath).absoluteFilePath()) + '\n';
    // Flushed at once, since a killed process would lose what is still in QFile's buffer.
    return list.write(line) == line.size() && list.flush();
}

int removeStaleWorkFiles()
{
    const QString base = privateTempDir();
    if (base.isEmpty())
        return 0;
    int removed = 0;
    const QDir dir(base);
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString name = fi.fileName();
        // Download folders of earlier versions: "download-XXXXXX" straight in the folder.
        if (name.startsWith(QLatin1String("download-")) && fi.lastModified() < hourAgo) {
            if (QDir(fi.absoluteFilePath()).removeRecursively())
                ++removed;
            continue;
        }
        if (!name.startsWith(kRunPrefix))
            continue;
        bool ok = false;
        const qint64 pid = name.mid(kRunPrefix.size()).toLongLong(&ok);
        // Names such as "run-abc" are left alone. A pid reused by a running program also keeps its
        // folder until a later start.
        if (!ok || pid == ::getpid() || processAlive(pid))
            continue;
        // Must come before the folder goes, as the list lies inside it. Two part files removed
        // plus the folder add 3 to the count.
        removed += removeNotedParts(fi.absoluteFilePath());
        if (QDir(fi.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    // Earlier versions put working images straight into the folder: "<md5>-<n>.jpg" and the
    // "_dewarp.jpg" and "_tabla.jpg" files made from them.
    static const QRegularExpression legacy(
        QStringLiteral("^[0-9a-f]{32}-\\d+\\.jpg(_dewarp\\.jpg)?(_tabla\\.jpg)?$"));
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        if (legacy.match(fi.fileName()).hasMatch() && fi.lastModified() < dayAgo &&
            QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    // Fallback folders of ended processes ("lexiro-<uid>-<pid>-XXXXXX" beside the usual one),
    // only real folders of this user.
    const QRegularExpression fallback(
        QStringLiteral("^lexiro-%1-(\\d+)-[A-Za-z0-9]{6}$").arg(::geteuid()));
    const QString systemTemp = QDir::tempPath();
    for (const QFileInfo &fi :
         QDir(systemTemp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = fallback.match(fi.fileName());
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        const QString path = fi.absoluteFilePath();
        struct stat st
        {
        };
        // The owner is checked because the system's temporary folder is usually shared, and
        // another user can make a folder with a matching name.
        if (pid == ::getpid() || processAlive(pid) || path == base ||
            ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // A fallback folder served its process as base folder, so the part lists lie one level
        // down, in its "run-" folders.
        for (const QFileInfo &run :
             QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (run.fileName().startsWith(kRunPrefix))
                removed += removeNotedParts(run.absoluteFilePath());
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace platform
