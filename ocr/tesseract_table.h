#pragma once

// Recognition of a page with ruled tables: every table cell is recognised inside its own
// rectangle, and the text around the tables in horizontal and vertical strips.

#include "platform/error_code.h"
#include "tabla.h"
#include "tesseract_result.h"

#include <string>
#include <vector>

// One step of a table page's recognition: a text strip (table < 0) or a table (its index in
// the sorted table list), with the strip's rectangle.
struct TbPlanItem
{
    int table = -1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The steps in page order for tables sorted by top, then left, on a page of imgW x imgH pixels.
// Tables with the same top form a band. For each band: the strip above it, then for each table
// the strip to its left and the table, then the strip right of the band; finally the strip
// below the last band. Strips of 50 pixels or less are left out, and strips stop two pixels
// short of the right and bottom edges.
std::vector<TbPlanItem> tbimg_plan(const std::vector<TbStruct> &tables, int imgW, int imgH);

// Recognises a page with table detection. Finds the tables with tabla (writing the line-free
// page to tablaPath) and recognises the line-free page cell by cell and strip by strip; a page
// without tables is recognised whole (tesseract_img2html on imgPath). On failure `err` gets
// "tesseract_tbimg2html failed. " and the reason, `kind` (may be null) its kind; the results
// completed before it are returned. The caller owns the results (tesseract_resultset_del).
TesseractResultSet tesseract_tbimg2html(const char *tessdataDir, const char *lang,
                                        const char *imgPath, const char *tablaPath,
                                        std::string *err, platform::ErrorCode *kind = nullptr);
