/*
 * Serves the project list read from OcrProjectDb at construction as a flat, one-column model.
 * Later changes to the stored projects do not show here, except a removal made through remove(),
 * which deletes on disk first and then drops the row. The row number doubles as the "sid" value,
 * so it shifts when an earlier row goes.
 */
#include "RecentProjectsModel.h"

#include "app/pathutil.h"

#include <QFileInfo>

RecentProjectsModel::RecentProjectsModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_infos(OcrProjectDb::projectInfos())
{
}

QModelIndex RecentProjectsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_infos.size() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex RecentProjectsModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int RecentProjectsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_infos.size();
}

int RecentProjectsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant RecentProjectsModel::data(const QModelIndex &index, int role) const
{
    // An index of another model is refused too, since its row number would pick an unrelated
    // project here.
    if (!index.isValid() || index.model() != this || index.row() < 0 ||
        index.row() >= m_infos.size())
        return QVariant();
    const OcrProjectInfo &info = m_infos.at(index.row());
    switch (role) {
    case CreatedRole:
        return info.created;
    case ModifiedRole:
        return info.modified;
    case DetailRole:
        return info.detail;
    case FnRole:
        return info.fn;
    case SidRole:
        return index.row();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RecentProjectsModel::roleNames() const
{
    return {{CreatedRole, "created"},
            {ModifiedRole, "modified"},
            {DetailRole, "detail"},
            {FnRole, "fn"},
            {SidRole, "sid"}};
}

QString RecentProjectsModel::remove(int i)
{
    // A row outside the list changes nothing and gives the same empty text as a successful
    // removal.
    if (i < 0 || i >= m_infos.size())
        return QString();
    const OcrProjectInfo info = m_infos.at(i);
    // A project whose database went is no longer listed, even when some of its other files
    // stayed (said in the text returned).
    const platform::Result<void> removed = OcrProjectDb::removeProject(info.fn);
    const QString why = removed ? QString() : QString::fromStdString(removed.error().text);
    // The row stays only if the removal failed and the project file is still there.
    if (!removed && QFileInfo::exists(projectsRootDir().absoluteFilePath(info.fn)))
        return why;
    beginRemoveRows(QModelIndex(), i, i);
    m_infos.removeAt(i);
    endRemoveRows();
    // The rows below moved up, so their "sid" changed: removing row 1 of 5 refreshes rows 1..3.
    // After removing the last row there is nothing to refresh.
    if (i < m_infos.size())
        emit dataChanged(index(i, 0), index(m_infos.size() - 1, 0));
    return why;
}
