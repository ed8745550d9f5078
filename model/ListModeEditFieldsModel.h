#pragma once

#include "OcrImgItem.h"

#include <QAbstractItemModel>
#include <QPointer>

// The fields of one page for the list-mode editing dialog. Every change is made in the page's
// field list and written to the project store at once. GUI thread only.
class ListModeEditFieldsModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(OcrImgItem *item READ item WRITE setItem NOTIFY itemChanged)

public:
    enum Roles {
        SidRole = Qt::UserRole + 1,
        FtextRole,
        ConfRole,
    };

    explicit ListModeEditFieldsModel(QObject *parent = nullptr);

    OcrImgItem *item() const { return m_item; }
    void setItem(OcrImgItem *item);

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces a field's text; a corrected field counts as certain (conf 100).
    Q_INVOKABLE void saveField(int index, const QString &text);
    Q_INVOKABLE void addField(const QString &text);
    Q_INVOKABLE void removeField(int index);

signals:
    void itemChanged();

private:
    QPointer<OcrImgItem> m_item;
};
