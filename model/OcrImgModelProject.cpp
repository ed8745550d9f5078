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

void OcrImgModel::updateProjectFile()
{
    const QString fn = m_store && m_store->isOpen() ? m_store->fileName() : QString();
    if (m_projectFile == fn)
        return;
    m_projectFile = fn;
    emit projectFileChanged();
}

OcrProjectDb *OcrImgModel::store()
{
    if (m_store && m_store->isOpen())
        return m_store.get();
    if (m_storeClosedForGood)
        return nullptr;
    if (!m_store)
        m_store = std::make_unique<OcrProjectDb>();
    if (!m_store->create()) {
        const QString advice = m_store->lastErrorAdvice();
        const QString said =
            tr("Your work cannot be saved: no project file could be created in %1.%2")
                .arg(QDir::toNativeSeparators(projectsRootDir().absolutePath()),
                     advice.isEmpty() ? QString() : QLatin1Char(' ') + advice);
        // Every save tries again, each time under a new file name: the same cause (a full
        // disk) is told once, as report() does with a message said before.
        if (said == m_lastCreateFailure)
            return nullptr;
        m_lastCreateFailure = said;
        report(said + tr("\n\nDetails: %1").arg(m_store->lastError()), m_store->lastErrorCode());
        return nullptr;
    }
    m_lastCreateFailure.clear();
    // The ten-recent rule may have removed an older project: the person hears which.
    for (const QString &note : m_store->prunedNotes())
        emit noticeOccurred(note);
    for (const QString &problem : m_store->pruneProblems())
        report(problem);
    updateProjectFile();
    return m_store.get();
}

bool OcrImgModel::checkStored(bool ok, const QString &what)
{
    if (ok || m_storeClosedForGood)
        return ok;
    const QString details = m_store ? m_store->lastError() : QString();
    // The same cause again (every page of a batch on a full disk) is told once; it still
    // counts as a failure.
    if (!m_lastSaveFailure.isEmpty() && details == m_lastSaveFailure) {
        ++m_errorCount;
        return false;
    }
    m_lastSaveFailure = details;
    const QString advice = m_store ? m_store->lastErrorAdvice() : QString();
    report(tr("%1 could not be saved in the project file, and would be lost when the window is "
              "closed.%2\n\nDetails: %3")
               .arg(what, advice.isEmpty() ? QString() : QLatin1Char(' ') + advice, details),
           m_store ? m_store->lastErrorCode() : platform::ErrorCode::Unknown);
    return false;
}

void OcrImgModel::closeProject(bool final)
{
    if (final)
        m_storeClosedForGood = true;
    forgetRemoved();
    if (m_store)
        m_store->close();
    updateProjectFile();
}

QString OcrImgModel::pagesFolder()
{
    OcrProjectDb *db = store();
    if (!db)
        return QString();
    const QString dir = OcrProjectDb::pagesFolderOf(db->fileName());
    if (!QDir().mkpath(dir)) {
        report(tr("The pages of a PDF cannot be kept with the project: the folder %1 cannot be "
                  "made.")
                   .arg(QDir::toNativeSeparators(dir)));
        return QString();
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

QString OcrImgModel::removeProject(const QString &fn)
{
    if (!m_projectFile.isEmpty() && fn == m_projectFile)
        return tr("This project is open. Load another project or start a new batch before "
                  "removing it.");
    QString why;
    if (!OcrProjectDb::removeProject(fn, &why))
        return why;
    return QString();
}

bool OcrImgModel::saveItemHtml(OcrImgItem *item, const QString &html)
{
    OcrProjectDb *db = store();
    return db && checkStored(db->updateItemHtml(item->src(), html),
                             tr("Your correction of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::saveItemField(OcrImgItem *item, int ifield, const OcrImgItemField &field)
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveItemField(item->src(), ifield, field),
                             tr("A field of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::removeItemField(OcrImgItem *item, int ifield)
{
    OcrProjectDb *db = store();
    return db &&
           checkStored(db->removeItemField(item->src(), ifield),
                       tr("The removal of a field of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::saveItemFields(OcrImgItem *item)
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveItemFields(item->src(), item->fields()),
                             tr("The fields of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::saveLangSettings()
{
    // Written aside and renamed into place: never half-written, and never into a named pipe
    // that someone left in its place (which would wait for a reader for ever).
    const QString path = langSettingPath();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << m_mainlang;
        out << qint32(m_otherlangs.size());
        for (const QVariant &v : m_otherlangs)
            out << v.toString();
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

void OcrImgModel::readLangSettings()
{
    QFile f;
    if (!platform::openRegularForReading(f, langSettingPath()))
        return;
    QDataStream in(&f);
    QString main;
    qint32 n = 0;
    in >> main >> n;
    m_mainlang = main;
    for (qint32 i = 0; i < n && !in.atEnd(); ++i) {
        QString code;
        in >> code;
        if (!code.isEmpty())
            m_otherlangs << code;
    }
}

bool OcrImgModel::save2ProjectDb()
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveModelInfo(settings()), tr("The batch settings"));
}

QString OcrImgModel::projectFileName() const
{
    return m_projectFile;
}

OcrImgItem *OcrImgModel::itemFromStored(const OcrImgItemRecord &r,
                                        const QList<OcrImgItemField> &fields)
{
    auto *item = new OcrImgItem(this);
    item->setSrc(r.src);
    item->setOrgSrc(r.orgSrc);
    item->setIsRunning(r.isRunning);
    item->setIsSuc(r.isSuc);
    item->setErrStr(r.errStr);
    item->setErrCode(r.errCode);
    item->setPageDewarp(r.pageDewarp);
    item->setDetectTables(r.detectTables);
    item->setHtmlResult(r.htmlResult);
    item->setMainlang(r.mainlang);
    item->setOtherlangs(r.otherlangs);
    item->unserializeOcrResults(r.ocrres);
    item->setTurnedSrc(r.viewSrc);
    if (r.recWidth > 0 && r.recHeight > 0)
        item->setRecognisedSize(QSize(r.recWidth, r.recHeight));
    item->fields() = fields;
    connect(item, &OcrImgItem::statusUpdated, this, &OcrImgModel::itemUpdated);
    return item;
}

QString OcrImgModel::loadProject(const QString &fn)
{
    if (pendingRuns() > 0)
        return tr("Recognition is still running. Please wait until every page has finished.");
    auto next = std::make_unique<OcrProjectDb>();
    auto withAdvice = [&next](const QString &text) {
        const QString advice = next->lastErrorAdvice();
        return advice.isEmpty() ? text : text + QLatin1Char(' ') + advice;
    };
    if (!next->open(fn))
        return withAdvice(tr("The project cannot be opened. %1").arg(next->lastError()));
    OcrProjectData data;
    QStringList unreadable;
    const bool ok = next->readData(data, &unreadable);
    if (!ok && data.pages.isEmpty() && !data.hasSettings)
        return withAdvice(tr("The project cannot be read. %1").arg(next->lastError()));

    // The new project replaces the open one only once it has been read.
    forgetRemoved();
    if (m_store)
        m_store->close();
    m_store = std::move(next);
    updateProjectFile();
    clearItems();
    if (data.hasSettings)
        applySettings(data.settings);

    QList<OcrImgItem *> loaded;
    int missingImages = 0;
    for (const OcrStoredPage &stored : data.pages) {
        const OcrImgItemRecord &r = stored.record;
        OcrImgItem *item = itemFromStored(r, stored.fields);
        const QString local = QUrl(r.src, QUrl::TolerantMode).toLocalFile();
        if (!local.isEmpty() && !QFileInfo::exists(local))
            ++missingImages;
        loaded << item;
    }
    if (!loaded.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, loaded.size() - 1);
        m_items = loaded;
        endInsertRows();
        emit dataChanged(index(0, 0), index(m_items.size() - 1, 0));
    }
    updateTotal();
    // Pages whose recognition was cut short are recognised again.
    for (OcrImgItem *item : loaded)
        if (item->isRunning())
            startItem(item);

    if (missingImages > 0)
        report(tr("The picture files of %n page(s) of this project are no longer there (they "
                  "were moved, deleted, or kept in a temporary folder that has been emptied). "
                  "Their text is kept; to recognise them again, add the files once more.",
                  nullptr, missingImages));
    if (!ok && loaded.isEmpty())
        return tr("The project file is damaged: %1 could not be read, and no page was loaded."
                  "\n\nDetails: %2")
            .arg(unreadable.join(QStringLiteral(", ")), m_store->lastError());
    if (!ok)
        return tr("The project file is damaged: %1 could not be read. The other %n page(s) were "
                  "loaded.\n\nDetails: %2",
                  nullptr, loaded.size())
            .arg(unreadable.join(QStringLiteral(", ")), m_store->lastError());
    return QString();
}
