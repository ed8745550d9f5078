// Removing projects: by the person, by the ten-recent rule, and what killed runs left behind.
#include "OcrProjectDb.h"
#include "project_files.h"
#include "sqlite3_qt.h"

#include "app/pathutil.h"
#include "platform/file_lock.h"

#include <sqlcipher/sqlite3.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

using namespace projectfiles;

bool OcrProjectDb::isInUse(const QString &fn)
{
    return platform::FileLock::isHeld(
        lockPathOf(projectsRootDir().absolutePath() + QLatin1Char('/') + fn));
}

platform::Result<void> OcrProjectDb::removeProject(const QString &fn)
{
    using platform::ErrorCode;
    using R = platform::Result<void>;
    // Only names of files in the projects folder: a name with a path part is not a project.
    if (fn.isEmpty() || fn.contains(QLatin1Char('/')) || fn == QLatin1String("..") ||
        fn == QLatin1String("."))
        return R::fail(ErrorCode::ProjectNotFound,
                       QStringLiteral("\"%1\" is not the name of a stored project.").arg(fn));
    const QString base = projectsRootDir().absolutePath() + QLatin1Char('/') + fn;
    // Held while the files go: whoever opens the project meanwhile is told it is busy, and a
    // process that has it open keeps it. A lock left by a killed run is taken over, and its
    // file goes with the lock.
    platform::FileLock lock(lockPathOf(base));
    switch (lock.tryLock()) {
    case platform::FileLock::Result::Busy:
        return R::fail(
            ErrorCode::ProjectBusy,
            QStringLiteral("The project %1 is open in %2 (the application or a lexiro-cli "
                           "run), so it was not removed. Remove it when it has been closed.")
                .arg(fn,
                     lock.holder().isEmpty() ? QStringLiteral("another process") : lock.holder()));
    case platform::FileLock::Result::Failed:
        // No lock file can be made there (a read-only folder): nobody can be writing either.
    case platform::FileLock::Result::Locked:
        break;
    }
    // The database first: while it cannot go, its journal must stay too (it may hold pages
    // not yet written into the database), and nothing else is touched.
    QStringList left;
    const auto removeFile = [&left](const QString &path) {
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            return true;
        QFile f(path);
        if (f.remove())
            return true;
        left << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    };
    if (!removeFile(base)) {
        lock.unlock();
        return R::fail(ErrorCode::NoWriteRight,
                       QStringLiteral("The project %1 could not be removed: %2 cannot be deleted.")
                           .arg(fn, left.join(QStringLiteral(", "))));
    }
    for (const char *ext : {"-wal", "-shm", ".manifest"})
        removeFile(base + QLatin1String(ext));
    const QString pages = pagesFolderOf(fn);
    if (QFileInfo(pages).isDir() && !QDir(pages).removeRecursively()) {
        QStringList stuck;
        QDirIterator it(pages,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && stuck.size() < 3)
            stuck << QDir::toNativeSeparators(it.next());
        left << QStringLiteral("%1 (still holding %2)")
                    .arg(QDir::toNativeSeparators(pages), stuck.join(QStringLiteral(", ")));
    }
    lock.unlock();
    if (!left.isEmpty())
        return R::fail(ErrorCode::NoWriteRight,
                       QStringLiteral("The project %1 was removed, but some of its files could "
                                      "not be deleted: %2. Delete them by hand to free the space.")
                           .arg(fn, left.join(QStringLiteral(", "))));
    return R::success();
}

void OcrProjectDb::prune(const QString &root)
{
    // Named projects stay: only automatic ones count and go, the oldest last write first, and
    // never one that a process has open (it would go on writing into deleted files).
    QFileInfoList files;
    for (const QFileInfo &fi : projectFiles(QDir(root)))
        if (isAutomaticName(fi.fileName()))
            files << fi;
    m_prunedNotes.clear();
    m_pruneProblems.clear();
    for (int i = kKeepProjects - 1; i < files.size(); ++i) {
        const QString fn = files.at(i).fileName();
        if (isInUse(fn))
            continue;
        const QString named = describeProject(files.at(i));
        const platform::Result<void> removed = removeProject(fn);
        const QString why = removed ? QString() : QString::fromStdString(removed.error().text);
        if (removed)
            m_prunedNotes << QStringLiteral(
                                 "Removed the oldest project %1: only the ten most recent "
                                 "projects are kept.")
                                 .arg(named);
        else if (removed.error().code == platform::ErrorCode::ProjectBusy)
            // Opened since the listing, or being removed by a run that started with this one
            // and found the same oldest projects: either way not ours to remove, nor a problem.
            continue;
        else if (QFileInfo::exists(files.at(i).absoluteFilePath()))
            m_pruneProblems << QStringLiteral(
                                   "The oldest project %1 could not be removed to keep only "
                                   "the ten most recent projects. %2")
                                   .arg(named, why);
        else
            m_prunedNotes << QStringLiteral(
                                 "Removed the oldest project %1: only the ten most recent "
                                 "projects are kept. %2")
                                 .arg(named, why);
    }
}

int OcrProjectDb::removeLeftovers()
{
    const platform::Result<QByteArray> key = projectKey();
    if (!key)
        return 0;
    int removed = 0;
    for (const QFileInfo &fi : projectFiles(projectsRootDir())) {
        // Named projects are never removed here; they too get a manifest when theirs is
        // missing or cannot be read (left empty by a full disk).
        const bool automatic = isAutomaticName(fi.fileName());
        if (isInUse(fi.fileName()))
            continue;
        QJsonObject manifest;
        const bool known = readManifest(fi.absoluteFilePath(), &manifest);
        if (known && (!automatic || !saysEmpty(manifest)))
            continue;
        // Said to be empty, or never described: the file itself tells, under the project's
        // lock so that nobody opens it meanwhile.
        const QString path = fi.absoluteFilePath();
        platform::FileLock lock(lockPathOf(path));
        if (lock.tryLock() != platform::FileLock::Result::Locked)
            continue;
        qint64 pages = -1;
        if (sideFileProblem(path).isEmpty()) {
            try {
                Sqlite3DB db;
                db.openThrow(path, key.value(), SQLITE_OPEN_READWRITE);
                Sqlite3Cursor c = db.queryThrow("select count(*) from ocritem");
                if (c.moveNext())
                    pages = c.getInt64(0);
            } catch (const std::exception &) {
                pages = -1; // unreadable: left as it is, for the person to look at
            }
        }
        lock.unlock();
        if (pages == 0 && automatic) {
            if (removeProject(fi.fileName()))
                ++removed;
        } else if (pages > 0 && !known) {
            OcrProjectDb store;
            if (store.open(fi.fileName()))
                store.close(); // writes the manifest
        }
    }
    return removed;
}

void OcrProjectDb::removeUnreferencedPages()
{
    const QString fn = QFileInfo(m_path).fileName();
    const QString folder = pagesFolderOf(fn);
    if (!QFileInfo(folder).isDir() || !connected())
        return;
    // Pages name their pictures by absolute path; the part after "<fn>.pages/" is compared, so
    // that a project brought from another home folder keeps its pictures.
    const QString marker = QLatin1Char('/') + fn + QStringLiteral(".pages/");
    QSet<QString> used;
    try {
        Sqlite3Cursor c = m_db->queryThrow("select src, view_src from ocritem");
        while (c.moveNext())
            for (int col = 0; col < 2; ++col) {
                const QString local =
                    QDir::cleanPath(QUrl(c.getText(col), QUrl::TolerantMode).toLocalFile());
                const int at = local.indexOf(marker);
                if (at >= 0)
                    used.insert(local.mid(at + marker.size()).section(QLatin1Char('/'), 0, 0));
            }
    } catch (const std::exception &) {
        return; // what is kept cannot be told: nothing is removed
    }
    // Only what intakes and runs make there: "<digest>-XXXXXX" (a PDF's pages), "tiff-XXXXXX"
    // (a TIFF's pages), "upright-*.jpg" and "flat-*.jpg" (pages as they were read).
    static const QRegularExpression made(QStringLiteral(
        "^(?:[0-9a-f]{32}-[A-Za-z0-9]{6}|tiff-[A-Za-z0-9]{6}|(?:upright|flat)-[^/]*\\.jpg)$"));
    const QDir dir(folder);
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString name = fi.fileName();
        if (used.contains(name) || !made.match(name).hasMatch())
            continue;
        if (fi.isDir())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}
