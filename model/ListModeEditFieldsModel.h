#pragma once

#include "OcrImgItem.h"

#include <QAbstractItemModel>
#include <QPointer>

// The fields of one page for the list-mode editing dialog. The fields are a view of the page's
// document: every change is an edit of the document (OcrImgItem::setFieldText and its
// siblings), stored at once and seen by files mode and the page list at once. GUI thread only.
//
// A field added empty is held here until it gets a text (an empty field holds no word of the
// document); closing the dialog without filling it in adds nothing.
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

    // Replaces a field's text; a corrected field counts as certain (conf 100). An empty text
    // removes the field's words.
    Q_INVOKABLE void saveField(int index, const QString &text);
    Q_INVOKABLE void addField(const QString &text);
    Q_INVOKABLE void removeField(int index);

signals:
    void itemChanged();

private:
    // Reads the page's fields again and tells the views what changed.
    void refresh();

    QPointer<OcrImgItem> m_item;
    QList<OcrImgItemField> m_fields; // the page's, as the views have them
    bool m_pending = false;          // an empty field added at the end, not in the document
    QMetaObject::Connection m_watch;
};
