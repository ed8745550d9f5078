/*
 * Shows the fields of one page as a flat, one-column list and turns edits from the views into
 * calls on the page item. An edit goes to the item first; refresh() then compares the item's
 * fields with the copy in m_fields and signals the difference. The item's fieldsChanged signal
 * leads to the same refresh(), so changes made elsewhere arrive too. While m_pending is set, the
 * last row is an empty field that exists just here.
 */
#include "ListModeEditFieldsModel.h"

#include "OcrImgModel.h"

ListModeEditFieldsModel::ListModeEditFieldsModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ListModeEditFieldsModel::setItem(OcrImgItem *item)
{
    if (m_item == item)
        return;
    disconnect(m_watch);
    beginResetModel();
    m_item = item;
    m_pending = false;
    m_fields = item ? item->fields() : QList<OcrImgItemField>();
    endResetModel();
    if (item)
        m_watch =
            connect(item, &OcrImgItem::fieldsChanged, this, &ListModeEditFieldsModel::refresh);
    emit itemChanged();
}

void ListModeEditFieldsModel::refresh()
{
    QList<OcrImgItemField> now = m_item ? m_item->fields() : QList<OcrImgItemField>();
    // The page does not know the pending field, so it is appended again; otherwise a change made
    // elsewhere would make the empty row vanish.
    if (m_pending)
        now << OcrImgItemField();
    if (now.size() != m_fields.size()) {
        beginResetModel();
        m_fields = now;
        endResetModel();
        return;
    }
    // With an unchanged row count just the rows that differ are signalled, so views keep their
    // current row, which a reset would lose.
    for (int i = 0; i < now.size(); ++i) {
        if (now.at(i) == m_fields.at(i))
            continue;
        m_fields[i] = now.at(i);
        emit dataChanged(index(i, 0), index(i, 0));
    }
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
    return parent.isValid() ? 0 : m_fields.size();
}

int ListModeEditFieldsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ListModeEditFieldsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_fields.size())
        return QVariant();
    const OcrImgItemField &f = m_fields.at(index.row());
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
    if (!m_item || i < 0 || i >= m_fields.size())
        return;
    if (m_pending && i == m_fields.size() - 1) {
        // The empty field gets its text: now it is part of the page (the page tells its new
        // fields while it adds it, with this one among them).
        m_pending = false;
        // m_pending must be off before this call: addField emits fieldsChanged, which runs
        // refresh() before it returns, and that would append a second empty row. With three page
        // fields and the pending one, a text that becomes one field keeps the list at four rows
        // and fills row 3.
        if (!m_item->addField(text))
            m_pending = true;
    } else {
        m_item->setFieldText(i, text);
    }
    refresh();
}

void ListModeEditFieldsModel::addField(const QString &text)
{
    if (!m_item)
        return;
    if (!text.trimmed().isEmpty()) {
        m_item->addField(text);
        refresh();
        return;
    }
    if (m_pending)
        return; // one empty field at a time
    const int pos = m_fields.size();
    beginInsertRows(QModelIndex(), pos, pos);
    m_pending = true;
    m_fields << OcrImgItemField();
    endInsertRows();
}

void ListModeEditFieldsModel::removeField(int i)
{
    if (!m_item || i < 0 || i >= m_fields.size())
        return;
    // The pending row is not in the document, so it is dropped without an edit of the page.
    if (m_pending && i == m_fields.size() - 1) {
        beginRemoveRows(QModelIndex(), i, i);
        m_pending = false;
        m_fields.removeLast();
        endRemoveRows();
        return;
    }
    m_item->removeField(i);
    refresh();
}
