#pragma once

#include "AbsExportHandler.h"
#include "libdocxwriter/DocxDocument.h"
#include "page_flow.h"

#include <QByteArray>
#include <QVector>

// A Word document: the text of a page's document in left-aligned paragraphs that reflow, one
// per paragraph the recognition found (a line break the page or the person made is kept, see
// page_flow.h), blocks of clearly larger letters as headings; tables are grids with their merged
// cells, columns in the page's proportions and paragraphs in their cells; every later page starts
// on a new page. Text carries the language of its page. The package, with document properties
// (title, this program as creator, language, counts of what was written) is written by close().
class DocxExportHandler : public AbsExportHandler
{
public:
    // Text width of the page for tables, twentieths of a point (A4 with 2.54 cm margins).
    static constexpr int kTextWidth = 9026;
    // Left plus right cell margin of the table style, and the width of a digit of the body
    // font (11 pt), twentieths of a point.
    static constexpr int kCellMargins = 216;
    static constexpr int kCharWidth = 120;
    // Words longer than this many characters may be broken rather than widen their column.
    static constexpr int kLongestUnbroken = 16;

    struct TableLayout
    {
        QVector<int> widths;               // of the columns, twentieths of a point
        int halfPoints = 0;                // letter size of the cells; 0: the body's
        int cellMargin = kCellMargins / 2; // left and right, each
    };
    // How `table` is laid out: columns in the recognised grid's shares of the text width when
    // they fit the table, else equal ones, every column at least as wide as the
    // longest word in one of its cells, with smaller letters and narrower cell margins where
    // that is needed for the table to fit the text width.
    static TableLayout tableLayout(const doc::Table &table);

protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

public:
    const DocxDocument &document() const { return m_doc; }

    // The run properties that give text the language `tag` (BCP 47; none when empty) and the
    // size `halfPoints` (the style's when 0); empty when there is nothing to give.
    static QByteArray runProperties(const QString &tag, int halfPoints = 0);

private:
    // `spaced`: set apart from the next paragraph by a little space.
    void appendParagraph(const exportutil::FlowParagraph &para, bool pageBreakBefore, bool spaced);
    // `cells`: the paragraphs of each cell of `table` (cellFlow).
    void appendTable(const doc::Table &table, const std::vector<exportutil::CellParagraphs> &cells,
                     bool pageBreakBefore);
    void countText(const QString &text);
    // A text run in the current page's language (of size `halfPoints`, 0 for the style's).
    QByteArray run(const QString &text, int halfPoints = 0) const;

    QString m_path;
    DocxDocument m_doc;
    DocxStatistics m_stats;
    QString m_lang;     // of the page being written (BCP 47)
    QString m_language; // of the first page, for the document properties
};
