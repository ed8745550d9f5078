#include "PdfExportHandler.h"

#include "app/prodinfo.h"
#include "db/ExportPage.h"
#include "ocr/tesseract_ocr.h"
#include "page_image.h"
#include "page_layout.h"
#include "platform/folder_check.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Share of the font size above and below the baseline that the text font declares. The text is
// never drawn, so these numbers only shape the boxes that viewers select and extractors report
// for each word: they are set (in finishPdf) smaller than the embedded font's own (Liberation
// Sans: 0.9 and 0.21), which lets a block's text be set at one size large enough for its line
// spacing while each word's box still covers its ink.
constexpr double kAscent = 0.6;
constexpr double kDescent = 0.15;
// Text extractors put lines into one block, read as a whole before the next, only while their
// baselines are at most 1.5 font sizes apart (poppler, xpdf) and their sizes nearly equal.
constexpr double kMaxLineStep = 1.4;

// The text-to-Unicode map of the text font. libharu encodes text as UTF-16 code units that are
// also the character identifiers, but writes a map that declares CID ranges ("begincidrange"),
// which a ToUnicode map may not hold; readers that check (poppler warns, Acrobat ignores it)
// then have to guess the text. This is the same identity, written as character ranges.
std::string identityToUnicode()
{
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> highs;
    for (int hi = 0; hi < 256; ++hi)
        if (hi < 0xD8 || hi > 0xDF) // surrogates are no characters
            highs.push_back(hi);
    char line[32];
    for (size_t i = 0; i < highs.size(); i += 100) { // at most 100 ranges per block
        const size_t n = std::min<size_t>(100, highs.size() - i);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (size_t k = i; k < i + n; ++k) {
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", highs[k], highs[k], highs[k]);
            cmap += line;
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Copies `from` to `to` with every Type0 font's ToUnicode map replaced by identityToUnicode
// and its descriptor's ascent and descent set to kAscent and kDescent. Throws std::exception on
// failure.
void finishPdf(const QString &from, const QString &to)
{
    // qpdf keeps the name pointers: they must live as long as `pdf` and the writer.
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    QPDF pdf;
    pdf.processFile(fromName.constData());
    const std::string cmap = identityToUnicode();
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle fonts = page.getObjectHandle().getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary())
            continue;
        for (const std::string &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0")
                && font.getKey("/ToUnicode").isStream()) {
                QPDFObjectHandle map = font.getKey("/ToUnicode");
                map.replaceStreamData(cmap, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                for (const char *k : {"/CIDSystemInfo", "/CMapName", "/Type", "/WMode"})
                    map.getDict().removeKey(k);
                QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
                for (int i = 0; descendants.isArray() && i < descendants.getArrayNItems(); ++i) {
                    QPDFObjectHandle descriptor = descendants.getArrayItem(i).getKey("/FontDescriptor");
                    if (!descriptor.isDictionary())
                        continue;
                    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(std::lround(kAscent * 1000)));
                    descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(-std::lround(kDescent * 1000)));
                }
            }
        }
    }
    QPDFWriter writer(pdf, toName.constData());
    writer.setStreamDataMode(qpdf_s_compress);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
}

// The font size, in the area's pixels, for the text of a text area: one for all its lines, so
// that each word's box is as tall as a full line of its ink (a line with ascenders and
// descenders) and the lines' baselines are close enough, for the size, that text extractors
// read the area as one block. A page in columns is then read column by column, not across.
double textSize(const exportutil::LayoutArea &area)
{
    std::vector<int> heights, tops;
    for (const exportutil::LayoutLine &line : area.lines) {
        heights.push_back(line.box.height());
        tops.push_back(line.box.top());
    }
    if (heights.empty())
        return 1;
    std::sort(heights.begin(), heights.end());
    // Most lines have both ascenders and descenders; the upper quarter is one of those.
    const double full = heights[heights.size() * 3 / 4] / (kAscent + kDescent);
    std::sort(tops.begin(), tops.end());
    std::vector<int> steps;
    for (size_t i = 1; i < tops.size(); ++i)
        if (tops[i] - tops[i - 1] > heights.front() / 2) // not two pieces of one line
            steps.push_back(tops[i] - tops[i - 1]);
    if (steps.empty())
        return full;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return std::max(full, steps[steps.size() / 2] / kMaxLineStep);
}

} // namespace

PdfExportHandler::PdfExportHandler() = default;

PdfExportHandler::~PdfExportHandler()
{
    if (m_pdf)
        HPDF_Free(m_pdf);
}

void PdfExportHandler::onError(HPDF_STATUS error, HPDF_STATUS, void *self)
{
    auto *h = static_cast<PdfExportHandler *>(self);
    if (h->m_error == 0)
        h->m_error = error;
}

QString PdfExportHandler::textFontPath()
{
    for (const char *p : {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                          "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/System/Library/Fonts/Supplemental/Arial.ttf", "/Library/Fonts/Arial.ttf"}) {
        if (QFileInfo::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    }
    return QString();
}

void PdfExportHandler::init(const QString &path)
{
    m_path = path;
    m_pdf = HPDF_New(&PdfExportHandler::onError, this);
    if (!m_pdf) {
        fail(QStringLiteral("Cannot create the PDF document."));
        return;
    }
    HPDF_SetCompressionMode(m_pdf, HPDF_COMP_ALL);
    HPDF_UseUTFEncodings(m_pdf);
    const QString font = textFontPath();
    if (font.isEmpty()) {
        fail(QStringLiteral("No TrueType font for the PDF text layer was found."));
        return;
    }
    const char *name = HPDF_LoadTTFontFromFile(m_pdf, QFile::encodeName(font).constData(), HPDF_TRUE);
    m_font = name ? HPDF_GetFont(m_pdf, name, "UTF-8") : nullptr;
    if (!m_font || m_error) {
        fail(QStringLiteral("Cannot load the font %1 (libharu error 0x%2).").arg(font).arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }
    const QByteArray writer = QStringLiteral("%1 %2").arg(QLatin1String(prodinfo::PROD_WRITER),
                                                          QLatin1String(prodinfo::PROD_VER)).toUtf8();
    HPDF_SetInfoAttr(m_pdf, HPDF_INFO_CREATOR, writer.constData());
    HPDF_SetInfoAttr(m_pdf, HPDF_INFO_PRODUCER, writer.constData());
    // The time it was written, with the local offset from UTC.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    HPDF_Date date{};
    date.year = now.date().year();
    date.month = now.date().month();
    date.day = now.date().day();
    date.hour = now.time().hour();
    date.minutes = now.time().minute();
    date.seconds = now.time().second();
    date.ind = offset > 0 ? '+' : offset < 0 ? '-' : 'Z';
    date.off_hour = std::abs(offset) / 3600;
    date.off_minutes = (std::abs(offset) % 3600) / 60;
    HPDF_SetInfoDateAttr(m_pdf, HPDF_INFO_CREATION_DATE, date);
    HPDF_SetInfoDateAttr(m_pdf, HPDF_INFO_MOD_DATE, date);
    if (!title.isEmpty())
        HPDF_SetInfoAttr(m_pdf, HPDF_INFO_TITLE, title.toUtf8().constData());
}

bool PdfExportHandler::isBilevel(const QImage &gray)
{
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

double PdfExportHandler::recognisedToImage(const QString &imagePath, const QSize &imageSize)
{
    try {
        const cv::Mat img = cv::imread(QFile::encodeName(imagePath).toStdString(), cv::IMREAD_COLOR);
        if (img.empty() || img.cols != imageSize.width() || img.rows != imageSize.height())
            return 1.0;
        const int t = checkTextHeight(img);
        if (t == 0)
            return 1.0; // the recognition kept the size
        const ocr::FixDpiSize size = ocr::fixdpi_target_size(img.cols, img.rows, t);
        return size.width > 0 ? double(img.cols) / size.width : 1.0;
    } catch (const std::exception &) {
        return 1.0;
    }
}

double PdfExportHandler::recognisedToImage(const ExportPage &page, const QString &imagePath,
                                          const QSize &imageSize)
{
    const QSize rec = page.recognisedSize;
    if (rec.isValid() && rec.width() > 0 && imageSize.width() > 0)
        return double(imageSize.width()) / rec.width();
    return recognisedToImage(imagePath, imageSize);
}

HPDF_Image PdfExportHandler::loadImage(const QString &path, const QImage &img)
{
    const bool gray = img.allGray();
    if (gray) {
        const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
        if (isBilevel(g)) {
            // One bit per pixel, 1 for black, rows padded to whole bytes.
            const int lineBytes = (g.width() + 7) / 8;
            QByteArray bits(lineBytes * g.height(), '\0');
            for (int y = 0; y < g.height(); ++y) {
                const uchar *row = g.constScanLine(y);
                auto *out = reinterpret_cast<uchar *>(bits.data()) + y * lineBytes;
                for (int x = 0; x < g.width(); ++x)
                    if (row[x] == 0)
                        out[x >> 3] |= uchar(0x80 >> (x & 7));
            }
            return HPDF_Image_LoadRaw1BitImageFromMem(m_pdf, reinterpret_cast<const HPDF_BYTE *>(bits.constData()),
                                                     HPDF_UINT(g.width()), HPDF_UINT(g.height()),
                                                     HPDF_UINT(lineBytes), HPDF_FALSE, HPDF_TRUE);
        }
    }
    // A JPEG file goes in as it is: no second loss.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray data = f.readAll();
        if (data.startsWith("\xFF\xD8")) {
            const HPDF_STATUS before = m_error;
            HPDF_Image im = HPDF_LoadJpegImageFromMem(m_pdf, reinterpret_cast<const HPDF_BYTE *>(data.constData()),
                                                      HPDF_UINT(data.size()));
            if (im)
                return im;
            m_error = before; // a JPEG libharu cannot take (progressive, CMYK): encoded below
            HPDF_ResetError(m_pdf);
        }
    }
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpg");
    writer.setQuality(85);
    if (!writer.write(gray ? img.convertToFormat(QImage::Format_Grayscale8) : img.convertToFormat(QImage::Format_RGB888)))
        return nullptr;
    return HPDF_LoadJpegImageFromMem(m_pdf, reinterpret_cast<const HPDF_BYTE *>(jpeg.constData()), HPDF_UINT(jpeg.size()));
}

void PdfExportHandler::handle(const ExportPage &page, int)
{
    if (!m_pdf || hasErr)
        return;
    const QString imagePath = QUrl(page.viewSrc, QUrl::TolerantMode).toLocalFile();
    const QImage img = exportutil::readPageImage(imagePath);
    if (img.isNull()) {
        fail(QStringLiteral("Cannot read the page image %1.").arg(imagePath));
        return;
    }
    HPDF_Image image = loadImage(imagePath, img);
    if (!image || m_error) {
        fail(QStringLiteral("Cannot put the page image %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }

    // The page's real size: the resolution its picture (or the scan it was turned from)
    // states; pictures that state none are taken as scans of 300 dpi.
    const double dpi = exportutil::pageResolution(page, imagePath);
    const double ptX = 72.0 / dpi; // points per image pixel
    const double ptY = 72.0 / dpi;
    const double pageW = img.width() * ptX;
    const double pageH = img.height() * ptY;

    HPDF_Page pdfPage = HPDF_AddPage(m_pdf);
    HPDF_Page_SetWidth(pdfPage, HPDF_REAL(pageW));
    HPDF_Page_SetHeight(pdfPage, HPDF_REAL(pageH));
    HPDF_Page_DrawImage(pdfPage, image, 0, 0, HPDF_REAL(pageW), HPDF_REAL(pageH));

    const exportutil::PageLayout layout = exportutil::pageLayout(page);
    if (layout.areas.empty())
        return; // a page without text: its image only
    // Word boxes are pixels of the recognised image, which the recognition rescaled.
    const double s = recognisedToImage(page, imagePath, img.size());
    HPDF_Page_BeginText(pdfPage);
    HPDF_Page_SetTextRenderingMode(pdfPage, HPDF_INVISIBLE);
    for (const exportutil::LayoutArea &area : layout.areas) {
        const double areaSize = textSize(area) * s * ptY;
        for (const exportutil::LayoutLine &line : area.lines) {
            // One size and baseline per line, so that viewers see one line of text; the box a
            // word gets starts at the top of its line's ink.
            const double size = std::min(std::max(area.table ? line.box.height() * s * ptY / (kAscent + kDescent)
                                                             : areaSize,
                                                  0.5),
                                         1000.0);
            const double baseline = pageH - line.box.top() * s * ptY - size * kAscent;
            HPDF_Page_SetFontAndSize(pdfPage, m_font, HPDF_REAL(size));
            for (const exportutil::LayoutWord &w : line.words) {
                const QByteArray text = w.text.toUtf8();
                HPDF_Page_SetHorizontalScalling(pdfPage, 100); // measured unscaled
                const double natural = HPDF_Page_TextWidth(pdfPage, text.constData());
                const double want = w.box.width() * s * ptX;
                double scale = natural > 0 ? 100.0 * want / natural : 100.0;
                scale = qBound(10.0, scale, 300.0);
                HPDF_Page_SetHorizontalScalling(pdfPage, HPDF_REAL(scale));
                HPDF_Page_TextOut(pdfPage, HPDF_REAL(w.box.left() * s * ptX), HPDF_REAL(baseline), text.constData());
            }
        }
    }
    HPDF_Page_EndText(pdfPage);
    if (m_error)
        fail(QStringLiteral("Cannot write the text of %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
}

void PdfExportHandler::close()
{
    if (!m_pdf || hasErr)
        return;
    // libharu's file, then the finished one with a correct text map at the handler's path.
    const QString raw = m_path + QStringLiteral(".haru");
    const HPDF_STATUS rc = HPDF_SaveToFile(m_pdf, QFile::encodeName(raw).constData());
    HPDF_Free(m_pdf);
    m_pdf = nullptr;
    if (rc != HPDF_OK || m_error) {
        const QString code = QStringLiteral("libharu error 0x%1").arg(rc ? rc : m_error, 4, 16, QLatin1Char('0'));
        // libharu says only that the write failed. A full disk is told as such, and looked
        // for now, while the part written still takes its space.
        const QString full = platform::diskFullProblem(QFileInfo(raw).absolutePath());
        fail(full.isEmpty() ? QStringLiteral("Write pdf file failed (%1).").arg(code)
                            : QStringLiteral("%1 No space left to write the PDF (%2).").arg(full, code));
    } else {
        try {
            finishPdf(raw, m_path);
        } catch (const std::exception &e) {
            fail(QStringLiteral("Write pdf file failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }
    QFile::remove(raw);
}

AbsExportHandler *CreatePdfHandler()
{
    return new PdfExportHandler;
}
