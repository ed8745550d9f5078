#include "HocrExportHandler.h"

#include "PdfExportHandler.h"
#include "app/prodinfo.h"
#include "db/ExportPage.h"
#include "page_image.h"
#include "page_layout.h"
#include "xml_text.h"

#include <QUrl>

namespace {

QByteArray esc(const QString &text)
{
    return exportutil::xmlSafe(text).toHtmlEscaped().toUtf8();
}

QByteArray bbox(const QRect &r, double s)
{
    return "bbox " + QByteArray::number(qRound(r.left() * s)) + ' ' + QByteArray::number(qRound(r.top() * s))
           + ' ' + QByteArray::number(qRound((r.right() + 1) * s)) + ' '
           + QByteArray::number(qRound((r.bottom() + 1) * s));
}

} // namespace

void HocrExportHandler::init(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_file.errorString());
        return;
    }
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>"
          + esc(title) + "</title>\n"
          "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
          "<meta name=\"ocr-system\" content=\"" + esc(QStringLiteral("%1 %2").arg(QLatin1String(prodinfo::PROD_WRITER), QLatin1String(prodinfo::PROD_VER))) + "\"/>\n"
          "<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line ocrx_word ocrp_wconf\"/>\n"
          "</head>\n<body>\n");
}

bool HocrExportHandler::write(const QByteArray &bytes)
{
    if (hasErr)
        return false;
    if (m_file.write(bytes) != bytes.size()) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

void HocrExportHandler::handle(const ExportPage &page, int)
{
    ++m_page;
    const QString imagePath = QUrl(page.viewSrc, QUrl::TolerantMode).toLocalFile();
    const QSize size = exportutil::pageImageSize(imagePath);
    if (!size.isValid()) {
        fail(QStringLiteral("Cannot read the page image %1.").arg(imagePath));
        return;
    }
    // Boxes in pixels of the page image, as the page names it.
    const exportutil::PageLayout layout = exportutil::pageLayout(page);
    const double s = layout.areas.empty() ? 1.0 : PdfExportHandler::recognisedToImage(page, imagePath, size);
    const QByteArray p = QByteArray::number(m_page);
    QByteArray out = "<div class=\"ocr_page\" id=\"page_" + p + "\" title=\"image &quot;" + esc(imagePath)
                     + "&quot;; bbox 0 0 " + QByteArray::number(size.width()) + ' '
                     + QByteArray::number(size.height()) + "; ppageno " + QByteArray::number(m_page - 1) + "\">\n";
    int a = 0, l = 0, w = 0;
    for (const exportutil::LayoutArea &area : layout.areas) {
        const QByteArray id = p + '_' + QByteArray::number(++a);
        out += " <div class=\"ocr_carea\" id=\"block_" + id + "\" title=\"" + bbox(area.box, s) + "\">\n"
               "  <p class=\"ocr_par\" id=\"par_" + id + "\" title=\"" + bbox(area.box, s) + "\">\n";
        for (const exportutil::LayoutLine &line : area.lines) {
            out += "   <span class=\"ocr_line\" id=\"line_" + p + '_' + QByteArray::number(++l) + "\" title=\""
                   + bbox(line.box, s) + "\">";
            for (const exportutil::LayoutWord &word : line.words)
                out += "<span class=\"ocrx_word\" id=\"word_" + p + '_' + QByteArray::number(++w) + "\" title=\""
                       + bbox(word.box, s) + "; x_wconf " + QByteArray::number(word.conf) + "\">" + esc(word.text)
                       + "</span> ";
            out += "</span>\n";
        }
        out += "  </p>\n </div>\n";
    }
    out += "</div>\n";
    write(out);
}

void HocrExportHandler::close()
{
    write("</body>\n</html>\n");
    if (!m_file.flush())
        fail(m_file.errorString());
    m_file.close();
}

AbsExportHandler *CreateHocrHandler()
{
    return new HocrExportHandler;
}
