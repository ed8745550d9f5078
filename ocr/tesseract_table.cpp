#include "tesseract_table.h"

#include "pix_guard.h"

#include "tesseract_ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Strips of this height or width and less hold no text worth a recognition.
constexpr int kMinStrip = 50;

// How a table cell is read (ocr::kCellPsm). Measured on drawn ruled tables normalised as a
// recognition run does (7x5, 12x6, 5x3 and 9x8 cells of one or two words), character error
// rate of the cell texts against what was drawn, and time for all cells:
//   single block (6): 0.0000 0.0000 0.0000 0.0021   1.07 1.72 0.49 1.48 s
//   single line  (7): 0.0000 0.0000 0.0000 0.0021   0.90 1.61 0.42 1.34 s
//   sparse text (11): 0.0108 0.0036 0.0000 0.0063   0.96 3.08 0.54 1.85 s
// Single line reads as well and is a little faster, but runs the lines of a cell with
// several lines into one; single block keeps them, so cells are read as single blocks.

struct Band
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    std::vector<int> tables;
};

// Sets the engine's rectangle, clipped to the image; false when nothing of it is left.
bool setRectangle(tesseract::TessBaseAPI &api, int imgW, int imgH, int x, int y, int w, int h)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(imgW, x + w), y1 = std::min(imgH, y + h);
    if (x1 <= x0 || y1 <= y0)
        return false;
    api.SetRectangle(x0, y0, x1 - x0, y1 - y0);
    return true;
}

} // namespace

std::vector<TbPlanItem> tbimg_plan(const std::vector<TbStruct> &tables, int imgW, int imgH)
{
    std::vector<Band> bands;
    for (size_t i = 0; i < tables.size(); ++i) {
        const TbStruct &t = tables[i];
        if (bands.empty() || tables[bands.back().tables.back()].top != t.top) {
            bands.push_back({t.left, t.right, t.top, t.bottom, {}});
        } else {
            Band &b = bands.back();
            b.left = std::min(b.left, t.left);
            b.right = std::max(b.right, t.right);
            b.top = std::min(b.top, t.top);
            b.bottom = std::max(b.bottom, t.bottom);
        }
        bands.back().tables.push_back(static_cast<int>(i));
    }

    const int w = imgW - 2;
    const int h = imgH - 2;
    std::vector<TbPlanItem> plan;
    int p = 0;
    for (const Band &b : bands) {
        if (b.top - p > kMinStrip)
            plan.push_back({-1, 0, p, w, b.top - p});
        int x = 0;
        for (int ti : b.tables) {
            const TbStruct &t = tables[static_cast<size_t>(ti)];
            if (t.left - x > kMinStrip)
                plan.push_back({-1, x, t.top, t.left - x, t.bottom - t.top});
            plan.push_back({ti, t.left, t.top, t.right - t.left, t.bottom - t.top});
            x = t.right;
        }
        if (w - x > kMinStrip)
            plan.push_back({-1, x, b.top, w - x, b.bottom - b.top});
        p = b.bottom;
    }
    if (h - p > kMinStrip)
        plan.push_back({-1, 0, p, w, h - p});
    return plan;
}

TesseractResultSet tesseract_tbimg2html(const char *tessdataDir, const char *lang,
                                        const char *imgPath, const char *tablaPath,
                                        std::string *err, platform::ErrorCode *kind)
{
    const char *prefix = "tesseract_tbimg2html failed. ";
    std::vector<TbStruct> tables;
    try {
        tabla(imgPath ? imgPath : "", tablaPath ? tablaPath : "", tables);
    } catch (const std::exception &e) {
        if (err)
            *err = std::string(prefix) + e.what();
        if (kind)
            *kind = ocr::failure_code(e, platform::ErrorCode::Unknown);
        return {};
    } catch (...) {
        if (err)
            *err = prefix;
        if (kind)
            *kind = platform::ErrorCode::Unknown;
        return {};
    }
    std::sort(tables.begin(), tables.end(), [](const TbStruct &a, const TbStruct &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    if (tables.empty())
        return tesseract_img2html(tessdataDir, lang, imgPath, err, kind);

    ocr::engine_use_calling_thread_only();
    TesseractResultSet results;
    ocr::PixPtr image; // released after the lease has cleared the engine
    try {
        ocr::EngineLease lease(ocr::EngineKind::Page, tessdataDir, lang);
        tesseract::TessBaseAPI *api = &lease.api();
        if (ocr::file_problem(tablaPath).empty())
            image.reset(pixRead(tablaPath));
        Pix *pix = image.get();
        if (!pix)
            throw ocr::Failure(platform::ErrorCode::WorkCopyNotWritten, "pixRead failed.");
        const int imgW = pixGetWidth(pix);
        const int imgH = pixGetHeight(pix);
        ocr::fail_if(ocr::image_size_problem(imgW, imgH, ocr::kMinEngineSide));
        // The line-free copy is written without a resolution; it has the page's.
        if (pixGetYRes(pix) <= 0) {
            const int ppi = ocr::jpeg_file_ppi(imgPath);
            if (ppi > 0)
                pixSetResolution(pix, ppi, ppi);
        }
        api->SetImage(pix);

        for (const TbPlanItem &step : tbimg_plan(tables, imgW, imgH)) {
            if (step.table < 0) {
                if (!setRectangle(*api, imgW, imgH, step.x, step.y, step.width, step.height))
                    continue;
                // A strip may hold several blocks (columns above or below a table): one
                // result each, in the engine's order.
                api->SetPageSegMode(ocr::kPagePsm);
                tesseract_add_blocks(*api, results);
                continue;
            }
            api->SetPageSegMode(ocr::kCellPsm);
            const TbStruct &t = tables[static_cast<size_t>(step.table)];
            auto table = std::make_unique<TesseractTableResult>();
            table->rowYs = t.rowYs;
            table->colXs = t.colXs;
            for (const TbTr &tr : t.rows) {
                std::vector<TesseractTableTd> row;
                for (const TbTd &cell : tr.cells) {
                    TesseractTableTd td;
                    td.colspan = cell.colspan;
                    td.rowspan = cell.rowspan;
                    td.width = std::abs(cell.right - cell.left);
                    // A degenerate cell is kept empty; an empty rectangle never reaches the
                    // engine.
                    if (setRectangle(*api, imgW, imgH, cell.left, cell.top, cell.right - cell.left,
                                     cell.bottom - cell.top))
                        tesseract_words(*api, td.block);
                    row.push_back(std::move(td));
                }
                table->rows.push_back(std::move(row));
            }
            results.add(std::move(table));
        }
    } catch (const std::exception &e) {
        if (err)
            *err = std::string(prefix) + e.what();
        if (kind)
            *kind = ocr::failure_code(e, platform::ErrorCode::RecognitionFailed);
    } catch (...) {
        if (err)
            *err = prefix;
        if (kind)
            *kind = platform::ErrorCode::RecognitionFailed;
    }
    return results;
}
