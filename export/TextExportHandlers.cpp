#include "TextExportHandlers.h"

#include "db/ExportPage.h"
#include "page_content.h"

#include <QCoreApplication>
#include <QDomDocument>

namespace {

bool writeAll(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size();
}

} // namespace

// ---- TXT ----

void TxtExportHandler::init(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
}

void TxtExportHandler::handle(const ExportPage &page, int index)
{
    // Every line ends with a line break, the last one included; a blank line between pages.
    QByteArray bytes = exportutil::pageContent(page.htmlResult).plainText().toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    if (index > 0)
        bytes.prepend("\n");
    if (!writeAll(m_file, bytes))
        fail(m_file.errorString());
}

void TxtExportHandler::close()
{
    // A full disk shows when the buffered rest is written.
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
}

// ---- HTML ----

void HtmlExportHandler::init(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_file.errorString());
        return;
    }
    write("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>"
          + title.toHtmlEscaped().toUtf8()
          + "</title>\n<style>\ntable { border-collapse: collapse; }\n"
            "td { border: 1px solid #000; padding: 2px 4px; vertical-align: top; }\n"
            ".page + .page { break-before: page; page-break-before: always; }\n"
            "</style>\n</head>\n<body>\n");
}

bool HtmlExportHandler::write(const QByteArray &bytes)
{
    if (hasErr)
        return false;
    if (!writeAll(m_file, bytes)) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

void HtmlExportHandler::walk(QDomNode node)
{
    for (; !node.isNull() && !hasErr; node = node.nextSibling()) {
        if (node.isElement()) {
            const QDomElement e = node.toElement();
            const QString tag = e.tagName().toLower();
            if (tag == QLatin1String("html") || tag == QLatin1String("body")) {
                walk(node.firstChild());
                continue;
            }
            if (tag == QLatin1String("head") || tag == QLatin1String("style")
                || tag == QLatin1String("script") || tag == QLatin1String("title"))
                continue;
            if (tag == QLatin1String("br")) {
                write("<br>\n");
                continue;
            }
            QString start = QLatin1Char('<') + tag;
            if (tag == QLatin1String("td") || tag == QLatin1String("th")) {
                for (const char *name : {"colspan", "rowspan", "width"}) {
                    const QString v = e.attribute(QLatin1String(name));
                    if (!v.isEmpty())
                        start += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), v.toHtmlEscaped());
                }
            }
            write((start + QLatin1Char('>')).toUtf8());
            walk(node.firstChild());
            write(QStringLiteral("</%1>").arg(tag).toUtf8());
        } else if (node.isText()) {
            QString text = node.nodeValue().toHtmlEscaped();
            text.replace(QLatin1String("&quot;"), QLatin1String("\""));
            write(text.toUtf8());
        }
    }
}

void HtmlExportHandler::handle(const ExportPage &page, int)
{
    if (!write("<div class=\"page\">\n"))
        return;
    const QString html = exportutil::upgradePageHtml(page.htmlResult);
    bool ok = false;
    QDomDocument doc = exportutil::markupDocument((QStringLiteral("<html>") + html + QStringLiteral("</html>")).toUtf8(), &ok);
    if (!ok)
        doc = exportutil::markupDocument(html.toUtf8(), &ok); // a whole document (an edited page)
    if (ok) {
        walk(doc.documentElement());
    } else {
        // Mark-up the XML reader cannot take: its text, line by line.
        for (const QString &line : exportutil::pageContent(html).allLines())
            write(line.toHtmlEscaped().toUtf8() + "<br>\n");
    }
    write("\n</div>\n");
}

void HtmlExportHandler::close()
{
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

void CsvExportHandler::init(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_file.errorString());
        return;
    }
    if (m_utf8 && !writeAll(m_file, QByteArray("\xEF\xBB\xBF")))
        fail(m_file.errorString());
}

QString CsvExportHandler::csvValue(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char(','))
        && !text.contains(QLatin1Char('"')))
        return text;
    QString v = text;
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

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

void CsvExportHandler::handle(const ExportPage &page, int)
{
    QStringList values;
    for (const OcrImgItemField &f : page.fields)
        values << csvValue(f.text);
    // Records end with CR LF, as spreadsheet programs and RFC 4180 expect.
    const QString line = values.join(QLatin1Char(',')) + QLatin1String("\r\n");
    const QByteArray bytes = m_utf8 ? line.toUtf8() : toWindows1252(line, m_replaced);
    if (!writeAll(m_file, bytes))
        fail(m_file.errorString());
}

void CsvExportHandler::close()
{
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
    if (m_replaced > 0)
        notes << (m_replaced == 1
                      ? QCoreApplication::translate("CsvExportHandler",
                                                    "1 character that Windows-1252 cannot hold was written as \"?\".")
                      : QCoreApplication::translate("CsvExportHandler",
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
