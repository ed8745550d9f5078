#pragma once

#include "db/OcrProjectDb.h"

#include <QAbstractItemModel>

// The stored projects, newest first, for the recent-projects dialog. Read once when made.
class RecentProjectsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The low role numbers themselves.
    enum Roles { CreatedRole = 1, ModifiedRole, DetailRole, FnRole, SidRole };

    explicit RecentProjectsModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Deletes a stored project (its file, "-wal", "-shm", ".manifest" and rendered pages) and
    // its row. Returns an empty text, or what went wrong: why the project was kept (another
    // process has it open, its file cannot be deleted), or which of its other files stayed
    // (the row goes then, as the project has).
    Q_INVOKABLE QString remove(int index);

private:
    QList<OcrProjectInfo> m_infos;
};
