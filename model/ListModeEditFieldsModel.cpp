#include "ListModeEditFieldsModel.h"

#include "OcrImgModel.h"

namespace {

OcrImgModel *modelOf(OcrImgItem *item)
{
    return item ? qobject_cast<OcrImgModel *>(item->parent()) : nullptr;
}

} // namespace

ListModeEditFieldsModel::ListModeEditFieldsModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ListModeEditFieldsModel::setItem(OcrImgItem *item)
{
    if (m_item == item)
        return;
    m_item = item;
    emit itemChanged();
}

QModelIndex ListModeEditFieldsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ListModeEditFieldsModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int ListModeEditFieldsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_item ? 0 : m_item->fields().size();
}

int ListModeEditFieldsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ListModeEditFieldsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_item || index.row() < 0 || index.row() >= m_item->fields().size())
        return QVariant();
    const OcrImgItemField &f = m_item->fields().at(index.row());
    switch (role) {
    case SidRole:
        return index.row();
    case FtextRole:
        return f.text;
    case ConfRole:
        return f.conf;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ListModeEditFieldsModel::roleNames() const
{
    return {{SidRole, "sid"}, {FtextRole, "ftext"}, {ConfRole, "conf"}};
}

void ListModeEditFieldsModel::saveField(int i, const QString &text)
{
    if (!m_item || i < 0 || i >= m_item->fields().size())
        return;
    OcrImgItemField &f = m_item->fields()[i];
    f.text = text;
    f.conf = 100;
    if (OcrImgModel *model = modelOf(m_item))
        model->saveItemField(m_item, i, f);
    emit dataChanged(index(i, 0), index(i, 0));
}

void ListModeEditFieldsModel::addField(const QString &text)
{
    if (!m_item)
        return;
    const int pos = m_item->fields().size();
    beginInsertRows(QModelIndex(), pos, pos);
    OcrImgItemField f;
    f.text = text;
    f.conf = 100;
    m_item->fields() << f;
    endInsertRows();
    if (OcrImgModel *model = modelOf(m_item))
        model->saveItemField(m_item, pos, f);
    emit dataChanged(index(pos, 0), index(pos, 0));
}

void ListModeEditFieldsModel::removeField(int i)
{
    if (!m_item || i < 0 || i >= m_item->fields().size())
        return;
    beginRemoveRows(QModelIndex(), i, i);
    m_item->fields().removeAt(i);
    endRemoveRows();
    if (OcrImgModel *model = modelOf(m_item))
        model->removeItemField(m_item, i);
    if (i < m_item->fields().size())
        emit dataChanged(index(i, 0), index(m_item->fields().size() - 1, 0));
}
