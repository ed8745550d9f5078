#pragma once

#include "AbsExportHandler.h"
#include "libdocxwriter/DocxDocument.h"

#include <QDomNode>
#include <QList>
#include <QMap>

// A Word document: every page's HTML becomes paragraphs, runs and tables in one document,
// pages separated by page breaks; the package is written by close().
class DocxExportHandler : public AbsExportHandler
{
public:
    // Text width of the page for tables, twentieths of a point.
    static constexpr int kTextWidth = 8522;

    void init(const QString &path) override;
    void handle(const OcrImgItem *item, int index) override;
    void close() override;

    const DocxDocument &document() const { return m_doc; }

private:
    struct TdColspanInfo
    {
        int colspan = 1;
        QString width;
    };

    pugi::xml_node lastPara(bool newPara);
    void flush();
    void openContainer(const char *name);
    void closeContainer();
    void appendXml(pugi::xml_node parent, const QByteArray &xml);
    void insertMergeCells();
    void walk(QDomNode node);

    QString m_path;
    DocxDocument m_doc;
    pugi::xml_node m_para;
    pugi::xml_node m_container;
    pugi::xml_node m_topParent;

    // Per page.
    const OcrImgItem *m_item = nullptr;
    QString m_pending;
    int m_t = 0;
    int m_r = 0;
    int m_c = 0;
    int m_tableRows = 0;
    QList<int> m_pcts;
    QMap<int, QMap<int, TdColspanInfo>> m_merges;
};
