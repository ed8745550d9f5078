#pragma once

#include "AbsExportHandler.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <tuple>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A spreadsheet. The first sheet has one row per page and one cell per list-mode field; every
// table found on a page is also written as a grid on a sheet of its own, "Page n table m"
// (n the page's row on the first sheet), with its merged cells and grid lines, text at the top
// of its cell. Numbers (thousands separators, decimals, percentages) are stored as numbers
// shown as written, columns are as wide as their text up to a limit, and longer or multi-line
// text wraps. The workbook is titled with `title` and names this program as its author.
class XlsxExportHandler : public AbsExportHandler
{
public:
    // Excel's limit of characters in one cell; longer fields are cut to fit.
    static constexpr int kMaxCellChars = 32767;
    // Widest column, in characters; longer text wraps.
    static constexpr int kMaxColumnChars = 60;

    XlsxExportHandler() = default;
    ~XlsxExportHandler() override;

protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    // Writes the file; a failure (folder gone, disk full) is reported, not lost.
    void doClose() override;

public:
    // Whether a cell text is a number as pages write them: an optional minus, or parentheses
    // around a negative amount; whole digits without a leading zero, optionally in groups of
    // three separated by commas ("1,234"); optional decimals after a point; an optional
    // percent sign; at most 15 digits. Such cells are stored as numbers (`value`; "45%" is
    // 0.45) with the cell format that shows them as written (`numFormat`, empty for a plain
    // integer). Everything else (leading zeros as in "007", dates, codes) stays text.
    static bool parseNumber(const QString &text, double *value = nullptr,
                            QByteArray *numFormat = nullptr);

private:
    // Column widths of one sheet, in characters.
    using Widths = std::map<int, int>;

    void writeCell(lxw_worksheet *sheet, Widths &widths, int row, int col, const QString &text,
                   bool border);
    void applyWidths(lxw_worksheet *sheet, const Widths &widths);
    // A cell format (owned by the workbook, made once): wrapped text, a number format, thin
    // borders and top alignment (table sheets). Null for the default format.
    lxw_format *format(bool wrap, const QByteArray &numFormat, bool border);

    QString m_path;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_worksheet = nullptr;
    Widths m_widths;
    std::map<std::tuple<bool, QByteArray, bool>, lxw_format *> m_formats;
};
