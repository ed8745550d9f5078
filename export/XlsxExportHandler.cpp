#include "XlsxExportHandler.h"

#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "document/page_text.h"
#include "xml_text.h"

#include <QFile>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>

namespace {

// The library does not check its writes into its own temporary files, so a full disk can
// leave a package whose parts are cut off although closing reported success. Every part is
// read back and must be complete, well-formed XML.
bool packageComplete(const QString &path)
{
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return false;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    int parts = 0;
    while (ok) {
        char name[512];
        unz_file_info info{};
        ok = unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
                 UNZ_OK &&
             unzOpenCurrentFile(zip) == UNZ_OK;
        if (!ok)
            break;
        QByteArray data(int(info.uncompressed_size), Qt::Uninitialized);
        const int got =
            data.isEmpty() ? 0 : unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
        ok = unzCloseCurrentFile(zip) == UNZ_OK && got == data.size();
        const QByteArray n(name);
        if (ok && (n.endsWith(".xml") || n.endsWith(".rels"))) {
            pugi::xml_document doc;
            ok = doc.load_buffer(data.constData(), size_t(data.size()));
        }
        ++parts;
        if (!ok)
            break;
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    return ok && parts > 0;
}

} // namespace

XlsxExportHandler::~XlsxExportHandler()
{
    // Not closed (an earlier page failed): the workbook is released; the job deletes the
    // unfinished file.
    if (m_workbook)
        workbook_close(m_workbook);
}

void XlsxExportHandler::doInit(const QString &path)
{
    m_path = path;
    m_workbook = workbook_new(path.toUtf8().constData());
    if (!m_workbook) {
        fail(QStringLiteral("workbook_new failed."));
        return;
    }
    // Named after the export, made by this program, dated now (created 0).
    const QByteArray docTitle = title.toUtf8();
    lxw_doc_properties props{};
    props.title = const_cast<char *>(docTitle.constData());
    props.author = const_cast<char *>(prodinfo::PROD_WRITER);
    if (workbook_set_properties(m_workbook, &props) != LXW_NO_ERROR) {
        fail(QStringLiteral("workbook_set_properties failed."));
        return;
    }
    m_worksheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_worksheet)
        fail(QStringLiteral("workbook_add_worksheet failed."));
}

bool XlsxExportHandler::parseNumber(const QString &text, double *value, QByteArray *numFormat)
{
    // An optional minus or accounting parentheses, whole digits without a leading zero (in
    // groups of three after thousands separators), decimals, a percent sign.
    static const QRegularExpression number(QStringLiteral(
        "^(\\()?(-)?((?:[1-9][0-9]{0,2}(?:,[0-9]{3})+)|0|[1-9][0-9]*)(?:\\.([0-9]+))?(%)?(\\))?$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    const bool parens = !m.captured(1).isEmpty();
    if (parens != !m.captured(6).isEmpty() || (parens && !m.captured(2).isEmpty()))
        return false; // unbalanced, or both kinds of minus
    QString whole = m.captured(3);
    const bool grouped = whole.contains(QLatin1Char(','));
    whole.remove(QLatin1Char(','));
    const QString decimals = m.captured(4);
    // Beyond 15 digits a spreadsheet's numbers are not exact: such codes stay text.
    if (whole.size() + decimals.size() > 15)
        return false;
    const bool percent = !m.captured(5).isEmpty();
    double v = (decimals.isEmpty() ? whole : whole + QLatin1Char('.') + decimals).toDouble();
    if (percent)
        v /= 100;
    if (parens || !m.captured(2).isEmpty())
        v = -v;
    if (value)
        *value = v;
    if (numFormat) {
        // Shown as written: separators, the decimals the page has, the percent sign, negative
        // amounts in parentheses.
        QByteArray f = grouped ? "#,##0" : "0";
        if (!decimals.isEmpty())
            f += '.' + QByteArray(decimals.size(), '0');
        if (percent)
            f += '%';
        if (parens)
            f += ";(" + f + ')';
        *numFormat = f == "0" ? QByteArray() : f;
    }
    return true;
}

void XlsxExportHandler::writeCell(lxw_worksheet *sheet, Widths &widths, int row, int col,
                                  const QString &value, bool border)
{
    // Valid UTF-8 of characters XML allows, within the cell limit.
    const QString text = exportutil::cutToCodePoints(exportutil::xmlSafe(value), kMaxCellChars);
    int longest = 0;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n')))
        longest = std::max(longest, line.size());
    int &w = widths[col];
    w = std::max(w, std::min(longest, kMaxColumnChars));
    lxw_error rc;
    double number = 0;
    QByteArray numFormat;
    if (parseNumber(text, &number, &numFormat)) {
        rc = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), number,
                                    format(false, numFormat, border));
    } else {
        const bool wrap = longest > kMaxColumnChars || text.contains(QLatin1Char('\n'));
        rc = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col),
                                    text.toUtf8().constData(), format(wrap, QByteArray(), border));
    }
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Write cell failed. %1").arg(QString::fromUtf8(lxw_strerror(rc))));
}

lxw_format *XlsxExportHandler::format(bool wrap, const QByteArray &numFormat, bool border)
{
    if (!wrap && numFormat.isEmpty() && !border)
        return nullptr;
    lxw_format *&f = m_formats[std::make_tuple(wrap, numFormat, border)];
    if (!f && (f = workbook_add_format(m_workbook))) {
        if (wrap)
            format_set_text_wrap(f);
        // Text that wraps, and every cell of a table (merged ones are taller than their text),
        // starts at the top of its cell, as on the page.
        if (wrap || border)
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (!numFormat.isEmpty())
            format_set_num_format(f, numFormat.constData());
        if (border)
            format_set_border(f, LXW_BORDER_THIN);
    }
    return f;
}

void XlsxExportHandler::applyWidths(lxw_worksheet *sheet, const Widths &widths)
{
    for (const auto &[col, chars] : widths) {
        // Width in characters of the default font, with room for the cell margins.
        const double width = std::max(8, chars) + 2;
        worksheet_set_column(sheet, lxw_col_t(col), lxw_col_t(col), width,
                             chars >= kMaxColumnChars ? format(true, QByteArray(), false)
                                                      : nullptr);
    }
}

void XlsxExportHandler::doHandle(const ExportPage &page, int index)
{
    if (!m_worksheet)
        return;
    const QList<OcrImgItemField> fields = page.fields();
    for (int i = 0; i < fields.size() && !failed(); ++i)
        writeCell(m_worksheet, m_widths, index, i, fields.at(i).text, false);

    int t = 0;
    for (const doc::Region &b : page.document->regions) {
        if (!b.isTable() || failed())
            continue;
        ++t;
        const QString name = QStringLiteral("Page %1 table %2").arg(index + 1).arg(t);
        lxw_worksheet *sheet = workbook_add_worksheet(m_workbook, name.toUtf8().constData());
        if (!sheet) {
            fail(QStringLiteral("workbook_add_worksheet failed."));
            return;
        }
        Widths widths;
        // The grid's lines: positions no cell covers get an empty bordered cell.
        for (int r = 0; r < b.table.rows; ++r)
            for (int c = 0; c < b.table.cols; ++c)
                if (!b.table.covering(r, c))
                    worksheet_write_blank(sheet, lxw_row_t(r), lxw_col_t(c),
                                          format(false, QByteArray(), true));
        for (const doc::Cell &cell : b.table.cells) {
            const QString text = doc::blockLines(cell.content).join(QLatin1Char('\n'));
            if (cell.rowspan > 1 || cell.colspan > 1) {
                const lxw_error rc = worksheet_merge_range(
                    sheet, lxw_row_t(cell.row), lxw_col_t(cell.col),
                    lxw_row_t(cell.row + cell.rowspan - 1), lxw_col_t(cell.col + cell.colspan - 1),
                    "", format(true, QByteArray(), true));
                if (rc != LXW_NO_ERROR) {
                    fail(QStringLiteral("Merge cells failed. %1")
                             .arg(QString::fromUtf8(lxw_strerror(rc))));
                    return;
                }
                // The merged range's text: its width is shared by the spanned columns.
                Widths spanned;
                writeCell(sheet, spanned, cell.row, cell.col, text, true);
            } else {
                writeCell(sheet, widths, cell.row, cell.col, text, true);
            }
        }
        applyWidths(sheet, widths);
    }
}

void XlsxExportHandler::doClose()
{
    if (!m_workbook)
        return;
    applyWidths(m_worksheet, m_widths);
    const lxw_error rc = workbook_close(m_workbook);
    m_workbook = nullptr;
    m_worksheet = nullptr;
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Write xlsx file failed. %1").arg(QString::fromUtf8(lxw_strerror(rc))));
    else if (!packageComplete(m_path))
        fail(QStringLiteral(
            "Write xlsx file failed. The file came out incomplete (is the disk full?)."));
}

AbsExportHandler *CreateXlsxHandler()
{
    return new XlsxExportHandler;
}
