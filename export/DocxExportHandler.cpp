#include "DocxExportHandler.h"

#include "TextExportHandlers.h"
#include "model/OcrImgItem.h"
#include "xml_text.h"

#include <QDomDocument>
#include <QRegularExpression>

void DocxExportHandler::init(const QString &path)
{
    m_path = path;
}

void DocxExportHandler::appendXml(pugi::xml_node parent, const QByteArray &xml)
{
    if (parent)
        parent.append_buffer(xml.constData(), size_t(xml.size()));
}

pugi::xml_node DocxExportHandler::lastPara(bool newPara)
{
    if (m_para && !newPara)
        return m_para;
    if (!m_container) {
        m_para = m_doc.body().append_child("w:p");
        return m_para;
    }
    if (newPara)
        m_para = pugi::xml_node();
    if (QString::fromUtf8(m_container.name()).compare(QLatin1String("w:tc"), Qt::CaseInsensitive) == 0)
        m_para = m_container.append_child("w:p");
    return m_para; // inside a table or row no paragraph can hold text
}

void DocxExportHandler::flush()
{
    const QString text = exportutil::xmlSafe(m_pending.trimmed());
    m_pending.clear();
    if (text.isEmpty())
        return;
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n\r?"));
    QString escaped = text.toHtmlEscaped();
    escaped.replace(lineBreak, QStringLiteral("</w:t></w:r><w:r><w:cr/></w:r><w:r><w:t xml:space=\"preserve\">"));
    appendXml(lastPara(false),
              (QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + escaped + QStringLiteral("</w:t></w:r>")).toUtf8());
}

void DocxExportHandler::openContainer(const char *name)
{
    pugi::xml_node node;
    if (m_container) {
        node = m_container.append_child(name);
    } else {
        node = m_doc.body().append_child(name);
        m_topParent = m_doc.body();
    }
    m_container = node;
    m_para = pugi::xml_node();
}

void DocxExportHandler::closeContainer()
{
    const pugi::xml_node parent = m_container.parent();
    m_container = parent == m_topParent ? pugi::xml_node() : parent;
    m_para = pugi::xml_node();
}

void DocxExportHandler::insertMergeCells()
{
    while (m_merges.contains(m_r) && m_merges[m_r].contains(m_c)) {
        const TdColspanInfo info = m_merges[m_r][m_c];
        appendXml(m_container,
                  QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/><w:gridSpan "
                                 "w:val=\"%2\"/><w:vMerge/></w:tcPr><w:p/></w:tc>")
                      .arg(info.width)
                      .arg(info.colspan)
                      .toUtf8());
        m_c += info.colspan;
    }
}

void DocxExportHandler::walk(QDomNode node)
{
    for (; !node.isNull(); node = node.nextSibling()) {
        if (node.isText()) {
            const QString text = node.nodeValue();
            if (!text.isEmpty()) {
                if (!m_pending.isEmpty() && !text.startsWith(QLatin1Char(' ')))
                    m_pending += QLatin1Char(' ');
                m_pending += text;
            }
            continue;
        }
        if (!node.isElement())
            continue;
        const QDomElement e = node.toElement();
        const QString tag = e.tagName().toLower();
        if (tag == QLatin1String("html") || tag == QLatin1String("body")) {
            walk(node.firstChild());
            return;
        }
        if (tag == QLatin1String("head") || tag == QLatin1String("style"))
            continue;
        if (tag == QLatin1String("div") || tag == QLatin1String("p")) {
            flush();
            lastPara(true);
            walk(node.firstChild());
            flush();
            m_para = pugi::xml_node();
        } else if (tag == QLatin1String("br")) {
            m_pending += QLatin1Char('\n');
        } else if (tag == QLatin1String("table")) {
            flush();
            openContainer("w:tbl");
            appendXml(m_container, "<w:tblPr><w:tblStyle w:val=\"a3\"/><w:tblW w:w=\"0\" "
                                   "w:type=\"auto\"/><w:tblLook w:val=\"04A0\"/></w:tblPr>");
            m_r = m_c = 0;
            m_merges.clear();
            m_tableRows = e.elementsByTagName(QStringLiteral("tr")).count();
            m_pcts = m_item->tdWidthPcts(m_t);
            if (!m_pcts.isEmpty()) {
                QString grid = QStringLiteral("<w:tblGrid>");
                for (int p : m_pcts)
                    grid += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(p * kTextWidth / 100);
                appendXml(m_container, (grid + QStringLiteral("</w:tblGrid>")).toUtf8());
            }
            walk(node.firstChild());
            flush();
            closeContainer();
            ++m_t;
        } else if (tag == QLatin1String("tr")) {
            flush();
            openContainer("w:tr");
            insertMergeCells();
            walk(node.firstChild());
            flush();
            closeContainer();
            ++m_r;
            m_c = 0;
        } else if (tag == QLatin1String("td")) {
            flush();
            openContainer("w:tc");
            const int span = std::max(1, e.attribute(QStringLiteral("colspan")).toInt());
            const int rows = e.attribute(QStringLiteral("rowspan")).toInt();
            int sum = 0;
            for (int i = m_c; i < m_c + span && i < m_pcts.size(); ++i)
                if (i >= 0)
                    sum += m_pcts.at(i);
            const int width = sum * kTextWidth / 100;
            QString props = QStringLiteral("<w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(width);
            if (span > 1)
                props += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(span);
            if (rows > 1)
                props += QStringLiteral("<w:vMerge w:val=\"restart\"/>");
            appendXml(m_container, (props + QStringLiteral("</w:tcPr>")).toUtf8());
            // Rows past the table's last one are never reached.
            for (int j = 1; j < rows && m_r + j < m_tableRows; ++j)
                m_merges[m_r + j][m_c] = TdColspanInfo{span, QString::number(width)};
            m_c += span - 1;
            walk(node.firstChild());
            flush();
            if (!m_container.child("w:p"))
                m_container.append_child("w:p");
            closeContainer();
            ++m_c;
            insertMergeCells();
        } else {
            walk(node.firstChild());
        }
    }
}

void DocxExportHandler::handle(const OcrImgItem *item, int index)
{
    if (index > 0)
        appendXml(lastPara(false), "<w:r><w:br w:type=\"page\"/></w:r>");
    const QDomDocument dom = exportutil::parsePageHtml(item->htmlResult());
    if (dom.isNull())
        return;
    m_item = item;
    m_pending.clear();
    m_t = m_r = m_c = 0;
    m_merges.clear();
    m_pcts.clear();
    walk(dom.documentElement());
    flush();
    m_item = nullptr;
}

void DocxExportHandler::close()
{
    m_doc.appendDefSection();
    if (!m_doc.save(m_path))
        fail(QStringLiteral("Write docx file failed."));
}

AbsExportHandler *CreateDocxHandler(const QString &)
{
    return new DocxExportHandler;
}
