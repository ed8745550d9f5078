#include "OcrImgModel.h"

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "ocr/tesseract_ocr.h"
#include "platform/sysinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

OcrImgModel::OcrImgModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_pool(new QThreadPool(this))
    , m_createTime(QDateTime::currentDateTime())
{
    qRegisterMetaType<ImgUrlInputItem>("ImgUrlInputItem");
    qRegisterMetaType<QList<ImgUrlInputItem>>("QList<ImgUrlInputItem>");
    qRegisterMetaType<OcrImgItemField>("OcrImgItemField");
    m_options.mainlang.clear();
    readLangSettings();
    if (m_options.mainlang.isEmpty())
        m_options.mainlang = QStringLiteral("eng");
    m_pool->setMaxThreadCount(
        poolSizeFor(platform::usableCores(), platform::physicalMemoryBytes()));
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
    s.options = m_options;
    s.fieldCspan = m_fieldCspan;
    s.fieldWidth = m_fieldWidth;
    s.createTime = m_createTime;
    return s;
}

void OcrImgModel::applySettings(const OcrModelSettings &s)
{
    setOptions(s.options);
    setFieldCspan(s.fieldCspan);
    setFieldWidth(s.fieldWidth);
    setCreateTime(s.createTime);
}

void OcrImgModel::setOptions(const doc::PageOptions &o)
{
    if (m_options == o)
        return;
    const doc::PageOptions old = m_options;
    m_options = o;
    if (old.flatten != o.flatten)
        emit pageDewarpChanged();
    if (old.tables != o.tables)
        emit detectTablesChanged();
    if (old.rotate != o.rotate)
        emit rotateUprightChanged();
    if (old.mainlang != o.mainlang)
        emit mainlangChanged();
    if (old.otherlangs != o.otherlangs)
        emit otherlangsChanged();
}

bool OcrImgModel::setOption(const QString &key, const QVariant &value)
{
    doc::PageOptions o = m_options;
    if (!o.setValue(key, value))
        return false;
    setOptions(o);
    return true;
}

QVariantList OcrImgModel::otherlangs() const
{
    QVariantList out;
    for (const QString &l : m_options.otherlangs)
        out << l;
    return out;
}

void OcrImgModel::report(const QString &message, platform::ErrorCode code)
{
    // The same failure again (every save of a batch on a full disk) is said once.
    if (m_errorCount > 0 && message == m_lastErrorMessage)
        return;
    ++m_errorCount;
    m_lastErrorMessage = message;
    emit errorOccurred(message, int(code));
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
    case SidRole:
        return index.row();
    case SrcRole:
        return item->src();
    case IsRunningRole:
        return item->isRunning();
    case IsSucRole:
        return item->isSuc();
    default:
        return QVariant();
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
    setOption(QStringLiteral("flatten"), v);
}

void OcrImgModel::setDetectTables(bool v)
{
    setOption(QStringLiteral("tables"), v);
}

void OcrImgModel::setRotateUpright(bool v)
{
    setOption(QStringLiteral("rotate"), v);
}

void OcrImgModel::setFieldCspan(int v)
{
    if (m_fieldCspan == v)
        return;
    m_fieldCspan = v;
    emit fieldCspanChanged();
    // Every page's fields are formed anew.
    for (OcrImgItem *item : qAsConst(m_items))
        emit item->fieldsChanged();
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
    setOption(QStringLiteral("mainlang"), v);
}

void OcrImgModel::setOtherlangs(const QVariantList &v)
{
    QStringList langs;
    for (const QVariant &l : v)
        langs << l.toString();
    setOption(QStringLiteral("otherlangs"), langs);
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
QString pageKey(const QString &src, const QString &orgSrc)
{
    return OcrProjectDb::pageIdentity(src, orgSrc);
}

} // namespace

void OcrImgModel::removeRenderedPage(const QString &src, const QString &orgSrc)
{
    if (src == orgSrc)
        return;
    const QString local = QUrl(src).toLocalFile();
    const QString dir = QFileInfo(local).absolutePath();
    // In a pages folder or in an intake folder inside one (upright copies lie in the pages
    // folder itself, which stays).
    if (local.startsWith(projectsRootDir().absolutePath() + QLatin1Char('/')) &&
        (dir + QLatin1Char('/')).contains(QStringLiteral(".lxi2tpro.pages/"))) {
        QFile::remove(local);
        if (!dir.endsWith(QStringLiteral(".lxi2tpro.pages")))
            QDir().rmdir(dir);
    }
}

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
        doc::PageRecord r;
        r.src = in.src;
        r.orgSrc = in.orgSrc;
        r.options = m_options;
        r.options.flatten = in.pageDewarp;
        r.options.tables = in.detectTables;
        if (in.hasErr) {
            r.state = doc::PageState::Failed;
            r.error = platform::Error::of(
                in.errCode == platform::ErrorCode::None ? platform::ErrorCode::Unknown : in.errCode,
                in.errStr);
        }
        item->setRecord(r);
        connect(item, &OcrImgItem::statusUpdated, this, &OcrImgModel::itemUpdated);
        added << item;
    }
    // A removed page added again is in the list once more: bringing the removed one back too
    // would show it twice, so it can no longer be undone (and its files go).
    QSet<QString> addedKeys;
    for (const OcrImgItem *item : qAsConst(added))
        addedKeys.insert(pageKey(item->src(), item->orgSrc()));
    forgetRemoved(
        [&](const doc::PageRecord &r) { return addedKeys.contains(pageKey(r.src, r.orgSrc)); });

    if (OcrProjectDb *db = store()) {
        // The settings first: the pages' list-mode fields are stored at their spacing.
        checkStored(db->saveSettings(settings()), tr("The batch settings"));
        for (OcrImgItem *item : added)
            if (!checkStored(db->savePage(storedOf(item)),
                             tr("The page %1").arg(QFileInfo(item->src()).fileName())))
                break;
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
    removed.stored = storedOf(item);
    removed.stored.rowid = db->findPage(item->src()).valueOr(0);
    if (!checkStored(db->removePage(item->src()),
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
        if (refreshAll && item->isSuc() && !item->runPending())
            savePage(item);
    }
    if (!m_items.isEmpty())
        emit dataChanged(index(0, 0), index(m_items.size() - 1, 0));
}

int OcrImgModel::getFieldsCount(int iitem) const
{
    const OcrImgItem *it = item(iitem);
    return it ? it->fieldCount() : 0;
}

QVariant OcrImgModel::getField(int iitem, int ifield) const
{
    const OcrImgItem *it = item(iitem);
    return it ? it->field(ifield) : QVariant::fromValue(OcrImgItemField());
}

void OcrImgModel::invokeDataChanged(int rowstart, int rowend)
{
    emit dataChanged(index(rowstart, 0), index(rowend, 0));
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

// Stopping, resuming and bringing back removed pages.

int OcrImgModel::undoRemove()
{
    if (m_removed.isEmpty())
        return -1;
    OcrProjectDb *db = store();
    if (!db)
        return -1;
    const RemovedPage removed = m_removed.last();
    const doc::PageRecord &r = removed.stored.record;
    if (!checkStored(db->restorePage(removed.stored),
                     tr("The page %1 brought back").arg(QFileInfo(r.src).fileName())))
        return -1;
    db->saveManifest();
    m_removed.removeLast();
    emit removedCountChanged();

    OcrImgItem *item = itemFromStored(removed.stored);
    if (removed.waiting)
        item->setState(doc::PageState::Stopped);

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

void OcrImgModel::forgetRemoved(const std::function<bool(const doc::PageRecord &)> &which)
{
    const int before = m_removed.size();
    for (int i = m_removed.size() - 1; i >= 0; --i) {
        const doc::PageRecord &r = m_removed.at(i).stored.record;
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
