#pragma once

#include <QAbstractItemModel>
#include <QStringList>

// The searchable list of recognition languages shown by the language dialogs: one row per
// language code, installed languages first.
class OcrLangsModel : public QAbstractItemModel
{
    Q_OBJECT
    // Why the last search shows nothing because the language catalogue cannot be used; empty
    // when the search could be made (whatever it found).
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
public:
    enum Roles {
        RowRole = Qt::UserRole + 1, // "row": the row number
        KeyRole = Qt::UserRole + 4, // "key": the language code
    };

    explicit OcrLangsModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the list with the languages matching `kw` (all for an empty text).
    Q_INVOKABLE void searchData(const QString &kw);
    // Tells the views that rows istart..iend changed (a language was just installed).
    Q_INVOKABLE void refreshData(int istart, int iend);

    QString problem() const { return m_problem; }

signals:
    void problemChanged();

private:
    QStringList m_keys;
    QString m_problem;
};
