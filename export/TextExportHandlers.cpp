/*
 * Turns pages into plain text, HTML or CSV, written to one file as the pages arrive. The three
 * handlers share one course: opening empties the target, handling a page builds its bytes in
 * memory and appends them, and closing flushes what is still buffered. Failures are passed to
 * fail() with the file's own error text. HTML also has a document head, which waits for the first
 * page because it states that page's language. CSV in Windows-1252 counts the characters it had to
 * replace and reports the sum at the end.
 */
#include "TextExportHandlers.h"

#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "document/page_text.h"
#include "language_tag.h"
#include "page_flow.h"
#include "xml_text.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// QFile::write returns -1 on an error and may also take fewer bytes than given, so anything but
// the full count is a failure. Success only means the bytes were accepted, perhaps into the
// buffer; the flush in doClose tells the rest.
bool writeAll(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size();
}

} // namespace

// ---- TXT ----

void TxtExportHandler::doInit(const QString &path)
{
    m_file.setFileName(path);
    // Opened without QIODevice::Text, so line breaks reach the file as they are on every platform.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
}

void TxtExportHandler::doHandle(const ExportPage &page, int index)
{
    // Every line ends with a line break, the last one included; a blank line between pages.
    QByteArray bytes = doc::plainText(*page.document).toUtf8();
    // A page without text has no line break to end with either and becomes one empty line.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    // Pages "a" and "b" give "a\n\nb\n": the first page's own line break, then this one as the
    // blank line.
    if (index > 0)
        bytes.prepend("\n");
    if (!writeAll(m_file, bytes))
        fail(m_file.errorString());
}

void TxtExportHandler::doClose()
{
    // A full disk shows when the buffered rest is written.
    if (!m_file.flush())
        fail(m_file.errorString());
    // close() ignores errors of its own flush, which is why flush() is called and checked before
    // it.
    m_file.close();
}

// ---- HTML ----

void HtmlExportHandler::doInit(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
}

// The head is written with the first page, whose language is the document's.
bool HtmlExportHandler::start(const QString &lang)
{
    // The head is written once; later calls only tell whether the export can go on.
    if (m_started)
        return !failed();
    m_started = true;
    m_lang = lang;
    const QByteArray writer =
        QStringLiteral("%1 %2")
            .arg(QLatin1String(prodinfo::PROD_WRITER), QLatin1String(prodinfo::PROD_VER))
            .toHtmlEscaped()
            .toUtf8();
    // Local time with its offset from UTC, e.g. 2024-01-02T03:04:05+01:00.
    const QDateTime now = QDateTime::currentDateTime();
    // An ISO date made from plain local time carries no offset, so the time is first converted to
    // a fixed offset from UTC.
    const QByteArray created =
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
    return write(
        "<!DOCTYPE html>\n<html" +
        (lang.isEmpty() ? QByteArray() : " lang=\"" + lang.toHtmlEscaped().toUtf8() + "\"") +
        ">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title.toHtmlEscaped().toUtf8() +
        "</title>\n<meta name=\"generator\" content=\"" + writer + "\">\n" +
        "<meta name=\"dcterms.created\" content=\"" + created + "\">\n" +
        "<style>\ntable { border-collapse: collapse; }\n"
        "td { border: 1px solid #000; padding: 2px 4px; vertical-align: top; }\n"
        ".page + .page { break-before: page; page-break-before: always; }\n"
        "</style>\n</head>\n<body>\n");
}

// After a failure nothing more is written, so the file doesn't continue behind a gap.
bool HtmlExportHandler::write(const QByteArray &bytes)
{
    if (failed())
        return false;
    if (!writeAll(m_file, bytes)) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

namespace {

// Quotation marks are put back because they need no escaping between tags: a "b" < c becomes a "b"
// &lt; c. The result must therefore not go into an attribute value.
QByteArray htmlText(const QString &text)
{
    QString t = exportutil::xmlSafe(text).toHtmlEscaped();
    t.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return t.toUtf8();
}

// Breaks stand between lines, not after the last: three lines get two, an empty list gives
// nothing.
QByteArray htmlLines(const QStringList &lines)
{
    QByteArray out;
    for (int i = 0; i < lines.size(); ++i)
        out += (i > 0 ? "<br>\n" : "") + htmlText(lines.at(i));
    return out;
}

// `cells` runs parallel to table.cells, with the paragraphs of cell i at index i; a shorter list
// makes at() throw.
QByteArray htmlTable(const doc::Table &table, const std::vector<exportutil::CellParagraphs> &cells)
{
    const std::vector<int> pcts = table.columnPercents();
    QByteArray out = "<table>\n";
    // Columns in the page's proportions where the recognised grid fits the table.
    if (int(pcts.size()) == table.cols && table.cols > 0) {
        out += "<colgroup>";
        for (int p : pcts)
            out += "<col style=\"width:" + QByteArray::number(p) + "%\">";
        out += "</colgroup>\n";
    }
    // One index runs through all rows, so table.cells must be ordered by row: a cell out of order
    // would stop it, and the cells from there on would be lost. A row without cells of its own
    // still gets its tr, which keeps rowspan counts right.
    size_t i = 0;
    for (int r = 0; r < table.rows; ++r) {
        out += "<tr>";
        for (; i < table.cells.size() && table.cells[i].row == r; ++i) {
            const doc::Cell &cell = table.cells[i];
            out += "<td";
            if (cell.colspan > 1)
                out += " colspan=\"" + QByteArray::number(cell.colspan) + '"';
            if (cell.rowspan > 1)
                out += " rowspan=\"" + QByteArray::number(cell.rowspan) + '"';
            // The cell's paragraphs, one after the other.
            QStringList paras;
            for (const exportutil::FlowParagraph &p : cells.at(i))
                paras << QString::fromUtf8(htmlLines(p.lines));
            out += '>' + paras.join(QLatin1String("<br>\n")).toUtf8() + "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

} // namespace

void HtmlExportHandler::doHandle(const ExportPage &page, int)
{
    const QString lang = exportutil::languageTag(page.mainlang(), page.otherlangs());
    // Must come before the language comparison, as the first call sets m_lang. With a first page
    // in "de", only pages in another language get an attribute; one of unknown language gets an
    // empty one, so it doesn't inherit "de".
    if (!start(lang))
        return;
    // A page in another language than the document's says so.
    const QByteArray langAttr =
        lang == m_lang ? QByteArray() : " lang=\"" + lang.toHtmlEscaped().toUtf8() + "\"";
    QByteArray out = "<div class=\"page\"" + langAttr + ">\n";
    // Entry i of the flow belongs to region i of the document.
    const std::vector<exportutil::RegionFlow> flow = exportutil::pageFlow(page);
    for (size_t i = 0; i < flow.size(); ++i) {
        const doc::Region &r = page.document->regions[i];
        if (r.isTable()) {
            out += htmlTable(r.table, flow[i].cells);
            continue;
        }
        // The first paragraph decides for the whole region, whose text is then taken from the
        // region itself instead of the flow. A region without paragraphs writes nothing.
        if (!flow[i].paras.empty() && !flow[i].paras.front().recognised) {
            // Lines as written: one paragraph, its line breaks kept.
            out += "<p>" + htmlLines(doc::blockLines(r.text)) + "</p>\n";
            continue;
        }
        for (const exportutil::FlowParagraph &p : flow[i].paras) {
            const QByteArray tag = p.heading ? "h2" : "p";
            out += '<' + tag + '>' + htmlLines(p.lines) + "</" + tag + ">\n";
        }
    }
    write(out + "</div>\n");
}

void HtmlExportHandler::doClose()
{
    start(QString()); // a file without pages is still a document
    write("</body>\n</html>\n");
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
}

// ---- CSV ----

CsvExportHandler::CsvExportHandler(bool utf8)
    : m_utf8(utf8)
{
}

void CsvExportHandler::doInit(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_file.errorString());
        return;
    }
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8.
    if (m_utf8 && !writeAll(m_file, QByteArray("\xEF\xBB\xBF")))
        fail(m_file.errorString());
}

// Quotes are doubled before the outer pair is added, which must stay single: 5" pipe, red becomes
// "5"" pipe, red".
QString CsvExportHandler::csvValue(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    QString v = text;
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

// ASCII and U+00A0 to U+00FF keep their code as the byte; others are looked up in the table, where
// U+20AC at entry 0 gives 0x80. What is not found becomes a question mark and adds one to
// `replaced`, which is not reset here, so the count runs over all pages.
QByteArray CsvExportHandler::toWindows1252(const QString &text, int &replaced)
{
    // Code points of bytes 0x80..0x9F; 0 where the code page leaves the byte undefined.
    static const ushort high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        int byte = -1;
        // The undefined entries cannot match, as U+0000 was already copied above.
        for (int k = 0; k < 32 && byte < 0; ++k)
            if (high[k] == u && u != 0)
                byte = 0x80 + k;
        if (byte >= 0) {
            out += char(byte);
            continue;
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character, one question mark
        out += '?';
        ++replaced;
    }
    return out;
}

// Each page is one record, its fields in the order of page.fields().
void CsvExportHandler::doHandle(const ExportPage &page, int)
{
    QStringList values;
    for (const OcrImgItemField &f : page.fields())
        values << csvValue(f.text);
    // Records end with CR LF, as spreadsheet programs and RFC 4180 expect.
    const QString line = values.join(QLatin1Char(',')) + QLatin1String("\r\n");
    // Converting after quoting is sound: separators and quotes are ASCII and stay unchanged, and a
    // question mark needs no quoting.
    const QByteArray bytes = m_utf8 ? line.toUtf8() : toWindows1252(line, m_replaced);
    if (!writeAll(m_file, bytes))
        fail(m_file.errorString());
}

void CsvExportHandler::doClose()
{
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
    // Stays 0 for UTF-8, which never goes through the replacing conversion.
    if (m_replaced > 0)
        note(m_replaced == 1
                 ? QCoreApplication::translate(
                       "CsvExportHandler",
                       "1 character that Windows-1252 cannot hold was written as \"?\".")
                 : QCoreApplication::translate(
                       "CsvExportHandler",
                       "%1 characters that Windows-1252 cannot hold were written as \"?\".")
                       .arg(m_replaced));
}

AbsExportHandler *CreateTxtHandler()
{
    return new TxtExportHandler;
}

AbsExportHandler *CreateHtmlHandler()
{
    return new HtmlExportHandler;
}

AbsExportHandler *CreateCsvUtf8Handler()
{
    return new CsvExportHandler(true);
}

AbsExportHandler *CreateCsvAnsiHandler()
{
    return new CsvExportHandler(false);
}
