/*
 * Merges several project files into one new named project, keeping the order of the sources and
 * taking a page found more than once a single time. Names and sources are checked before anything
 * is created; then the target is made, with a guard that removes it again unless the merge reaches
 * its end. Each source is read whole and closed, its pages are compared with those gathered so
 * far, and their pictures are linked or copied into the target's pages folder. Settings and pages
 * are written only after the last source, so the merged pages are held in memory until then.
 */
#include "project_merge.h"

#include "OcrProjectDb.h"
#include "app/pathutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Has to stay equal to projectfiles::kSuffix; here it only serves to cut a source's file name down
// to its stem.
const QString kSuffix = QStringLiteral(".lxi2tpro");
// Pages are written in transactions of this many, so the write-ahead log stays small.
constexpr int kPagesPerWrite = 256;

struct Source
{
    QString path;     // absolute path of the project file
    QString fn;       // its file name
    QString pagesDir; // the folder of pictures kept with it
    QString sub;      // where its pictures go in the new project's pages folder
};

// Moves the pictures a page keeps in its source's pages folder into the new project's.
class PicturePlacer
{
public:
    explicit PicturePlacer(QString pagesDir)
        : m_pagesDir(std::move(pagesDir))
    {
    }

    // The stored text (a file URL or a path) of the picture as the new project keeps it.
    // The person's own pictures stay where they are. A path is found to be in the source's
    // pages folder by the folder's name, so a project made on another machine (where the
    // folder had another path) is placed too.
    QString place(const QString &stored, const Source &s)
    {
        // An empty text is kept empty, so a page without a separate view picture stays that way.
        if (stored.isEmpty())
            return stored;
        // Whatever does not start with '/' is read as a URL. A text that is no file URL gives an
        // empty local path and is returned unchanged below.
        const bool isUrl = !stored.startsWith(QLatin1Char('/'));
        const QString local = isUrl ? QUrl(stored, QUrl::TolerantMode).toLocalFile() : stored;
        // For source "a.lxi2tpro", the stored path "/old/a.lxi2tpro.pages/x/scan-3.png" gives rel
        // "x/scan-3.png". It is then looked for beside the source as it lies now and goes to
        // "<target>.pages/a/x/scan-3.png", with "a" being the source's sub.
        const QString marker = QLatin1Char('/') + s.fn + QStringLiteral(".pages/");
        const int at = local.indexOf(marker);
        if (local.isEmpty() || at < 0)
            return stored;
        // From a file made elsewhere: a path that climbs out of the folder names no picture
        // of it.
        const QString rel = QDir::cleanPath(local.mid(at + marker.size()));
        // cleanPath() has already resolved inner steps, so "x/../../y" arrives as "../y" and
        // looking at the start of the path is enough.
        if (rel.isEmpty() || rel == QLatin1String("..") || rel.startsWith(QLatin1String("../")) ||
            QDir::isAbsolutePath(rel))
            return stored;
        const QString from = s.pagesDir + QLatin1Char('/') + rel;
        const QString to = m_pagesDir + QLatin1Char('/') + s.sub + QLatin1Char('/') + rel;
        // A missing picture does not stop the merge: the page keeps its old text for it, and the
        // count becomes a note at the end.
        if (!QFileInfo(from).isFile()) {
            ++m_missing;
            return stored;
        }
        // A picture that is there already is not copied again, as when a page's src and viewSrc
        // name the same file.
        if (!QFileInfo::exists(to) && !copy(from, to))
            return stored;
        // The answer has the form that came in, URL for URL and path for path.
        return isUrl ? QUrl::fromLocalFile(to).toString() : to;
    }

    int missing() const { return m_missing; }
    // place() can only return a text, so a failed copy shows here alone. mergeProjects() must look
    // at it before it writes pages, since after a failure place() hands back the source's path.
    QString error() const { return m_error; }

private:
    bool copy(const QString &from, const QString &to)
    {
        // The pages folder is made with the first picture that needs it, so a merge that places
        // none creates no folder.
        if (!m_made) {
            if (!QDir().mkpath(m_pagesDir)) {
                m_error = QStringLiteral("The folder %1 cannot be made.")
                              .arg(QDir::toNativeSeparators(m_pagesDir));
                return false;
            }
            ::chmod(QFile::encodeName(m_pagesDir).constData(), 0700);
            m_made = true;
        }
        // rel may contain subfolders, so the picture's own folder is made as well.
        const QString dir = QFileInfo(to).absolutePath();
        if (!QDir().mkpath(dir)) {
            m_error =
                QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(dir));
            return false;
        }
        // A second name for the same file where the file system allows it: no space taken, and
        // the source is not changed by it.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
            QFile::copy(from, to))
            return true;
        m_error = QStringLiteral("The picture %1 cannot be copied to %2 (is the disk full?).")
                      .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(dir));
        return false;
    }

    QString m_pagesDir;
    bool m_made = false;
    int m_missing = 0;
    QString m_error;
};

// How a page is named in the notes: its picture, or the PDF or TIFF and the page number.
QString pageName(const doc::PageRecord &r)
{
    auto local = [](const QString &s) {
        const QString path = QUrl(s, QUrl::TolerantMode).toLocalFile();
        return path.isEmpty() ? s : path;
    };
    if (r.orgSrc.isEmpty() || r.orgSrc == r.src)
        return local(r.src);
    // Gives "/docs/scan.pdf, page 012" for a picture ending in "scan-012.png"; without a number
    // the picture itself is named.
    static const QRegularExpression number(QStringLiteral("(\\d+)\\.png$"));
    const QRegularExpressionMatch m = number.match(r.src);
    return m.hasMatch() ? QStringLiteral("%1, page %2").arg(local(r.orgSrc), m.captured(1))
                        : local(r.src);
}

bool sameSettings(const OcrModelSettings &a, const OcrModelSettings &b)
{
    // createTime is left out: it does not affect how pages are recognised, and the merged project
    // gets its own.
    return a.options == b.options && a.fieldCspan == b.fieldCspan && a.fieldWidth == b.fieldWidth;
}

} // namespace

platform::Result<ProjectMerge> mergeProjects(const QString &intoFn, const QStringList &sources)
{
    using R = platform::Result<ProjectMerge>;
    ProjectMerge r;
    r.into = intoFn;
    auto failWith = [](const QString &why) { return R::fail(platform::ErrorCode::Unknown, why); };
    const platform::Result<QString> named = OcrProjectDb::namedProjectFile(intoFn);
    if (!named)
        return named.error();
    // namedProjectFile() also accepts a name without the suffix and completes it. Here the full
    // file name is required, so "archive-01" is refused, because intoFn is used as it stands for
    // the path, the pages folder and the removal.
    if (named.value() != intoFn)
        return R::fail(platform::ErrorCode::InvalidName,
                       QStringLiteral("\"%1\" is not a project file name.").arg(intoFn));
    if (sources.isEmpty())
        return failWith(QStringLiteral("Name the projects to merge."));
    const QString intoPath = projectsRootDir().absoluteFilePath(intoFn);
    if (QFileInfo::exists(intoPath))
        return failWith(QStringLiteral("A project named %1 exists already: choose another name, or "
                                       "remove that project first.")
                            .arg(intoFn));

    QList<Source> list;
    QSet<QString> paths, subs;
    for (const QString &p : sources) {
        const QFileInfo fi(p);
        // The canonical path resolves links and "..", so one file given by two different paths is
        // noticed. It is empty when the file does not exist.
        const QString canonical = fi.canonicalFilePath();
        if (canonical.isEmpty() || !fi.isFile())
            return failWith(
                QStringLiteral("There is no project file %1.").arg(QDir::toNativeSeparators(p)));
        if (paths.contains(canonical))
            return failWith(
                QStringLiteral("The project %1 is named twice.").arg(QDir::toNativeSeparators(p)));
        paths.insert(canonical);
        Source s;
        // The path as given, not the canonical one, decides where the pages folder is looked for:
        // beside the name the person used.
        s.path = fi.absoluteFilePath();
        s.fn = fi.fileName();
        s.pagesDir = s.path + QStringLiteral(".pages");
        QString stem = s.fn;
        if (stem.endsWith(kSuffix))
            stem.chop(kSuffix.size());
        s.sub = stem;
        // Two sources called "a.lxi2tpro" in different folders get the subfolders "a" and "a-2", a
        // third "a-3", so their pictures cannot overwrite each other.
        for (int n = 2; subs.contains(s.sub); ++n)
            s.sub = stem + QLatin1Char('-') + QString::number(n);
        subs.insert(s.sub);
        list << s;
    }

    OcrProjectDb dst;
    if (const platform::Result<void> made = dst.createNamed(intoFn); !made)
        return made.error();
    bool done = false;
    // Armed only once createNamed() has succeeded; earlier it could delete a project this call did
    // not make. The target is closed first because removeProject() refuses a project that is open.
    // Any early return below passes through here, and the caller gets the error that caused it,
    // not that of the removal.
    auto removeUnfinished = qScopeGuard([&] {
        if (!done) {
            dst.close();
            static_cast<void>(OcrProjectDb::removeProject(intoFn));
        }
    });

    // One placer serves all sources, so its count of missing pictures covers the whole merge.
    PicturePlacer placer(OcrProjectDb::pagesFolderOf(intoFn));
    QList<OcrStoredPage> merged;
    // Runs parallel to merged: a page added to or replaced in one must be added to or replaced in
    // the other, and byIdentity holds positions valid for both.
    QStringList takenFrom;          // the source of each merged page
    QHash<QString, int> byIdentity; // page identity -> index in merged
    QSet<QString> storedSrcs;       // every src in merged: the stored key of a page
    OcrModelSettings settings;
    QString settingsFrom;
    for (const Source &s : list) {
        OcrProjectDb in;
        if (const platform::Result<void> opened = in.openForReading(s.path); !opened)
            return opened.error();
        const platform::Result<OcrProjectData> read = in.readData();
        // The data has been read into memory, so the source and its lock are given up before the
        // pages are worked through.
        in.close();
        if (!read)
            return read.error();
        const OcrProjectData &data = read.value();
        // readData() succeeds even when parts of a damaged file are left out, so this list has to
        // be checked; otherwise pages would be lost without a word.
        if (!data.unreadable.isEmpty())
            return R::fail(
                platform::ErrorCode::ProjectDamaged,
                QStringLiteral("The project %1 is damaged: %2 could not be read (%3). Nothing "
                               "was merged; leave that project out, or convert its pages again.")
                    .arg(s.fn, data.unreadable.join(QStringLiteral(", ")),
                         QString::fromStdString(data.damage.text)));
        if (data.hasSettings) {
            // The first source that has a settings row decides, and later ones are compared with
            // it. When none has one, the defaults of OcrModelSettings are written.
            if (settingsFrom.isEmpty()) {
                settings = data.settings;
                settingsFrom = s.fn;
            } else if (!sameSettings(settings, data.settings)) {
                r.notes << QStringLiteral(
                               "%1 was converted with other settings than %2; the merged project "
                               "takes those of %2, and every page keeps the languages and options "
                               "it was recognised with.")
                               .arg(s.fn, settingsFrom);
            }
        }

        int unfinished = 0;
        // Each page is taken as a copy because its picture paths are rewritten below.
        for (OcrStoredPage page : qAsConst(data.pages)) {
            // Worked out before place() changes src, so that pages are compared by the paths their
            // projects stored and not by their new place, which differs from source to source.
            const QString identity =
                OcrProjectDb::pageIdentity(page.record.src, page.record.orgSrc);
            const auto seen = byIdentity.constFind(identity);
            if (seen != byIdentity.constEnd()) {
                ++r.duplicates;
                // A reference into merged, valid because nothing is appended to the list while it
                // is in use.
                OcrStoredPage &kept = merged[*seen];
                const QString name = pageName(kept.record);
                // Only a failed page gives way, and only to a recognised one; in any other pairing
                // the page from the earlier source stays.
                if (kept.record.state == doc::PageState::Failed &&
                    page.record.state == doc::PageState::Done) {
                    page.record.src = placer.place(page.record.src, s);
                    page.record.viewSrc = placer.place(page.record.viewSrc, s);
                    // The recognised page's picture may already belong to a different merged page.
                    // Since src is the key pages are stored under, the failed page is then kept
                    // rather than the key used twice.
                    if (page.record.src != kept.record.src &&
                        storedSrcs.contains(page.record.src)) {
                        r.notes << QStringLiteral("%1 is in %2 and %3; taken once, from %2.")
                                       .arg(name, takenFrom.at(*seen), s.fn);
                        continue;
                    }
                    r.notes << QStringLiteral(
                                   "%1 is in %2 and %3; taken once, from %3, where it was "
                                   "recognised (it failed in %2).")
                                   .arg(name, takenFrom.at(*seen), s.fn);
                    // Removing comes before inserting: when both pages have the same src, the
                    // other order would drop the key from the set.
                    storedSrcs.remove(kept.record.src);
                    storedSrcs.insert(page.record.src);
                    // The page is replaced where it stands, so the order of pages and the index in
                    // byIdentity remain right.
                    kept = page;
                    takenFrom[*seen] = s.fn;
                } else {
                    r.notes << QStringLiteral("%1 is in %2 and %3; taken once, from %2.")
                                   .arg(name, takenFrom.at(*seen), s.fn);
                }
                continue;
            }
            page.record.src = placer.place(page.record.src, s);
            page.record.viewSrc = placer.place(page.record.viewSrc, s);
            if (storedSrcs.contains(page.record.src)) {
                // The same picture under another identity: a project keeps a picture once.
                ++r.duplicates;
                r.notes << QStringLiteral(
                               "%1 of %2 shows a picture that is in the merged project already; "
                               "taken once.")
                               .arg(pageName(page.record), s.fn);
                continue;
            }
            // Counted only for pages newly taken; duplicates have left the loop by now.
            if (page.record.state != doc::PageState::Done &&
                page.record.state != doc::PageState::Failed)
                ++unfinished;
            storedSrcs.insert(page.record.src);
            // merged.size() is the index the page gets from the append that follows, so this line
            // has to come first.
            byIdentity.insert(identity, merged.size());
            merged << page;
            takenFrom << s.fn;
        }
        // Checked after each source, so a full disk ends the merge before the next source is read
        // and before any page is written.
        if (!placer.error().isEmpty())
            return failWith(placer.error());
        if (unfinished > 0)
            r.notes << QStringLiteral(
                           "%1 page(s) of %2 had not finished recognition; they are recognised "
                           "when the merged project is opened (or with lexiro-cli export).")
                           .arg(unfinished)
                           .arg(s.fn);
    }
    if (placer.missing() > 0)
        r.notes << QStringLiteral(
                       "%1 picture(s) kept with the sources were not found; their pages keep their "
                       "text, but show no picture.")
                       .arg(placer.missing());

    settings.createTime = QDateTime::currentDateTime();
    const auto notWritten = [](const platform::Error &e) {
        return R::fail(e.code, QStringLiteral("The merged project cannot be written: %1")
                                   .arg(QString::fromStdString(e.text)));
    };
    if (const platform::Result<void> saved = dst.saveSettings(settings); !saved)
        return notWritten(saved.error());
    // With 600 pages this writes 256, 256 and 88; mid() stops at the end of the list. Each call is
    // a transaction of its own, so when a later one fails the earlier pages are already stored,
    // and the guard removes the whole project.
    for (int i = 0; i < merged.size(); i += kPagesPerWrite)
        if (const platform::Result<void> saved = dst.appendPages(merged.mid(i, kPagesPerWrite));
            !saved)
            return notWritten(saved.error());
    // Closing writes the manifest and the checkpoint. Only after it is the guard told to leave the
    // project in place.
    dst.close();
    done = true;
    r.pages = merged.size();
    return r;
}
