#include "OcrImgModel.h"

#include "OcrItemRun.h"
#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "ocr/tesseract_ocr.h"
#include "platform/private_temp.h"
#include "platform/regular_file.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <sys/stat.h>

namespace {
void removeRenderedPage(const QString &src, const QString &orgSrc);
} // namespace

OcrImgModel::OcrImgModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_pool(new QThreadPool(this))
    , m_createTime(QDateTime::currentDateTime())
{
    qRegisterMetaType<ImgUrlInputItem>("ImgUrlInputItem");
    qRegisterMetaType<QList<ImgUrlInputItem>>("QList<ImgUrlInputItem>");
    qRegisterMetaType<OcrImgItemField>("OcrImgItemField");
    readLangSettings();
    if (m_mainlang.isEmpty())
        m_mainlang = QStringLiteral("eng");
    m_pool->setMaxThreadCount(poolSizeFor(m_pool->maxThreadCount(), platform::physicalMemoryBytes()));
    // Pages run side by side, one per worker; a page's image processing stays on its worker.
    ocr::image_processing_on_calling_thread();
}

OcrImgModel::~OcrImgModel()
{
    // Runs not yet started are dropped; the ones executing end before the model goes. Their
    // outcomes are never applied (they would arrive as queued calls to this model), so their
    // pages stay stored as running and are recognised again when the project is next loaded.
    m_pool->clear();
    m_pool->waitForDone();
    closeProject(true);
}

OcrModelSettings OcrImgModel::settings() const
{
    OcrModelSettings s;
    s.pageDewarp = m_pageDewarp;
    s.detectTables = m_detectTables;
    s.fieldCspan = m_fieldCspan;
    s.fieldWidth = m_fieldWidth;
    s.mainlang = m_mainlang;
    s.otherlangs = m_otherlangs;
    s.createTime = m_createTime;
    s.rotateUpright = m_rotateUpright;
    return s;
}

void OcrImgModel::applySettings(const OcrModelSettings &s)
{
    setPageDewarp(s.pageDewarp);
    setDetectTables(s.detectTables);
    setFieldCspan(s.fieldCspan);
    setFieldWidth(s.fieldWidth);
    setMainlang(s.mainlang);
    setOtherlangs(s.otherlangs);
    setCreateTime(s.createTime);
    setRotateUpright(s.rotateUpright);
}

void OcrImgModel::report(const QString &message)
{
    // The same failure again (every save of a batch on a full disk) is said once.
    if (m_errorCount > 0 && message == m_lastErrorMessage)
        return;
    ++m_errorCount;
    m_lastErrorMessage = message;
    emit errorOccurred(message);
}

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
        const QString said = tr("Your work cannot be saved: no project file could be created in %1.%2")
                                 .arg(QDir::toNativeSeparators(projectsRootDir().absolutePath()),
                                      advice.isEmpty() ? QString() : QLatin1Char(' ') + advice);
        // Every save tries again, each time under a new file name: the same cause (a full
        // disk) is told once, as report() does with a message said before.
        if (said == m_lastCreateFailure)
            return nullptr;
        m_lastCreateFailure = said;
        report(said + tr("\n\nDetails: %1").arg(m_store->lastError()));
        return nullptr;
    }
    m_lastCreateFailure.clear();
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
               .arg(what, advice.isEmpty() ? QString() : QLatin1Char(' ') + advice, details));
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
                  "made.").arg(QDir::toNativeSeparators(dir)));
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
    return db && checkStored(db->removeItemField(item->src(), ifield),
                             tr("The removal of a field of %1").arg(QFileInfo(item->src()).fileName()));
}

bool OcrImgModel::saveItemFields(OcrImgItem *item)
{
    OcrProjectDb *db = store();
    return db && checkStored(db->saveItemFields(item->src(), item->fields()),
                             tr("The fields of %1").arg(QFileInfo(item->src()).fileName()));
}

void OcrImgModel::runFinished(const QPointer<OcrImgItem> &item,
                              const std::shared_ptr<OcrRunOutcome> &outcome)
{
    OcrImgItem *page = item.data();
    if (!page || !m_items.contains(page) || page->runCancel()->load())
        return;
    // A run stopped after it had recognised its page all the same: the work is kept, unless
    // the page has been queued again since.
    if (outcome->cancel && outcome->cancel->load() && (!outcome->ok || page->runPending()))
        return;
    const QString name = QFileInfo(page->src()).fileName();
    OcrProjectDb *db = store();
    if (outcome->normalised) {
        OcrImgItemRecord record = page->record();
        record.isRunning = false;
        record.isSuc = outcome->ok;
        record.errStr = outcome->errStr; // on a recognised page, a warning or nothing
        record.htmlResult = outcome->html;
        record.ocrres = OcrImgItem::serializeResults(outcome->results);
        record.viewSrc = outcome->viewSrc;
        record.recWidth = outcome->recognisedSize.width();
        record.recHeight = outcome->recognisedSize.height();
        // The page turned upright by an earlier run gives way to this run's.
        if (!page->turnedSrc().isEmpty() && page->turnedSrc() != outcome->viewSrc)
            removeRenderedPage(page->turnedSrc(), QString());
        if (db)
            checkStored(db->saveRunResult(record), tr("The recognised text of %1").arg(name));
    } else {
        // Nothing new was recognised: the stored text, results and fields stay as they are,
        // including corrections made while the run waited.
        const bool keepsText = page->isSuc();
        if (db)
            checkStored(db->saveItemState(page->src(), false, keepsText,
                                          keepsText ? page->errStr() : outcome->errStr),
                        tr("The state of %1").arg(name));
        if (keepsText)
            report(tr("%1 could not be converted again, so its current text is kept.\n\n"
                      "Details: %2").arg(name, outcome->errStr));
    }
    page->applyRunOutcome(*outcome);
}

int OcrImgModel::poolSizeFor(int processors, qint64 memoryBytes)
{
    const int byCpu = int(processors * 0.7);
    const int byMem = int(double(memoryBytes >> 20) * 0.6 / 300);
    const int n = byMem >= 1 ? std::min(byCpu, byMem) : byCpu;
    return std::max(1, n);
}

QModelIndex OcrImgModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_items.size() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex OcrImgModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int OcrImgModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

int OcrImgModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant OcrImgModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const OcrImgItem *item = m_items.at(index.row());
    switch (role) {
    case SidRole: return index.row();
    case SrcRole: return item->src();
    case IsRunningRole: return item->isRunning();
    case IsSucRole: return item->isSuc();
    default: return QVariant();
    }
}

QHash<int, QByteArray> OcrImgModel::roleNames() const
{
    return {{SidRole, "sid"}, {SrcRole, "src"}, {IsRunningRole, "isRunning"}, {IsSucRole, "isSuc"}};
}

void OcrImgModel::setTotal(int v)
{
    if (m_total == v)
        return;
    m_total = v;
    emit totalChanged();
}

void OcrImgModel::setTotalFinished(int v)
{
    if (m_totalFinished == v)
        return;
    m_totalFinished = v;
    emit totalFinishedChanged();
}

void OcrImgModel::setTotalErr(int v)
{
    if (m_totalErr == v)
        return;
    m_totalErr = v;
    emit totalErrChanged();
}

void OcrImgModel::setPageDewarp(bool v)
{
    if (m_pageDewarp == v)
        return;
    m_pageDewarp = v;
    emit pageDewarpChanged();
}

void OcrImgModel::setDetectTables(bool v)
{
    if (m_detectTables == v)
        return;
    m_detectTables = v;
    emit detectTablesChanged();
}

void OcrImgModel::setRotateUpright(bool v)
{
    if (m_rotateUpright == v)
        return;
    m_rotateUpright = v;
    emit rotateUprightChanged();
}

void OcrImgModel::setFieldCspan(int v)
{
    if (m_fieldCspan == v)
        return;
    m_fieldCspan = v;
    emit fieldCspanChanged();
}

void OcrImgModel::setFieldWidth(int v)
{
    if (m_fieldWidth == v)
        return;
    m_fieldWidth = v;
    emit fieldWidthChanged();
}

void OcrImgModel::setMainlang(const QString &v)
{
    if (m_mainlang == v)
        return;
    m_mainlang = v;
    emit mainlangChanged();
}

void OcrImgModel::setOtherlangs(const QVariantList &v)
{
    if (m_otherlangs == v)
        return;
    m_otherlangs = v;
    emit otherlangsChanged();
}

ExportPages OcrImgModel::exportPages() const
{
    ExportPages out;
    out.reserve(m_items.size());
    for (const OcrImgItem *item : m_items)
        out.push_back(item->exportPage());
    return out;
}

OcrImgItem *OcrImgModel::item(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

void OcrImgModel::startItem(OcrImgItem *item)
{
    if (!item || item->runPending())
        return;
    item->setRunPending(true);
    m_pool->start(new OcrItemRun(item, m_rotateUpright));
}

int OcrImgModel::pendingRuns() const
{
    int n = 0;
    for (const OcrImgItem *item : m_items)
        n += item->runPending() ? 1 : 0;
    return n;
}

bool OcrImgModel::waitForRuns(int msecs)
{
    QElapsedTimer t;
    t.start();
    while (pendingRuns() > 0) {
        if (msecs >= 0 && t.elapsed() > msecs)
            return false;
        m_pool->waitForDone(20);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void OcrImgModel::updateTotal()
{
    int finished = 0, errors = 0, waiting = 0;
    for (const OcrImgItem *item : m_items) {
        if (item->isWaiting()) {
            ++waiting;
        } else if (!item->isRunning()) {
            ++finished;
            if (!item->isSuc())
                ++errors;
        }
    }
    setTotal(m_items.size());
    setTotalFinished(finished);
    setTotalErr(errors);
    if (m_totalWaiting != waiting) {
        m_totalWaiting = waiting;
        emit totalWaitingChanged();
    }
    // No page is being recognised (those stopped wait for Start).
    if (finished + waiting == m_items.size())
        emit allFinished();
}

namespace {

// What makes a page the same page again: its picture, or for a page rendered from a PDF, the
// PDF and the page number (each intake renders into a folder of its own).
// Deletes a page image rendered from a PDF into a project's pages folder (never a file of the
// person's own), and its intake folder once empty.
void removeRenderedPage(const QString &src, const QString &orgSrc)
{
    if (src == orgSrc)
        return;
    const QString local = QUrl(src).toLocalFile();
    const QString dir = QFileInfo(local).absolutePath();
    // In a pages folder or in an intake folder inside one (upright copies lie in the pages
    // folder itself, which stays).
    if (local.startsWith(projectsRootDir().absolutePath() + QLatin1Char('/'))
        && (dir + QLatin1Char('/')).contains(QStringLiteral(".lxi2tpro.pages/"))) {
        QFile::remove(local);
        if (!dir.endsWith(QStringLiteral(".lxi2tpro.pages")))
            QDir().rmdir(dir);
    }
}

QString pageKey(const QString &src, const QString &orgSrc)
{
    return OcrProjectDb::pageIdentity(src, orgSrc);
}

} // namespace

void OcrImgModel::addItems(const QList<ImgUrlInputItem> &inputs)
{
    const int first = m_items.size();
    QSet<QString> existing;
    for (const OcrImgItem *item : m_items)
        existing.insert(pageKey(item->src(), item->orgSrc()));

    QList<OcrImgItem *> added;
    for (const ImgUrlInputItem &in : inputs) {
        if (existing.contains(pageKey(in.src, in.orgSrc))) {
            // A PDF page already in the list: the fresh rendering is not needed.
            if (!in.hasErr)
                removeRenderedPage(in.src, in.orgSrc);
            continue;
        }
        auto *item = new OcrImgItem(this);
        item->setSrc(in.src);
        item->setOrgSrc(in.orgSrc);
        item->setPageDewarp(in.pageDewarp);
        item->setDetectTables(in.detectTables);
        item->setMainlang(m_mainlang);
        item->setOtherlangs(m_otherlangs);
        if (in.hasErr) {
            item->setIsRunning(false);
            item->setIsSuc(false);
            item->setErrStr(in.errStr);
        }
        connect(item, &OcrImgItem::statusUpdated, this, &OcrImgModel::itemUpdated);
        added << item;
    }
    // A removed page added again is in the list once more: bringing the removed one back too
    // would show it twice, so it can no longer be undone (and its files go).
    QSet<QString> addedKeys;
    for (const OcrImgItem *item : qAsConst(added))
        addedKeys.insert(pageKey(item->src(), item->orgSrc()));
    forgetRemoved([&](const OcrImgItemRecord &r) { return addedKeys.contains(pageKey(r.src, r.orgSrc)); });

    if (OcrProjectDb *db = store()) {
        for (OcrImgItem *item : added)
            if (!checkStored(db->saveItemRecord(item->record()),
                             tr("The page %1").arg(QFileInfo(item->src()).fileName())))
                break;
        checkStored(db->saveModelInfo(settings()), tr("The batch settings"));
        if (!added.isEmpty())
            db->saveManifest(); // the project list shows the pages before the project is closed
    }

    if (!added.isEmpty()) {
        beginInsertRows(QModelIndex(), first, first + added.size() - 1);
        m_items << added;
        endInsertRows();
    }
    for (OcrImgItem *item : added)
        if (item->isRunning())
            startItem(item);
    updateTotal();
    if (!added.isEmpty())
        emit dataChanged(index(first, 0), index(m_items.size() - 1, 0));
}

void OcrImgModel::itemUpdated(OcrImgItem *item)
{
    updateTotal();
    const int row = m_items.indexOf(item);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0));
}

bool OcrImgModel::remove(int i)
{
    if (i < 0 || i >= m_items.size())
        return false;
    OcrImgItem *item = m_items.at(i);
    OcrProjectDb *db = store();
    if (!db)
        return false;
    RemovedPage removed;
    removed.row = i;
    removed.waiting = item->isWaiting();
    removed.stored.rowid = db->findItem(item->src());
    removed.stored.record = item->record();
    removed.stored.fields = item->fields();
    if (!checkStored(db->removeItem(item->src()),
                     tr("The removal of %1").arg(QFileInfo(item->src()).fileName())))
        return false;
    db->saveManifest();
    // A queued run never starts its work; an executing one stops at its next step. Either way
    // its outcome is dropped (runFinished finds the page gone).
    item->runCancel()->store(true);
    m_removed.append(removed);
    emit removedCountChanged();
    beginRemoveRows(QModelIndex(), i, i);
    m_items.removeAt(i);
    item->deleteLater();
    endRemoveRows();
    updateTotal();
    if (i < m_items.size())
        emit dataChanged(index(i, 0), index(m_items.size() - 1, 0));
    return true;
}

void OcrImgModel::refreshFields(bool refreshAll)
{
    for (int row = 0; row < m_items.size(); ++row) {
        OcrImgItem *item = m_items.at(row);
        // A page being recognised gets new results soon; its fields are built after that.
        if (item->runPending())
            continue;
        if (item->fields().isEmpty() || refreshAll) {
            item->refreshFields(m_fieldCspan);
            saveItemFields(item);
            emit dataChanged(index(row, 0), index(row, 0));
        }
    }
}

int OcrImgModel::getFieldsCount(int iitem) const
{
    const OcrImgItem *it = item(iitem);
    return it ? it->fields().size() : 0;
}

QVariant OcrImgModel::getField(int iitem, int ifield) const
{
    const OcrImgItem *it = item(iitem);
    if (!it || ifield < 0 || ifield >= it->fields().size())
        return QVariant::fromValue(OcrImgItemField());
    return QVariant::fromValue(it->fields().at(ifield));
}

void OcrImgModel::invokeDataChanged(int rowstart, int rowend)
{
    emit dataChanged(index(rowstart, 0), index(rowend, 0));
}

void OcrImgModel::saveLangSettings()
{
    // Written aside and renamed into place: never half-written, and never into a named pipe
    // that someone left in its place (which would wait for a reader for ever).
    QSaveFile f(langSettingPath());
    if (!f.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&f);
    out << m_mainlang;
    out << qint32(m_otherlangs.size());
    for (const QVariant &v : m_otherlangs)
        out << v.toString();
    f.commit();
}

void OcrImgModel::readLangSettings()
{
    QFile f;
    if (!platform::openRegularForReading(f, langSettingPath(), nullptr))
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

void OcrImgModel::clearItems()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    for (OcrImgItem *item : m_items) {
        item->runCancel()->store(true);
        item->deleteLater();
    }
    m_items.clear();
    endRemoveRows();
}

QString OcrImgModel::projectFileName() const
{
    return m_projectFile;
}

OcrImgItem *OcrImgModel::itemFromStored(const OcrImgItemRecord &r, const QList<OcrImgItemField> &fields)
{
    auto *item = new OcrImgItem(this);
    item->setSrc(r.src);
    item->setOrgSrc(r.orgSrc);
    item->setIsRunning(r.isRunning);
    item->setIsSuc(r.isSuc);
    item->setErrStr(r.errStr);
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
                  "loaded.\n\nDetails: %2", nullptr, loaded.size())
            .arg(unreadable.join(QStringLiteral(", ")), m_store->lastError());
    return QString();
}

// Stopping, resuming and bringing back removed pages.

int OcrImgModel::stopRuns()
{
    // Runs not yet started leave the queue (the pool deletes them); executing ones see their
    // token cancelled. Pages queued again later get tokens of their own.
    m_pool->clear();
    int stopped = 0;
    for (OcrImgItem *item : qAsConst(m_items)) {
        if (!item->runPending())
            continue;
        item->cancelRun();
        // A page recognised (or failed) before keeps that state; the stored one is unchanged.
        const bool converted = item->isSuc() || !item->errStr().isEmpty();
        item->setIsWaiting(!converted);
        item->setIsRunning(false);
        ++stopped;
        const int row = m_items.indexOf(item);
        emit dataChanged(index(row, 0), index(row, 0));
    }
    updateTotal();
    return stopped;
}

int OcrImgModel::resumeRuns()
{
    int resumed = 0;
    for (OcrImgItem *item : qAsConst(m_items)) {
        if (!item->isWaiting() || item->runPending())
            continue;
        item->setIsWaiting(false);
        item->setIsRunning(true);
        startItem(item);
        ++resumed;
        const int row = m_items.indexOf(item);
        emit dataChanged(index(row, 0), index(row, 0));
    }
    updateTotal();
    return resumed;
}

int OcrImgModel::undoRemove()
{
    if (m_removed.isEmpty())
        return -1;
    OcrProjectDb *db = store();
    if (!db)
        return -1;
    const RemovedPage removed = m_removed.last();
    const OcrImgItemRecord &r = removed.stored.record;
    if (!checkStored(db->restorePage(removed.stored),
                     tr("The page %1 brought back").arg(QFileInfo(r.src).fileName())))
        return -1;
    db->saveManifest();
    m_removed.removeLast();
    emit removedCountChanged();

    OcrImgItem *item = itemFromStored(r, removed.stored.fields);
    item->setIsRunning(r.isRunning && !removed.waiting);
    item->setIsWaiting(removed.waiting);

    const int row = std::min(removed.row, int(m_items.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_items.insert(row, item);
    endInsertRows();
    // A page removed while it was being recognised is recognised again.
    if (item->isRunning())
        startItem(item);
    updateTotal();
    emit dataChanged(index(row, 0), index(m_items.size() - 1, 0));
    return row;
}

void OcrImgModel::forgetRemoved(const std::function<bool(const OcrImgItemRecord &)> &which)
{
    const int before = m_removed.size();
    for (int i = m_removed.size() - 1; i >= 0; --i) {
        const OcrImgItemRecord &r = m_removed.at(i).stored.record;
        if (which && !which(r))
            continue;
        removeRenderedPage(r.src, r.orgSrc);
        if (!r.viewSrc.isEmpty())
            removeRenderedPage(r.viewSrc, QString());
        m_removed.removeAt(i);
    }
    if (m_removed.size() != before)
        emit removedCountChanged();
}
