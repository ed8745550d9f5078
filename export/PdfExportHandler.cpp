// The searchable PDF: its pages, pictures and text written with libharu, then finished with qpdf.
#include "PdfExportHandler.h"
#include "pdf_parts.h"

#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "language_tag.h"
#include "ocr/tesseract_ocr.h"
#include "page_image.h"
#include "page_layout.h"
#include "platform/error_qt.h"
#include "platform/folder_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

using namespace pdfexport;

namespace {

// Copies `from` to `to` with each page's text layer (`kept`, one entry per page) drawn over what
// libharu wrote, in the text font, and the document metadata `meta`; pages that came from a PDF
// replaced by their source page. Throws std::exception on failure.
void finishPdf(const QString &from, const QString &to, const PdfExportHandler::Meta &meta,
               const std::vector<PdfExportHandler::Kept> &kept)
{
    // qpdf keeps the name pointers: they must live as long as `pdf` and the writer.
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    QPDF pdf;
    pdf.processFile(fromName.constData());
    QPDFObjectHandle font;
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t i = 0; i < kept.size() && i < pages.size(); ++i) {
        if (kept[i].text.empty())
            continue;
        if (!font.isInitialized())
            font = textFont(pdf);
        QPDFObjectHandle page = pages[i].getObjectHandle();
        QPDFObjectHandle fonts = ownDictionary(ownDictionary(page, "/Resources"), "/Font");
        fonts.replaceKey(PdfExportHandler::kTextFont, font);
        QPDFPageObjectHelper helper(page);
        // What libharu drew in a state of its own, the text after it.
        helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
        helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + kept[i].text), false);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].source)
            keepSourcePage(
                pdf, int(i),
                QPDFPageDocumentHelper(kept[i].source->pdf).getAllPages().at(size_t(kept[i].index)),
                kept[i].layer);
    deflateJpegs(pdf);
    setMetadata(pdf, meta);
    if (meta.pdfa)
        addOutputIntent(pdf, meta.iccProfile);
    QPDFWriter writer(pdf, toName.constData());
    writer.setStreamDataMode(qpdf_s_compress);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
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

void PdfExportHandler::doInit(const QString &path)
{
    m_path = path;
    m_pdf = HPDF_New(&PdfExportHandler::onError, this);
    if (!m_pdf) {
        fail(QStringLiteral("Cannot create the PDF document."));
        return;
    }
    HPDF_SetCompressionMode(m_pdf, HPDF_COMP_ALL);
    // The document's metadata is written when the file is finished (finishPdf).
    m_meta.tool = QStringLiteral("%1 %2").arg(QLatin1String(prodinfo::PROD_WRITER),
                                              QLatin1String(prodinfo::PROD_VER));
    m_meta.title = title;
    // The time it was written, with the local offset from UTC, to the second.
    const QDateTime now = QDateTime::currentDateTime();
    m_meta.created = now.addMSecs(-now.time().msec());
    m_meta.id = QUuid::createUuid();
    m_meta.pdfa = pdfA;
    if (pdfA) {
        const QString icc = srgbProfilePath();
        QFile f(icc);
        if (icc.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("A PDF/A file needs the sRGB colour profile, which was not found "
                                "(install the package icc-profiles-free)."),
                 platform::ErrorCode::Unknown);
            return;
        }
        m_meta.iccProfile = f.readAll();
    }
}

void PdfExportHandler::doHandle(const ExportPage &page, int)
{
    if (!m_pdf || failed())
        return;
    const QString tag = exportutil::languageTag(page.mainlang(), page.otherlangs());
    if (!tag.isEmpty())
        ++m_langCount[tag];
    // A page of a PDF is that page itself, not the picture rendered from it.
    if (handleSourcePage(page)) {
        if (m_error)
            fail(QStringLiteral("Cannot write the text of %1 into the PDF (libharu error 0x%2).")
                     .arg(page.src())
                     .arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }
    const QString imagePath = QUrl(page.viewSrc(), QUrl::TolerantMode).toLocalFile();
    const QImage img = exportutil::readPageImage(imagePath);
    if (img.isNull()) {
        fail(QStringLiteral("Cannot read the page image %1.").arg(imagePath),
             platform::ErrorCode::Unknown);
        return;
    }
    HPDF_Image image = loadImage(imagePath, img);
    if (!image || m_error) {
        fail(QStringLiteral("Cannot put the page image %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }

    // A photo whose EXIF says it is shown turned was recognised turned: its page shows it so,
    // its data still as stored.
    const QImageIOHandler::Transformations turn = exportutil::shownTransformation(imagePath);
    const QSize shown =
        (turn & QImageIOHandler::TransformationRotate90) ? img.size().transposed() : img.size();

    // The page's real size: the resolution its picture (or the scan it was turned from)
    // states; pictures that state none are taken as scans of 300 dpi.
    bool assumed = false;
    const double dpi = exportutil::pageResolution(page, imagePath, &assumed);
    if (assumed)
        m_assumedPpi << QUrl(page.orgSrc(), QUrl::TolerantMode).fileName();
    const double ptX = 72.0 / dpi; // points per image pixel
    const double ptY = 72.0 / dpi;
    const double imageW = shown.width() * ptX;
    const double imageH = shown.height() * ptY;

    // A straightened scan keeps the scan's size: its picture, widened to hold the turned
    // corners, is centred on the page and the corners it gained fall outside.
    QRectF area;
    if (turn == QImageIOHandler::TransformationNone && page.viewSrc() != page.src()) {
        const QSize scan =
            exportutil::shownImageSize(QUrl(page.src(), QUrl::TolerantMode).toLocalFile());
        area = exportutil::straightenedScanArea(shown, scan);
    }
    const double offsetX = area.isEmpty() ? 0 : -area.left() * ptX;
    const double offsetY = area.isEmpty() ? 0 : -(shown.height() - area.bottom()) * ptY;
    const double pageW = area.isEmpty() ? imageW : area.width() * ptX;
    const double pageH = area.isEmpty() ? imageH : area.height() * ptY;

    HPDF_Page pdfPage = HPDF_AddPage(m_pdf);
    HPDF_Page_SetWidth(pdfPage, HPDF_REAL(pageW));
    HPDF_Page_SetHeight(pdfPage, HPDF_REAL(pageH));
    if (turn == QImageIOHandler::TransformationNone) {
        HPDF_Page_DrawImage(pdfPage, image, HPDF_REAL(offsetX), HPDF_REAL(offsetY),
                            HPDF_REAL(imageW), HPDF_REAL(imageH));
    } else {
        // The image's unit square (its origin at the stored picture's lower left corner) onto
        // the page, through the picture as shown.
        const auto onPage = [&](double u, double v) {
            const QPointF p =
                shownPoint(QPointF(u * img.width(), (1 - v) * img.height()), img.size(), turn);
            return QPointF(p.x() * ptX, pageH - p.y() * ptY);
        };
        const QPointF o = onPage(0, 0), x = onPage(1, 0) - o, y = onPage(0, 1) - o;
        HPDF_Page_GSave(pdfPage);
        HPDF_Page_Concat(pdfPage, HPDF_REAL(x.x()), HPDF_REAL(x.y()), HPDF_REAL(y.x()),
                         HPDF_REAL(y.y()), HPDF_REAL(o.x()), HPDF_REAL(o.y()));
        HPDF_Page_ExecuteXObject(pdfPage, image);
        HPDF_Page_GRestore(pdfPage);
    }
    // Word boxes are pixels of the recognised image, which the recognition rescaled.
    Kept kept;
    kept.text = textLayer(page, recognisedToImage(page, imagePath, shown), ptX, ptY, imageH);
    if (!kept.text.empty() && !area.isEmpty()) {
        std::string moved = "q\n1 0 0 1 ";
        appendNumber(moved, offsetX);
        moved += ' ';
        appendNumber(moved, offsetY);
        moved += " cm\n" + kept.text + "Q\n";
        kept.text = std::move(moved);
    }
    m_kept.push_back(kept);
    if (m_error)
        fail(QStringLiteral("Cannot write the text of %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
}

void PdfExportHandler::doClose()
{
    if (!m_pdf || failed())
        return;
    // libharu's file, then the finished one with a correct text map at the handler's path.
    const QString raw = m_path + QStringLiteral(".haru");
    const HPDF_STATUS rc = HPDF_SaveToFile(m_pdf, QFile::encodeName(raw).constData());
    HPDF_Free(m_pdf);
    m_pdf = nullptr;
    if (rc != HPDF_OK || m_error) {
        const QString code =
            QStringLiteral("libharu error 0x%1").arg(rc ? rc : m_error, 4, 16, QLatin1Char('0'));
        // libharu says only that the write failed. A full disk is told as such, and looked
        // for now, while the part written still takes its space.
        const QString full =
            platform::qProblem(platform::checkDiskRoom(QFileInfo(raw).absolutePath()));
        fail(full.isEmpty()
                 ? QStringLiteral("Write pdf file failed (%1).").arg(code)
                 : QStringLiteral("%1 No space left to write the PDF (%2).").arg(full, code));
    } else {
        try {
            // The document's language: the one most of its pages were recognised in.
            int most = 0;
            for (auto it = m_langCount.cbegin(); it != m_langCount.cend(); ++it)
                if (it.value() > most) {
                    most = it.value();
                    m_meta.lang = it.key();
                }
            finishPdf(raw, m_path, m_meta, m_kept);
            noteAssumedResolution();
        } catch (const std::exception &e) {
            fail(QStringLiteral("Write pdf file failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }
    QFile::remove(raw);
}

void PdfExportHandler::noteAssumedResolution()
{
    if (m_assumedPpi.isEmpty())
        return;
    const int shown = std::min<int>(m_assumedPpi.size(), 10);
    QString names = QStringList(m_assumedPpi.mid(0, shown)).join(QStringLiteral(", "));
    if (m_assumedPpi.size() > shown)
        names += QCoreApplication::translate("PdfExportHandler", ", and %1 more")
                     .arg(m_assumedPpi.size() - shown);
    note(m_assumedPpi.size() == 1
             ? QCoreApplication::translate(
                   "PdfExportHandler",
                   "The picture of 1 page states no resolution, or only a screen's; its "
                   "page has the size of a scan at %1 dpi: %2.")
                   .arg(exportutil::kAssumedPpi)
                   .arg(names)
             : QCoreApplication::translate(
                   "PdfExportHandler",
                   "The pictures of %1 pages state no resolution, or only a screen's; "
                   "their pages have the size of scans at %2 dpi: %3.")
                   .arg(m_assumedPpi.size())
                   .arg(exportutil::kAssumedPpi)
                   .arg(names));
}

AbsExportHandler *CreatePdfHandler()
{
    return new PdfExportHandler;
}
