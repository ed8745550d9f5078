#pragma once

#include "AbsExportHandler.h"

#include <QFile>

// hOCR: one XHTML document with an ocr_page per page (its image file and size), an ocr_carea
// and ocr_par per text band or table, ocr_line per line and ocrx_word per word, each with its
// bbox in pixels of the page image, words with their confidence (x_wconf). A corrected page
// carries its corrected text (see page_layout.h).
class HocrExportHandler : public AbsExportHandler
{
public:
    void init(const QString &path) override;
    void handle(const ExportPage &page, int index) override;
    void close() override;

private:
    bool write(const QByteArray &bytes);

    QFile m_file;
    int m_page = 0;
};
