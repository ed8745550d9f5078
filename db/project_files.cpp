// Naming and finding project files.
#include "project_files.h"

#include "OcrProjectDb.h"
#include "platform/error_qt.h"

#include "app/pathutil.h"
#include "platform/regular_file.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace projectfiles {

// Without a journal, or with one no later than the file, the file's own time stands, so the result
// is never earlier than fi.lastModified().
QDateTime lastWrite(const QFileInfo &fi)
{
    QDateTime t = fi.lastModified();
    const QFileInfo wal(fi.absoluteFilePath() + QStringLiteral("-wal"));
    if (wal.isFile() && wal.lastModified() > t)
        t = wal.lastModified();
    return t;
}

QFileInfoList projectFiles(const QDir &dir)
{
    QFileInfoList files = dir.entryInfoList(
        QStringList{QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Time);
    // The folder listing sorts by the main file's time alone, so the order is worked out again
    // from lastWrite(). Each time is read once and kept beside its file: a running project may
    // write during the sort, and a comparison that read the disk again could contradict itself.
    QList<QPair<QDateTime, QFileInfo>> timed;
    for (const QFileInfo &fi : files)
        timed << qMakePair(lastWrite(fi), fi);
    // Later times come first; files with equal times keep the order the listing gave them.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    files.clear();
    for (const auto &t : timed)
        files << t.second;
    return files;
}

QString newProjectName()
{
    const QString seed = QStringLiteral("%1-%2")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QRandomGenerator::system()->generate64());
    // An MD5 digest in hex is 32 lower-case digits, which is just the form isAutomaticName()
    // accepts. Another digest length or upper-case digits would make these projects count as named
    // ones.
    return QString::fromLatin1(
               QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QLatin1String(kSuffix);
}

QString sideFileProblem(const QString &path)
{
    // The database is looked at before its side files, and the first problem found is the one
    // reported, with the path it belongs to.
    for (const QString &f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QString why = platform::qProblem(platform::checkRegularFile(f));
        if (!why.isEmpty())
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f), why);
    }
    return QString();
}

// Leaves *out untouched when it returns false, so callers can pass an empty object and need no
// clean-up.
bool readManifest(const QString &projectPath, QJsonObject *out)
{
    QFile manifest;
    if (!QFileInfo::exists(projectPath + QStringLiteral(".manifest")) ||
        !platform::openRegularForReading(manifest, projectPath + QStringLiteral(".manifest")))
        return false;
    // Reads at most 1 << 24 bytes (16 MiB), so an oversized file cannot fill the memory. An object
    // cut off at that point no longer parses and counts as no manifest.
    const QJsonDocument doc = QJsonDocument::fromJson(manifest.read(1 << 24));
    if (!doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

bool saysEmpty(const QJsonObject &manifest)
{
    // A manifest without the "detail" key says nothing about pages and must not count as empty,
    // because projectInfos() hides projects that do.
    return manifest.contains(QStringLiteral("detail")) &&
           manifest.value(QStringLiteral("detail")).toString().isEmpty();
}

// Falls back to the bare file name when the manifest cannot be read or holds neither a creation
// time nor pages, so a message always has something to show.
QString describeProject(const QFileInfo &fi)
{
    QString text = QStringLiteral("\u201C%1\u201D").arg(fi.fileName());
    QJsonObject manifest;
    if (!readManifest(fi.absoluteFilePath(), &manifest))
        return text;
    QStringList parts;
    // Going through QVariant accepts the seconds as a JSON number or as a text of digits; a
    // missing value becomes 0 and the creation time is left out.
    const qint64 secs = manifest.value(QStringLiteral("created")).toVariant().toLongLong();
    if (secs > 0)
        parts << QStringLiteral("created %1")
                     .arg(QLocale::system().toString(QDateTime::fromSecsSinceEpoch(secs),
                                                     QLocale::ShortFormat));
    const QStringList pages = manifest.value(QStringLiteral("detail"))
                                  .toString()
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!pages.isEmpty()) {
        // Names at most three pages: five pages a to e give "a, b, c and 2 more", while exactly
        // three give no remainder.
        QString list = pages.mid(0, 3).join(QStringLiteral(", "));
        if (pages.size() > 3)
            list += QStringLiteral(" and %1 more").arg(pages.size() - 3);
        parts << list;
    }
    return parts.isEmpty() ? text
                           : text + QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("; ")));
}

platform::Error makePrivateFolder(const QDir &root)
{
    const QString p = root.absolutePath();
    // Cleared first so that a value left by an earlier call cannot be mistaken below for a full
    // disk.
    errno = 0;
    // mkpath() also succeeds for a folder that exists, so the chmod further down applies to an old
    // folder as well as to a new one.
    if (!QDir().mkpath(p) || !QFileInfo(p).isDir()) {
        // Saved at once, since the calls that build the message may change errno.
        const int e = errno;
        if (e == ENOSPC || e == EDQUOT)
            return platform::Error::of(
                platform::ErrorCode::DiskFull,
                QStringLiteral("The projects folder %1 cannot be created: %2.")
                    .arg(QDir::toNativeSeparators(p), QString::fromLocal8Bit(std::strerror(e))));
        return platform::Error::of(
            platform::ErrorCode::NoWriteRight,
            QStringLiteral("The projects folder %1 cannot be created: a file of that name is in "
                           "the way, or its parent folder is not writable.")
                .arg(QDir::toNativeSeparators(p)));
    }
    ::chmod(QFile::encodeName(p).constData(), 0700);
    return {};
}

platform::Error createPrivateFile(const QString &path)
{
    // O_EXCL makes the call fail when the name is taken, so an existing project is never opened or
    // emptied here. The mode is given at creation, which leaves no moment when other users could
    // open the file; the umask can only take further rights away.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        return platform::Error::of(
            codeOfErrno(e),
            QStringLiteral("The project file %1 cannot be created: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(e))));
    }
    ::close(fd);
    return {};
}

void tightenMode(const QString &path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    // Only a file owned by this user that grants something to others is changed. For example 0644
    // has 044 left under the mask 077, and becomes 0644 & 0700 = 0600. A missing file is passed
    // over.
    if (::stat(p.constData(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::chmod(p.constData(), st.st_mode & 0700);
}

platform::ErrorCode codeOfSqlite(int code)
{
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY. Without the mask, extended codes would fall through to
    // Unknown.
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return platform::ErrorCode::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return platform::ErrorCode::ProjectBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return platform::ErrorCode::NoWriteRight;
    // With a wrong key the first page decrypts to something that has no database header, so
    // SQLCipher reports it as "not a database". A file that never was a database gives the same
    // code.
    case SQLITE_NOTADB:
        return platform::ErrorCode::ProjectWrongKey;
    case SQLITE_CORRUPT:
        return platform::ErrorCode::ProjectDamaged;
    default:
        return platform::ErrorCode::Unknown;
    }
}

platform::ErrorCode codeOfErrno(int e)
{
    switch (e) {
    case ENOSPC:
    case EDQUOT:
        return platform::ErrorCode::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return platform::ErrorCode::NoWriteRight;
    // EEXIST from createPrivateFile() ends up here too; the message text then carries the reason.
    default:
        return platform::ErrorCode::Unknown;
    }
}

} // namespace projectfiles

using namespace projectfiles;

QString OcrProjectDb::lockPathOf(const QString &projectPath)
{
    return projectPath + QStringLiteral(".lock");
}

QString OcrProjectDb::pagesFolderOf(const QString &fn)
{
    return projectsRootDir().absolutePath() + QLatin1Char('/') + fn + QStringLiteral(".pages");
}

bool OcrProjectDb::isAutomaticName(const QString &fn)
{
    // The match covers the whole name, so 31 or 33 digits, or upper-case ones, make it a name
    // given by a person, which the ten-recent rule leaves alone.
    static const QRegularExpression rx(QStringLiteral("^[0-9a-f]{32}\\.lxi2tpro$"));
    return rx.match(fn).hasMatch();
}

platform::Result<QString> OcrProjectDb::namedProjectFile(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
    QString base = name;
    // The suffix comes off before the check, so "archive-01" and "archive-01.lxi2tpro" give the
    // same result and the limit of 100 characters applies to the name alone.
    if (base.endsWith(QLatin1String(kSuffix)))
        base.chop(int(std::strlen(kSuffix)));
    // One leading letter or digit and up to 99 more characters. As '/' is not allowed and a
    // leading '.' is refused, the result stays a plain file name inside the projects folder.
    if (!allowed.match(base).hasMatch())
        return platform::Result<QString>::fail(
            platform::ErrorCode::InvalidName,
            QStringLiteral("\"%1\" cannot name a project: use 1 to 100 letters, digits, '.', '_' "
                           "and '-', starting with a letter or a digit.")
                .arg(name));
    // Tested with the suffix put back, because isAutomaticName() expects a full file name.
    if (isAutomaticName(base + QLatin1String(kSuffix)))
        return platform::Result<QString>::fail(
            platform::ErrorCode::InvalidName,
            QStringLiteral("\"%1\" is the kind of name the program gives to the projects it "
                           "keeps only among the ten most recent; choose another name.")
                .arg(name));
    return base + QLatin1String(kSuffix);
}

platform::Result<QString> OcrProjectDb::findProject(const QString &given)
{
    const auto missing = [](const QString &text) {
        return platform::Result<QString>::fail(platform::ErrorCode::ProjectNotFound, text);
    };
    if (given.isEmpty())
        return missing(QStringLiteral("No project was named."));
    // A '/' marks a path, which is used as given (a relative one from the working directory) and
    // is not looked up in the projects folder.
    if (given.contains(QLatin1Char('/'))) {
        const QFileInfo fi(given);
        if (!fi.isFile())
            return missing(QStringLiteral("There is no project file %1.")
                               .arg(QDir::toNativeSeparators(given)));
        if (!fi.fileName().endsWith(QLatin1String(kSuffix)))
            return missing(QStringLiteral("%1 is not a project file (its name does not end in %2).")
                               .arg(QDir::toNativeSeparators(given), QLatin1String(kSuffix)));
        return fi.absoluteFilePath();
    }
    if (given == QLatin1String("..") || given == QLatin1String("."))
        return missing(QStringLiteral("\"%1\" is not the name of a stored project.").arg(given));
    const QDir root = projectsRootDir();
    // For "archive-01" the first candidate lacks the suffix and is skipped, and the second,
    // "archive-01.lxi2tpro", is found. The suffix test also keeps a manifest or lock file from
    // being taken for a project.
    for (const QString &fn : {given, given + QLatin1String(kSuffix)}) {
        const QFileInfo fi(root.absoluteFilePath(fn));
        if (fn.endsWith(QLatin1String(kSuffix)) && fi.isFile())
            return fi.absoluteFilePath();
    }
    return missing(
        QStringLiteral("There is no stored project \"%1\" (see lexiro-cli projects).").arg(given));
}

QString OcrProjectDb::pageIdentity(const QString &src, const QString &orgSrc)
{
    if (orgSrc.isEmpty() || src == orgSrc)
        return src;
    // Page "/tmp/x/scan-012.png" of "/docs/scan.pdf" becomes "/docs/scan.pdf#012", whichever
    // folder it was rendered into. The digits are compared as text, so leading zeros count.
    // Without a number the whole picture path follows the '#', which keeps such pages of one file
    // apart.
    static const QRegularExpression number(QStringLiteral("(\\d+)\\.png$"));
    const QRegularExpressionMatch m = number.match(src);
    return orgSrc + QLatin1Char('#') + (m.hasMatch() ? m.captured(1) : src);
}

QList<OcrProjectInfo> OcrProjectDb::projectInfos()
{
    QList<OcrProjectInfo> infos;
    const QLocale locale = QLocale::system();
    for (const QFileInfo &fi : projectFiles(projectsRootDir())) {
        OcrProjectInfo info;
        info.fn = fi.fileName();
        info.modified = locale.toString(lastWrite(fi), QLocale::ShortFormat);
        // Stands in for the creation time when the manifest cannot be read; such a project is
        // still listed, with an empty detail.
        info.created = info.modified;
        QJsonObject obj;
        if (readManifest(fi.absoluteFilePath(), &obj)) {
            // Nothing to open: a run that ended before its first page. One that is still
            // running (a window's new project, a run at its start) is listed.
            if (saysEmpty(obj) && !isInUse(info.fn))
                continue;
            const qint64 secs = obj.value(QStringLiteral("created")).toVariant().toLongLong();
            info.created =
                locale.toString(QDateTime::fromSecsSinceEpoch(secs), QLocale::ShortFormat);
            info.detail = obj.value(QStringLiteral("detail")).toString();
        }
        infos << info;
    }
    return infos;
}
