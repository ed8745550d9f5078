#pragma once

#include "AbsExportHandler.h"
#include "libdocxwriter/DocxDocument.h"

#include <QByteArray>

namespace exportutil {
struct PageTable;
}

// A Word document: every text line of a page is one left-aligned paragraph, tables are grids
// with their merged cells, every later page starts on a new page. The package, with document
// properties counted from what was written, is written by close().
class DocxExportHandler : public AbsExportHandler
{
public:
    // Text width of the page for tables, twentieths of a point (A4 with 2.54 cm margins).
    static constexpr int kTextWidth = 9026;

    void init(const QString &path) override;
    void handle(const ExportPage &page, int index) override;
    void close() override;

    const DocxDocument &document() const { return m_doc; }

private:
    void appendParagraph(const QString &text, bool pageBreakBefore);
    void appendTable(const exportutil::PageTable &table, const QList<int> &pcts, bool pageBreakBefore);
    void countText(const QString &text);

    QString m_path;
    DocxDocument m_doc;
    DocxStatistics m_stats;
};
