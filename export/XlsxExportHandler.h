#pragma once

#include "AbsExportHandler.h"

struct lxw_workbook;
struct lxw_worksheet;

// A spreadsheet with one row per page and one string cell per list-mode field.
class XlsxExportHandler : public AbsExportHandler
{
public:
    // Excel's limit of characters in one cell; longer fields are cut to fit.
    static constexpr int kMaxCellChars = 32767;

    XlsxExportHandler() = default;
    ~XlsxExportHandler() override;
    void init(const QString &path) override;
    void handle(const OcrImgItem *item, int index) override;
    // Writes the file; a failure (folder gone, disk full) is reported, not lost.
    void close() override;

private:
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_worksheet = nullptr;
};
