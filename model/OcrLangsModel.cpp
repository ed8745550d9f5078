/*
 * Keeps a flat list of language codes for item views, refilled from OcrLangDb by searchData(). The
 * constructor runs one search with an empty text, so the list is filled before a view attaches. A
 * failed search leaves no rows and puts its reason in m_problem, while a search that finds nothing
 * leaves both empty.
 */
#include "OcrLangsModel.h"

#include "db/OcrLangDb.h"

OcrLangsModel::OcrLangsModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    searchData(QString());
}

QModelIndex OcrLangsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_keys.size() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex OcrLangsModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int OcrLangsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_keys.size();
}

int OcrLangsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant OcrLangsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_keys.size())
        return QVariant();
    switch (role) {
    case RowRole:
        return index.row();
    case KeyRole:
        return m_keys.at(index.row());
    // Other roles, the display role included, give nothing, so a view has to ask for "row" or
    // "key".
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> OcrLangsModel::roleNames() const
{
    return {{RowRole, "row"}, {KeyRole, "key"}};
}

void OcrLangsModel::searchData(const QString &kw)
{
    // An empty list is skipped because its last row would be -1, which is no valid range for
    // beginRemoveRows().
    if (!m_keys.isEmpty()) {
        const int last = m_keys.size() - 1;
        beginRemoveRows(QModelIndex(), 0, last);
        m_keys.clear();
        endRemoveRows();
    }
    const platform::Result<QStringList> found = OcrLangDb().langs(kw);
    const QString problem = found ? QString() : QString::fromStdString(found.error().text);
    const QStringList keys = found.valueOr(QStringList());
    // Signalled only when the text differs, and while the list is still empty.
    if (problem != m_problem) {
        m_problem = problem;
        emit problemChanged();
    }
    if (!keys.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, keys.size() - 1);
        m_keys = keys;
        endInsertRows();
        emit dataChanged(index(0, 0), index(m_keys.size() - 1, 0));
    }
}

void OcrLangsModel::refreshData(int istart, int iend)
{
    if (m_keys.isEmpty())
        return;
    // Clamps the range to the rows there are: with 5 rows, (-1, 9) becomes 0..4 and (3, 1) becomes
    // 3..3.
    istart = qBound(0, istart, m_keys.size() - 1);
    iend = qBound(istart, iend, m_keys.size() - 1);
    emit dataChanged(index(istart, 0), index(iend, 0));
}
