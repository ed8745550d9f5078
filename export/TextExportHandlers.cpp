#include "TextExportHandlers.h"

#include "model/OcrImgItem.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextDocument>

namespace exportutil {

QDomDocument parsePageHtml(const QString &html)
{
    QDomDocument doc;
    if (doc.setContent(html.toUtf8())
        && doc.documentElement().tagName().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        return doc;
    QDomDocument wrapped;
    if (wrapped.setContent((QStringLiteral("<html>") + html + QStringLiteral("</html>")).toUtf8()))
        return wrapped;
    return QDomDocument();
}

} // namespace exportutil

// ---- TXT ----

void TxtExportHandler::init(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
}

void TxtExportHandler::handle(const OcrImgItem *item, int index)
{
    QTextDocument doc;
    doc.setHtml(item->htmlResult());
    QByteArray bytes = doc.toPlainText().toUtf8();
    if (index > 0)
        bytes.prepend("\n\n");
    if (m_file.write(bytes) != bytes.size())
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
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
}

bool HtmlExportHandler::write(const QByteArray &bytes)
{
    if (hasErr)
        return false;
    if (m_file.write(bytes) != bytes.size()) {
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
                return;
            }
            if (tag == QLatin1String("head") || tag == QLatin1String("style"))
                continue;
            if (tag == QLatin1String("br")) {
                write("<br/>");
                continue;
            }
            QString start = QLatin1Char('<') + e.tagName();
            if (tag == QLatin1String("table") || tag == QLatin1String("tr") || tag == QLatin1String("td")) {
                const QDomNamedNodeMap attrs = e.attributes();
                for (int i = 0; i < attrs.count(); ++i) {
                    const QDomAttr a = attrs.item(i).toAttr();
                    start += QStringLiteral(" %1=\"%2\"").arg(a.name(), a.value().toHtmlEscaped());
                }
            }
            write((start + QLatin1Char('>')).toUtf8());
            walk(node.firstChild());
            write(QStringLiteral("</%1>").arg(e.tagName()).toUtf8());
        } else if (node.isText()) {
            write((QLatin1Char(' ') + node.nodeValue().toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\""))).toUtf8());
        }
    }
}

void HtmlExportHandler::handle(const OcrImgItem *item, int index)
{
    if (index > 0 && !write("<br/><br/><div style=\"page-break-after: always\"></div>"))
        return;
    const QDomDocument doc = exportutil::parsePageHtml(item->htmlResult());
    if (!doc.isNull())
        walk(doc.documentElement());
}

void HtmlExportHandler::close()
{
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
    m_stream = std::make_unique<QTextStream>(&m_file);
    m_stream->setCodec(m_utf8 ? QTextCodec::codecForName("UTF-8") : QTextCodec::codecForLocale());
}

QString CsvExportHandler::csvValue(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char(','))
        && !text.contains(QLatin1Char('"')))
        return text;
    QString v = text;
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

void CsvExportHandler::handle(const OcrImgItem *item, int)
{
    if (!m_stream)
        return;
    QStringList values;
    for (const OcrImgItemField &f : item->fields())
        values << csvValue(f.text);
    *m_stream << values.join(QLatin1Char(',')) << '\n';
    m_stream->flush();
    if (m_stream->status() != QTextStream::Ok || m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
}

void CsvExportHandler::close()
{
    if (m_stream)
        m_stream->flush();
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
}

AbsExportHandler *CreateTxtHandler(const QString &)
{
    return new TxtExportHandler;
}

AbsExportHandler *CreateHtmlHandler(const QString &)
{
    return new HtmlExportHandler;
}

AbsExportHandler *CreateCsvHandler(const QString &typeInfo)
{
    static const QRegularExpression utf8(QStringLiteral("utf-8"),
                                         QRegularExpression::CaseInsensitiveOption);
    return new CsvExportHandler(utf8.match(typeInfo).hasMatch());
}
