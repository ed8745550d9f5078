#include "DocxExportHandler.h"

#include "document/ExportPage.h"
#include "document/page_text.h"
#include "language_tag.h"
#include "xml_text.h"

#include <numeric>

namespace {

QByteArray escaped(const QString &text)
{
    QString t = exportutil::xmlSafe(text).toHtmlEscaped();
    return t.toUtf8();
}

// Scripts written right to left, whose text Word reads with the w:bidi language.
bool rightToLeft(const QString &tag)
{
    static const QStringList rtl{"ar", "he", "fa", "ur", "yi", "ps", "sd", "ug", "dv", "syr"};
    return rtl.contains(tag.section(QLatin1Char('-'), 0, 0));
}

bool eastAsian(const QString &tag)
{
    static const QStringList cjk{"zh", "ja", "ko"};
    return cjk.contains(tag.section(QLatin1Char('-'), 0, 0));
}

} // namespace

QByteArray DocxExportHandler::runProperties(const QString &tag, int halfPoints)
{
    QByteArray xml;
    if (halfPoints > 0) {
        const QByteArray n = QByteArray::number(halfPoints);
        xml += "<w:sz w:val=\"" + n + "\"/><w:szCs w:val=\"" + n + "\"/>";
    }
    if (!tag.isEmpty()) {
        // Word checks spelling and hyphenates by the language of the script the text is in:
        // the page's language goes to the slot of its script (and to the Latin one, for the
        // digits and Latin words mixed in).
        const QByteArray t = tag.toLatin1();
        xml += "<w:lang w:val=\"" + t + "\"";
        if (eastAsian(tag))
            xml += " w:eastAsia=\"" + t + "\"";
        if (rightToLeft(tag))
            xml += " w:bidi=\"" + t + "\"";
        xml += "/>";
    }
    return xml.isEmpty() ? xml : "<w:rPr>" + xml + "</w:rPr>";
}

QByteArray DocxExportHandler::run(const QString &text, int halfPoints) const
{
    return "<w:r>" + runProperties(m_lang, halfPoints) + "<w:t xml:space=\"preserve\">" +
           escaped(text) + "</w:t></w:r>";
}

void DocxExportHandler::doInit(const QString &path)
{
    m_path = path;
}

void DocxExportHandler::countText(const QString &text)
{
    m_stats.characters += text.size() - text.count(QLatin1Char(' '));
    m_stats.charactersWithSpaces += text.size();
    m_stats.words += text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

void DocxExportHandler::appendParagraph(const exportutil::FlowParagraph &para, bool pageBreakBefore,
                                        bool spaced)
{
    QByteArray xml = "<w:p>";
    QByteArray props;
    if (para.heading)
        props += "<w:pStyle w:val=\"Heading1\"/>";
    if (pageBreakBefore)
        props += "<w:pageBreakBefore/>";
    // Paragraphs of running text stand apart by a little space, as printed ones do; lines
    // kept as the person wrote them follow each other directly.
    if (spaced && !para.heading)
        props += "<w:spacing w:after=\"160\"/>";
    if (!props.isEmpty())
        xml += "<w:pPr>" + props + "</w:pPr>";
    for (int i = 0; i < para.lines.size(); ++i) {
        const QString &line = para.lines.at(i);
        if (i > 0)
            xml += "<w:r><w:br/></w:r>"; // a line break the page has
        if (!line.isEmpty())
            xml += run(line);
        countText(line);
    }
    xml += "</w:p>";
    m_doc.appendBodyXml(xml);
    ++m_stats.paragraphs;
    m_stats.lines += std::max(1, int(para.lines.size()));
}

DocxExportHandler::TableLayout DocxExportHandler::tableLayout(const doc::Table &table)
{
    const std::vector<int> pcts = table.columnPercents();
    const int cols = std::max(1, table.cols);
    // The longest word (a number above all) in a cell of each column's own; very long words
    // may break rather than take the page.
    QVector<int> longest(cols, 1);
    for (const doc::Cell &cell : table.cells) {
        if (cell.colspan != 1 || cell.col >= cols)
            continue;
        for (const QString &line : doc::blockLines(cell.content))
            for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                longest[cell.col] =
                    std::max(longest[cell.col], std::min(int(word.size()), kLongestUnbroken));
    }
    // The body size and the style's cell margins where every column's longest word fits in the
    // text width; else smaller letters and narrower margins, down to 6 pt, so that "843.6" is
    // never broken into "843." and "6". Where even they do not fit, the table is wider.
    static const struct
    {
        int halfPoints, margin;
    } steps[] = {{22, 108}, {18, 80}, {16, 60}, {14, 50}, {12, 40}};
    TableLayout out;
    QVector<int> least(cols);
    for (const auto &step : steps) {
        int sum = 0;
        for (int c = 0; c < cols; ++c) // the letters' width rounded up
            sum += (least[c] =
                        2 * step.margin + (longest[c] * kCharWidth * step.halfPoints + 21) / 22);
        out.halfPoints = step.halfPoints == 22 ? 0 : step.halfPoints;
        out.cellMargin = step.margin;
        if (sum <= kTextWidth)
            break;
    }
    // The page's proportions where the recognised grid fits this table, else equal shares.
    out.widths = QVector<int>(cols, kTextWidth / cols);
    if (int(pcts.size()) == table.cols) {
        const int total = std::max(1, std::accumulate(pcts.begin(), pcts.end(), 0));
        for (int c = 0; c < cols; ++c)
            out.widths[c] = std::max(1, pcts.at(size_t(c))) * kTextWidth / total;
    }
    // Columns below their least width get it; the width they take comes from the columns with
    // room to spare, in proportion to that room.
    int need = 0, room = 0;
    for (int c = 0; c < cols; ++c) {
        need += std::max(0, least[c] - out.widths[c]);
        room += std::max(0, out.widths[c] - least[c]);
    }
    if (need == 0)
        return out;
    const double take = room > 0 ? std::min(1.0, double(need) / room) : 0.0;
    for (int c = 0; c < cols; ++c) {
        int &w = out.widths[c];
        w = w < least[c] ? least[c] : w - int((w - least[c]) * take);
    }
    return out;
}

void DocxExportHandler::appendTable(const doc::Table &table,
                                    const std::vector<exportutil::CellParagraphs> &cells,
                                    bool pageBreakBefore)
{
    // A table cannot start a page by itself: an empty paragraph carries the break.
    if (pageBreakBefore)
        appendParagraph(exportutil::FlowParagraph{QStringList(QString())}, true, false);
    const TableLayout layout = tableLayout(table);
    const QVector<int> &widths = layout.widths;
    QByteArray xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"a3\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                     "<w:tblLayout w:type=\"fixed\"/>";
    if (layout.cellMargin != kCellMargins / 2) {
        const QByteArray m = QByteArray::number(layout.cellMargin);
        xml += "<w:tblCellMar><w:left w:w=\"" + m + "\" w:type=\"dxa\"/><w:right w:w=\"" + m +
               "\" w:type=\"dxa\"/></w:tblCellMar>";
    }
    xml += "<w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid>";
    for (int w : widths)
        xml += "<w:gridCol w:w=\"" + QByteArray::number(w) + "\"/>";
    xml += "</w:tblGrid>";
    for (int r = 0; r < table.rows; ++r) {
        xml += "<w:tr>";
        for (int c = 0; c < table.cols;) {
            const doc::Cell *cell = table.covering(r, c);
            const int span = cell ? cell->colspan - (c - cell->col) : 1;
            int width = 0;
            for (int k = c; k < c + span && k < table.cols; ++k)
                width += widths[k];
            xml +=
                "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(width) + "\" w:type=\"dxa\"/>";
            if (span > 1)
                xml += "<w:gridSpan w:val=\"" + QByteArray::number(span) + "\"/>";
            if (cell && cell->rowspan > 1)
                xml += cell->row == r ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>";
            xml += "</w:tcPr>";
            const exportutil::CellParagraphs *paras =
                cell && cell->row == r ? &cells.at(size_t(cell - table.cells.data())) : nullptr;
            if (paras && !paras->empty()) {
                // The cell's paragraphs, reflowing within the column.
                for (const exportutil::FlowParagraph &p : *paras) {
                    xml += "<w:p>";
                    for (int i = 0; i < p.lines.size(); ++i) {
                        if (i > 0)
                            xml += "<w:r><w:br/></w:r>";
                        xml += run(p.lines.at(i), layout.halfPoints);
                        countText(p.lines.at(i));
                    }
                    xml += "</w:p>";
                    ++m_stats.paragraphs;
                    m_stats.lines += int(p.lines.size());
                }
            } else {
                xml += "<w:p/>"; // every cell holds a paragraph, a merged one too
            }
            xml += "</w:tc>";
            c += std::max(1, span);
        }
        xml += "</w:tr>";
    }
    xml += "</w:tbl>";
    m_doc.appendBodyXml(xml);
}

void DocxExportHandler::doHandle(const ExportPage &page, int index)
{
    const std::vector<exportutil::RegionFlow> flow = exportutil::pageFlow(page);
    ++m_stats.pages;
    m_lang = exportutil::languageTag(page.mainlang(), page.otherlangs());
    if (m_language.isEmpty())
        m_language = m_lang;
    bool breakBefore = index > 0;
    for (size_t i = 0; i < flow.size(); ++i) {
        const doc::Region &r = page.document->regions[i];
        if (r.isTable()) {
            appendTable(r.table, flow[i].cells, breakBefore);
        } else {
            for (const exportutil::FlowParagraph &p : flow[i].paras) {
                appendParagraph(p, breakBefore, p.recognised);
                breakBefore = false;
            }
        }
        if (r.isTable() || !flow[i].paras.empty())
            breakBefore = false;
    }
    if (breakBefore) // a page without text still takes its page
        appendParagraph(exportutil::FlowParagraph{QStringList(QString())}, true, false);
}

void DocxExportHandler::doClose()
{
    m_doc.appendDefSection();
    m_doc.setProperties(title, m_stats, m_language);
    if (!m_doc.save(m_path))
        fail(QStringLiteral("Write docx file failed."));
}

AbsExportHandler *CreateDocxHandler()
{
    return new DocxExportHandler;
}
