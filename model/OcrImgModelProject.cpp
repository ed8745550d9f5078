// The page model's project: the store it owns, loading and saving, the pages folder and the
// language choice.
#include "OcrImgModel.h"
#include "platform/error_qt.h"

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>

// Brings the cached project name in line with the store and signals only a real change, so it can
// be called after any open, create or close. A missing or closed store counts as no name.
void OcrImgModel::updateProjectFile()
{
    const QString fn = m_store && m_store->isOpen() ? m_store->fileName() : QString();
    if (m_projectFile == fn)
        return;
    m_projectFile = fn;
    emit projectFileChanged();
}

// Hands out the open store, creating a project file on first need, so the first save is what
// brings a project into being. The model keeps ownership, and callers must expect null when
// creation fails or the model has closed for good.
OcrProjectDb *OcrImgModel::store()
{
    if (m_store && m_store->isOpen())
        return m_store.get();
    // A run finishing late still calls this through runFinished(); without this check it would
    // create a fresh project after the final close.
    if (m_storeClosedForGood)
        return nullptr;
    if (!m_store)
        m_store = std::make_unique<OcrProjectDb>();
    if (const platform::Result<void> made = m_store->create(); !made) {
        const QString advice = projectAdvice(made.error());
        const QString said =
            tr("Your work cannot be saved: no project file could be created in %1.%2")
                .arg(QDir::toNativeSeparators(projectsRootDir().absolutePath()),
                     advice.isEmpty() ? QString() : QLatin1Char(' ') + advice);
        // Every save tries again, each time under a new file name: the same cause (a full
        // disk) is told once, as report() does with a message said before.
        if (said == m_lastCreateFailure)
            return nullptr;
        m_lastCreateFailure = said;
        report(said + tr("\n\nDetails: %1").arg(platform::qText(made.error())), made.error().code);
        return nullptr;
    }
    // A success in between makes the same cause worth telling again if it comes back.
    m_lastCreateFailure.clear();
    // The ten-recent rule may have removed an older project: the person hears which.
    for (const QString &note : m_store->prunedNotes())
        emit noticeOccurred(note);
    for (const QString &problem : m_store->pruneProblems())
        report(problem);
    updateProjectFile();
    return m_store.get();
}

// Turns a store result into a plain bool and tells the person about a failure. The text in what
// opens the message's sentence, so it must be a translated phrase such as "The batch settings".
bool OcrImgModel::checkStored(const platform::Result<void> &r, const QString &what)
{
    // After the final close a failure is still returned as false, but no message is raised.
    if (r || m_storeClosedForGood)
        return r.ok();
    const QString details = platform::qText(r.error());
    // The same cause again (every page of a batch on a full disk) is told once; it still
    // counts as a failure.
    if (!m_lastSaveFailure.isEmpty() && details == m_lastSaveFailure) {
        ++m_errorCount;
        return false;
    }
    // Only the latest cause is remembered: causes A, A, B give two messages, while A, B, A give
    // three.
    m_lastSaveFailure = details;
    const QString advice = projectAdvice(r.error());
    report(tr("%1 could not be saved in the project file, and would be lost when the window is "
              "closed.%2\n\nDetails: %3")
               .arg(what, advice.isEmpty() ? QString() : QLatin1Char(' ') + advice, details),
           r.error().code);
    return false;
}

// Closes the project. With final set, store() creates no new one afterwards; otherwise the next
// save starts a new project file in the same store object.
void OcrImgModel::closeProject(bool final)
{
    if (final)
        m_storeClosedForGood = true;
    forgetRemoved();
    if (m_store)
        m_store->close();
    updateProjectFile();
}

// Gives the folder for page pictures kept beside the project, creating the project itself if none
// is open, and sets the folder to owner-only access on each call. An empty result means failure: a
// run then keeps no upright picture and reads its page unflattened.
QString OcrImgModel::pagesFolder()
{
    OcrProjectDb *db = store();
    if (!db)
        return QString();
    const QString dir = OcrProjectDb::pagesFolderOf(db->fileName());
    // mkpath() also succeeds when the folder is already there, so repeated calls are fine.
    if (!QDir().mkpath(dir)) {
        report(tr("The pages of a PDF cannot be kept with the project: the folder %1 cannot be "
                  "made.")
                   .arg(QDir::toNativeSeparators(dir)));
        return QString();
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

// Returns an empty string on success and the message to show otherwise.
QString OcrImgModel::removeProject(const QString &fn)
{
    if (!m_projectFile.isEmpty() && fn == m_projectFile)
        return tr("This project is open. Load another project or start a new batch before "
                  "removing it.");
    const platform::Result<void> removed = OcrProjectDb::removeProject(fn);
    return removed ? QString() : platform::qText(removed.error());
}

OcrStoredPage OcrImgModel::storedOf(const OcrImgItem *item) const
{
    OcrStoredPage p;
    p.record = item->record();
    p.document = item->document();
    return p;
}

// Writes the page's record and its document together. A null store gives false without a second
// message, since store() has reported its own failure.
bool OcrImgModel::savePage(OcrImgItem *item)
{
    OcrProjectDb *db = store();
    const bool ok =
        db && checkStored(db->savePage(storedOf(item)),
                          tr("Your correction of %1").arg(QFileInfo(item->src()).fileName()));
    const int row = m_items.indexOf(item);
    // The row is refreshed whether or not the save worked; an item no longer in the list has no
    // row to refresh.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0));
    return ok;
}

// Writes the record alone, without the document, for changes that leave the text untouched.
bool OcrImgModel::saveRecord(OcrImgItem *item)
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveRecord(item->record()),
                             tr("The settings of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::saveLangSettings()
{
    // Written aside and renamed into place: never half-written, and never into a named pipe
    // that someone left in its place (which would wait for a reader for ever).
    const QString path = langSettingPath();
    QByteArray bytes;
    {
        // The order is the file format, and readLangSettings() must match it: main language,
        // count, then the codes. For eng with deu and fra that is eng, 2, deu, fra. The inner
        // scope ends the stream before the bytes are used.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << m_options.mainlang;
        // The fixed 32-bit type keeps the count's width in the file independent of the container's
        // size type.
        out << qint32(m_options.otherlangs.size());
        for (const QString &v : m_options.otherlangs)
            out << v;
    }
    const platform::Result<QString> written = platform::writeFileSafely(
        path, bytes, platform::Placement::Replace, platform::ErrorCode::Unknown);
    if (written)
        return true;
    const platform::Error &e = written.error();
    report(tr("Your choice of languages could not be saved: %1 cannot be written. The languages "
              "chosen are used until the window is closed; the next start begins with the ones "
              "saved before.\n\nDetails: %2")
               .arg(QDir::toNativeSeparators(path), platform::qText(e)),
           e.code);
    return false;
}

// Reads what saveLangSettings() wrote. If the file cannot be opened the options stay as they are;
// codes read are appended to those already in the list.
void OcrImgModel::readLangSettings()
{
    QFile f;
    if (!platform::openRegularForReading(f, langSettingPath()))
        return;
    QDataStream in(&f);
    QString main;
    qint32 n = 0;
    in >> main >> n;
    m_options.mainlang = main;
    // The count is not relied on alone: a count of 5 followed by two codes stops after two, and a
    // negative count reads none.
    for (qint32 i = 0; i < n && !in.atEnd(); ++i) {
        QString code;
        in >> code;
        // A code cut off by the end of the file comes back empty and is dropped.
        if (!code.isEmpty())
            m_options.otherlangs << code;
    }
}

bool OcrImgModel::save2ProjectDb()
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveSettings(settings()), tr("The batch settings"));
}

QString OcrImgModel::projectFileName() const
{
    return m_projectFile;
}

// The reverse of storedOf(). The signal is connected last, so filling the item does not reach
// itemUpdated().
OcrImgItem *OcrImgModel::itemFromStored(const OcrStoredPage &stored)
{
    auto *item = new OcrImgItem(this);
    item->setRecord(stored.record);
    item->setDocument(stored.document);
    connect(item, &OcrImgItem::statusUpdated, this, &OcrImgModel::itemUpdated);
    return item;
}

// Loads in two stages: everything is read through a separate store first, so an early return
// leaves the open project untouched; only then are store, settings and pages swapped. An empty
// result means success, but a message may also come with a project that was loaded in part.
QString OcrImgModel::loadProject(const QString &fn)
{
    // runFinished() drops results for pages no longer in the list, so swapping now would lose the
    // work of runs under way.
    if (pendingRuns() > 0)
        return tr("Recognition is still running. Please wait until every page has finished.");
    auto next = std::make_unique<OcrProjectDb>();
    auto withAdvice = [](const QString &text, const platform::Error &e) {
        const QString advice = projectAdvice(e);
        return advice.isEmpty() ? text : text + QLatin1Char(' ') + advice;
    };
    if (const platform::Result<void> opened = next->open(fn); !opened)
        return withAdvice(
            tr("The project cannot be opened. %1").arg(platform::qText(opened.error())),
            opened.error());
    const platform::Result<OcrProjectData> read = next->readData();
    if (!read)
        return withAdvice(tr("The project cannot be read. %1").arg(platform::qText(read.error())),
                          read.error());
    // This refers into read, which lives to the end of the function, so it stays valid after the
    // store is moved.
    const OcrProjectData &data = read.value();
    const bool ok = data.unreadable.isEmpty();
    const QStringList &unreadable = data.unreadable;
    // Damage alone does not refuse a project: one readable page, or the settings, is enough to go
    // on.
    if (!ok && data.pages.isEmpty() && !data.hasSettings)
        return withAdvice(tr("The project cannot be read. %1").arg(platform::qText(data.damage)),
                          data.damage);

    // The new project replaces the open one only once it has been read.
    forgetRemoved();
    if (m_store)
        m_store->close();
    m_store = std::move(next);
    updateProjectFile();
    clearItems();
    // A project without stored settings leaves the current ones in force.
    if (data.hasSettings)
        applySettings(data.settings);

    QList<OcrImgItem *> loaded;
    int missingImages = 0;
    for (const OcrStoredPage &stored : data.pages) {
        const doc::PageRecord &r = stored.record;
        OcrImgItem *item = itemFromStored(stored);
        // A source that is not a local file gives an empty path and is not counted as missing.
        const QString local = QUrl(r.src, QUrl::TolerantMode).toLocalFile();
        if (!local.isEmpty() && !QFileInfo::exists(local))
            ++missingImages;
        loaded << item;
    }
    // An empty list would announce rows 0 to -1, which is no valid range; three pages announce
    // rows 0 to 2.
    if (!loaded.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, loaded.size() - 1);
        // The pages must be in the list before any run starts, because runFinished() ignores a
        // page it does not find there.
        m_items = loaded;
        endInsertRows();
        emit dataChanged(index(0, 0), index(m_items.size() - 1, 0));
    }
    updateTotal();
    // Pages whose recognition was cut short, or stopped, are recognised again.
    for (OcrImgItem *item : loaded)
        if (item->isRunning() || item->isWaiting())
            startItem(item);

    if (missingImages > 0)
        report(tr("The picture files of %n page(s) of this project are no longer there (they "
                  "were moved, deleted, or kept in a temporary folder that has been emptied). "
                  "Their text is kept; to recognise them again, add the files once more.",
                  nullptr, missingImages));
    // Reached when only the settings were readable; the project stays open all the same.
    if (!ok && loaded.isEmpty())
        return tr("The project file is damaged: %1 could not be read, and no page was loaded."
                  "\n\nDetails: %2")
            .arg(unreadable.join(QStringLiteral(", ")), platform::qText(data.damage));
    if (!ok)
        return tr("The project file is damaged: %1 could not be read. The other %n page(s) were "
                  "loaded.\n\nDetails: %2",
                  nullptr, loaded.size())
            .arg(unreadable.join(QStringLiteral(", ")), platform::qText(data.damage));
    return QString();
}
