#include "OcrImgModel.h"

#include "OcrItemRun.h"
#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThreadPool>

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
}

OcrImgModel::~OcrImgModel()
{
    // Runs not yet started are dropped; the ones executing end before the pages go (they
    // still hold them), and find the project store closed if the application is quitting.
    m_pool->clear();
    m_pool->waitForDone();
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
    int finished = 0, errors = 0;
    for (const OcrImgItem *item : m_items) {
        if (!item->isRunning()) {
            ++finished;
            if (!item->isSuc())
                ++errors;
        }
    }
    setTotal(m_items.size());
    setTotalFinished(finished);
    setTotalErr(errors);
    if (finished == m_items.size())
        emit allFinished();
}

void OcrImgModel::addItems(const QList<ImgUrlInputItem> &inputs)
{
    const int first = m_items.size();
    QSet<QString> existing;
    for (const OcrImgItem *item : m_items)
        existing.insert(item->src());

    QList<OcrImgItem *> added;
    for (const ImgUrlInputItem &in : inputs) {
        if (existing.contains(in.src))
            continue;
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

    OcrProjectDb *db = OcrProjectDb::current(true);
    for (OcrImgItem *item : added)
        db->saveItemInfo(item);
    db->saveModelInfo(this);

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
    if (item->runPending())
        return false;
    beginRemoveRows(QModelIndex(), i, i);
    m_items.removeAt(i);
    OcrProjectDb::current(true)->removeItem(item->src());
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
    QFile f(langSettingPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QDataStream out(&f);
    out << m_mainlang;
    out << qint32(m_otherlangs.size());
    for (const QVariant &v : m_otherlangs)
        out << v.toString();
}

void OcrImgModel::readLangSettings()
{
    QFile f(langSettingPath());
    if (!f.open(QIODevice::ReadOnly))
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

void OcrImgModel::save2ProjectDb()
{
    OcrProjectDb::current(true)->saveModelInfo(this);
}

void OcrImgModel::appendLoadedItem(OcrImgItem *item)
{
    m_loading << item;
    connect(item, &OcrImgItem::statusUpdated, this, &OcrImgModel::itemUpdated);
}

QString OcrImgModel::loadProject(const QString &fn)
{
    if (pendingRuns() > 0)
        return tr("Recognition is still running. Please wait until every page has finished.");
    OcrProjectDb *db = OcrProjectDb::current(false);
    if (!db->open(fn))
        return db->lastError();
    if (!m_items.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        for (OcrImgItem *item : m_items)
            item->deleteLater();
        m_items.clear();
        endRemoveRows();
    }
    // Pages read before a failure stay: they are announced and counted like the others, so
    // views and counters always agree with the list.
    m_loading.clear();
    const bool ok = db->readData(this);
    if (!m_loading.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, m_loading.size() - 1);
        m_items = m_loading;
        m_loading.clear();
        endInsertRows();
        emit dataChanged(index(0, 0), index(m_items.size() - 1, 0));
    }
    updateTotal();
    return ok ? QString() : db->lastError();
}
