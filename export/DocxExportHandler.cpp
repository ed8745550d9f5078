#include "DocxExportHandler.h"

#include "db/ExportPage.h"
#include "page_content.h"
#include "xml_text.h"

namespace {

QByteArray escaped(const QString &text)
{
    QString t = exportutil::xmlSafe(text).toHtmlEscaped();
    return t.toUtf8();
}

const char kPageBreakProps[] = "<w:pPr><w:pageBreakBefore/></w:pPr>";

} // namespace

void DocxExportHandler::init(const QString &path)
{
    m_path = path;
}

void DocxExportHandler::countText(const QString &text)
{
    m_stats.characters += text.size() - text.count(QLatin1Char(' '));
    m_stats.charactersWithSpaces += text.size();
    m_stats.words += text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

void DocxExportHandler::appendParagraph(const QString &text, bool pageBreakBefore)
{
    QByteArray xml = "<w:p>";
    if (pageBreakBefore)
        xml += kPageBreakProps;
    if (!text.isEmpty())
        xml += "<w:r><w:t xml:space=\"preserve\">" + escaped(text) + "</w:t></w:r>";
    xml += "</w:p>";
    m_doc.appendBodyXml(xml);
    ++m_stats.paragraphs;
    ++m_stats.lines;
    countText(text);
}

void DocxExportHandler::appendTable(const exportutil::PageTable &table, const QList<int> &pcts,
                                    bool pageBreakBefore)
{
    // A table cannot start a page by itself: an empty paragraph carries the break.
    if (pageBreakBefore)
        appendParagraph(QString(), true);
    // Column widths: the recognised grid's shares when they fit this table, else equal.
    QVector<int> widths(table.cols, kTextWidth / std::max(1, table.cols));
    if (pcts.size() == table.cols)
        for (int c = 0; c < table.cols; ++c)
            widths[c] = std::max(1, pcts.at(c)) * kTextWidth / 100;
    QByteArray xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"a3\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                     "<w:tblLayout w:type=\"fixed\"/><w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid>";
    for (int w : widths)
        xml += "<w:gridCol w:w=\"" + QByteArray::number(w) + "\"/>";
    xml += "</w:tblGrid>";
    for (int r = 0; r < table.rows; ++r) {
        xml += "<w:tr>";
        for (int c = 0; c < table.cols;) {
            const exportutil::PageCell *cell = table.covering(r, c);
            const int span = cell ? cell->colspan - (c - cell->col) : 1;
            int width = 0;
            for (int k = c; k < c + span && k < table.cols; ++k)
                width += widths[k];
            xml += "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(width) + "\" w:type=\"dxa\"/>";
            if (span > 1)
                xml += "<w:gridSpan w:val=\"" + QByteArray::number(span) + "\"/>";
            if (cell && cell->rowspan > 1)
                xml += cell->row == r ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>";
            xml += "</w:tcPr>";
            if (cell && cell->row == r && !cell->lines.isEmpty()) {
                for (const QString &line : cell->lines) {
                    xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + escaped(line) + "</w:t></w:r></w:p>";
                    ++m_stats.paragraphs;
                    ++m_stats.lines;
                    countText(line);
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

void DocxExportHandler::handle(const ExportPage &page, int index)
{
    const exportutil::PageContent content = exportutil::pageContent(page.htmlResult);
    ++m_stats.pages;
    bool breakBefore = index > 0;
    int t = 0;
    for (const exportutil::PageBlock &b : content.blocks) {
        if (b.isTable) {
            appendTable(b.table, page.tdWidthPcts(t++), breakBefore);
        } else {
            for (const QString &line : b.lines) {
                appendParagraph(line, breakBefore);
                breakBefore = false;
            }
        }
        breakBefore = false;
    }
    if (breakBefore) // a page without text still takes its page
        appendParagraph(QString(), true);
}

void DocxExportHandler::close()
{
    m_doc.appendDefSection();
    m_doc.setProperties(title, m_stats);
    if (!m_doc.save(m_path))
        fail(QStringLiteral("Write docx file failed."));
}

AbsExportHandler *CreateDocxHandler()
{
    return new DocxExportHandler;
}
