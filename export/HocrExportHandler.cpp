#include "HocrExportHandler.h"

#include "PdfExportHandler.h"
#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "language_tag.h"
#include "page_image.h"
#include "xml_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Escapes &, <, > and the double quote, so the result fits both element text and double-quoted
// attributes: a<b becomes a&lt;b.
QByteArray esc(const QString &text)
{
    return exportutil::xmlSafe(text).toHtmlEscaped().toUtf8();
}

QByteArray bbox(const QRect &r, double s)
{
    return "bbox " + QByteArray::number(qRound(r.left() * s)) + ' ' +
           QByteArray::number(qRound(r.top() * s)) + ' ' +
           QByteArray::number(qRound((r.right() + 1) * s)) + ' ' +
           QByteArray::number(qRound((r.bottom() + 1) * s));
}

// Local time with its offset from UTC, e.g. 2024-01-02T03:04:05+01:00.
QByteArray localNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Qt's ISODate leaves the offset out for a plain local time, hence the conversion to a fixed
    // offset first.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

} // namespace

void HocrExportHandler::doInit(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_file.errorString());
        return;
    }
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>" +
          esc(title) +
          "</title>\n"
          "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
          "<meta name=\"ocr-system\" content=\"" +
          esc(QStringLiteral("%1 %2").arg(QLatin1String(prodinfo::PROD_WRITER),
                                          QLatin1String(prodinfo::PROD_VER))) +
          "\"/>\n"
          "<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line ocrx_word "
          "ocrp_wconf ocrp_lang\"/>\n"
          "<meta name=\"dcterms.created\" content=\"" +
          localNow() +
          "\"/>\n"
          "</head>\n<body>\n");
}

bool HocrExportHandler::write(const QByteArray &bytes)
{
    if (failed())
        return false;
    if (m_file.write(bytes) != bytes.size()) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

// The page of a PDF a rendered page picture shows, from 0; 0 for a picture of its own.
int HocrExportHandler::sourcePageNumber(const ExportPage &page)
{
    if (!QUrl(page.orgSrc()).path().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return 0;
    // Rendered pages are named "<file>.pdf-page<n>.png", n from 1.
    static const QRegularExpression rx(QStringLiteral("-page(\\d+)\\.png$"));
    const QRegularExpressionMatch m = rx.match(QUrl(page.src()).path());
    return m.hasMatch() ? std::max(0, m.captured(1).toInt() - 1) : 0;
}

QByteArray HocrExportHandler::lineProperties(const exportutil::LayoutLine &line, double s)
{
    QByteArray out = bbox(line.box, s);
    if (!line.measured)
        return out;
    // The baseline as hOCR gives it: its slope, and its height at the line's left edge
    // relative to the line box's bottom (negative: above it).
    const QLine &b = line.baseline;
    const double slope = b.dx() != 0 ? double(b.dy()) / b.dx() : 0.0;
    const double left = line.box.left(), bottom = line.box.bottom() + 1;
    const double atLeft = b.y1() + slope * (left - b.x1());
    out += "; baseline " + QByteArray::number(slope, 'g', 3) + ' ' +
           QByteArray::number(qRound((atLeft - bottom) * s));
    if (line.rowHeight > 0) // not when the engine gave no sizes
        out += "; x_size " + QByteArray::number(line.rowHeight * s, 'f', 2) + "; x_descenders " +
               QByteArray::number(-line.descenders * s, 'f', 2) + "; x_ascenders " +
               QByteArray::number(line.ascenders * s, 'f', 2);
    return out;
}

void HocrExportHandler::doHandle(const ExportPage &page, int)
{
    ++m_page;
    const QString imagePath = QUrl(page.viewSrc(), QUrl::TolerantMode).toLocalFile();
    // The boxes belong to the picture as shown: a photo turned by its EXIF is turned here too.
    const QSize size = exportutil::shownImageSize(imagePath);
    if (!size.isValid()) {
        fail(QStringLiteral("Cannot read the page image %1.").arg(imagePath),
             platform::ErrorCode::Unknown);
        return;
    }
    // The file the person added (the PDF for its pages), not the copy kept with the project.
    QString source = QUrl(page.orgSrc(), QUrl::TolerantMode).toLocalFile();
    if (source.isEmpty())
        source = imagePath;
    const int ppi = exportutil::pageResolution(page, imagePath);
    const QString lang = exportutil::languageTag(page.mainlang(), page.otherlangs());
    const QByteArray langAttr = lang.isEmpty() ? QByteArray() : " lang=\"" + esc(lang) + '"';
    // Boxes in pixels of the page image, as the page names it.
    const exportutil::PageLayout layout = exportutil::pageLayout(page);
    const double s =
        layout.areas.empty() ? 1.0 : PdfExportHandler::recognisedToImage(page, imagePath, size);
    const QByteArray p = QByteArray::number(m_page);
    QByteArray out = "<div class=\"ocr_page\" id=\"page_" + p + "\"" + langAttr +
                     " title=\"image &quot;" + esc(source) + "&quot;; bbox 0 0 " +
                     QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
                     "; ppageno " + QByteArray::number(sourcePageNumber(page)) + "; scan_res " +
                     QByteArray::number(ppi) + ' ' + QByteArray::number(ppi) + "\">\n";
    int a = 0, par = 0, l = 0;
    for (const exportutil::LayoutArea &area : layout.areas) {
        out += " <div class=\"ocr_carea\" id=\"block_" + p + '_' + QByteArray::number(++a) +
               "\" title=\"" + bbox(area.box, s) + "\">\n";
        // One paragraph per paragraph of the engine; lines it said nothing of form one.
        for (size_t i = 0; i < area.lines.size();) {
            size_t end = i + 1;
            QRect box = area.lines[i].box;
            while (end < area.lines.size() && area.lines[end].para == area.lines[i].para) {
                box = box.united(area.lines[end].box);
                ++end;
            }
            out += "  <p class=\"ocr_par\" id=\"par_" + p + '_' + QByteArray::number(++par) + "\"" +
                   langAttr + " title=\"" + bbox(box, s) + "\">\n";
            for (; i < end; ++i) {
                const exportutil::LayoutLine &line = area.lines[i];
                out += "   <span class=\"ocr_line\" id=\"line_" + p + '_' +
                       QByteArray::number(++l) + "\" title=\"" + lineProperties(line, s) + "\">";
                // A word's id is its identity in the page's document, the same in every export.
                for (const exportutil::LayoutWord &word : line.words)
                    out += "<span class=\"ocrx_word\" id=\"word_" + p + '_' +
                           QByteArray::number(word.id) + "\" title=\"" + bbox(word.box, s) +
                           "; x_wconf " + QByteArray::number(word.conf) + "\">" + esc(word.text) +
                           "</span> ";
                out += "</span>\n";
            }
            out += "  </p>\n";
        }
        out += " </div>\n";
    }
    out += "</div>\n";
    write(out);
}

void HocrExportHandler::doClose()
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
