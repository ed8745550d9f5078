#pragma once

#include "OcrImgItem.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QVariant>

class QThreadPool;

// One input of an intake: an image to recognise, or an input the intake could not use.
struct ImgUrlInputItem
{
    QString src;    // URL text of the image to recognise
    QString orgSrc; // URL text of the file the user chose (the PDF for a PDF page)
    bool pageDewarp = false;
    bool detectTables = false;
    bool hasErr = false; // do not recognise; errStr says why
    QString errStr;
};
Q_DECLARE_METATYPE(ImgUrlInputItem)
Q_DECLARE_METATYPE(QList<ImgUrlInputItem>)

// The pages of the current batch, the settings new pages inherit and the worker pool that
// recognises them. One instance, on the GUI thread; every operation runs there.
class OcrImgModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY totalChanged)
    Q_PROPERTY(int totalFinished READ totalFinished WRITE setTotalFinished NOTIFY totalFinishedChanged)
    Q_PROPERTY(int totalErr READ totalErr WRITE setTotalErr NOTIFY totalErrChanged)
    Q_PROPERTY(bool pageDewarp READ pageDewarp WRITE setPageDewarp NOTIFY pageDewarpChanged)
    Q_PROPERTY(bool detectTables READ detectTables WRITE setDetectTables NOTIFY detectTablesChanged)
    // Turn pages that lie sideways or upside down upright before recognising them.
    Q_PROPERTY(bool rotateUpright READ rotateUpright WRITE setRotateUpright NOTIFY rotateUprightChanged)
    // List mode: the gap factor that splits a line's words into fields.
    Q_PROPERTY(int fieldCspan READ fieldCspan WRITE setFieldCspan NOTIFY fieldCspanChanged)
    // List mode: the display width of one field, pixels.
    Q_PROPERTY(int fieldWidth READ fieldWidth WRITE setFieldWidth NOTIFY fieldWidthChanged)
    Q_PROPERTY(QString mainlang READ mainlang WRITE setMainlang NOTIFY mainlangChanged)
    Q_PROPERTY(QVariantList otherlangs READ otherlangs WRITE setOtherlangs NOTIFY otherlangsChanged)

public:
    enum Roles {
        SidRole = Qt::UserRole + 1,
        SrcRole,
        IsRunningRole,
        IsSucRole,
    };

    explicit OcrImgModel(QObject *parent = nullptr);
    ~OcrImgModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int total() const { return m_total; }
    int totalFinished() const { return m_totalFinished; }
    int totalErr() const { return m_totalErr; }
    bool pageDewarp() const { return m_pageDewarp; }
    bool detectTables() const { return m_detectTables; }
    bool rotateUpright() const { return m_rotateUpright; }
    int fieldCspan() const { return m_fieldCspan; }
    int fieldWidth() const { return m_fieldWidth; }
    QString mainlang() const { return m_mainlang; }
    QVariantList otherlangs() const { return m_otherlangs; }
    QDateTime createTime() const { return m_createTime; }

    void setTotal(int v);
    void setTotalFinished(int v);
    void setTotalErr(int v);
    void setPageDewarp(bool v);
    void setDetectTables(bool v);
    void setRotateUpright(bool v);
    void setFieldCspan(int v);
    void setFieldWidth(int v);
    void setMainlang(const QString &v);
    void setOtherlangs(const QVariantList &v);
    void setCreateTime(const QDateTime &v) { m_createTime = v; }

    Q_INVOKABLE OcrImgItem *item(int index) const;
    // The pages in display order (the model keeps owning them).
    QList<OcrImgItem *> items() const { return m_items; }
    // Removes a page; a page whose run is queued or executing is kept (returns false).
    Q_INVOKABLE bool remove(int i);
    Q_INVOKABLE void refreshFields(bool refreshAll);
    Q_INVOKABLE int getFieldsCount(int iitem) const;
    Q_INVOKABLE QVariant getField(int iitem, int ifield) const;
    Q_INVOKABLE void invokeDataChanged(int rowstart, int rowend);
    Q_INVOKABLE void saveLangSettings();
    Q_INVOKABLE void save2ProjectDb();
    // Loads a stored project in place of the current pages: empty text on success, else why.
    Q_INVOKABLE QString loadProject(const QString &fn);

    // Queues a recognition run of the page (ignored while one is queued or executing).
    void startItem(OcrImgItem *item);
    void updateTotal();
    void readLangSettings();
    // Number of runs queued or executing.
    int pendingRuns() const;
    // Waits up to msecs for every queued run to end (tests, command line, shut-down).
    bool waitForRuns(int msecs);
    QThreadPool *pool() const { return m_pool; }

    // For the project store while it reads a project: collects a page, announced and added to
    // the list once reading has ended.
    void appendLoadedItem(OcrImgItem *item);

    // The pool size for this machine: min(processors * 0.7, MiB of memory * 0.6 / 300), at
    // least one.
    static int poolSizeFor(int processors, qint64 memoryBytes);

public slots:
    void addItems(const QList<ImgUrlInputItem> &items);
    void itemUpdated(OcrImgItem *item);

signals:
    void totalChanged();
    void totalFinishedChanged();
    void totalErrChanged();
    void pageDewarpChanged();
    void detectTablesChanged();
    void rotateUprightChanged();
    void allFinished();
    void fieldCspanChanged();
    void fieldWidthChanged();
    void mainlangChanged();
    void otherlangsChanged();

private:
    QThreadPool *m_pool = nullptr;
    QList<OcrImgItem *> m_items;
    QList<OcrImgItem *> m_loading; // pages read by the project store, not yet announced
    int m_total = 0;
    int m_totalFinished = 0;
    int m_totalErr = 0;
    bool m_pageDewarp = false;
    bool m_detectTables = false;
    bool m_rotateUpright = true;
    int m_fieldCspan = 3;
    int m_fieldWidth = 100;
    QString m_mainlang;
    QVariantList m_otherlangs;
    QDateTime m_createTime;
};
