#pragma once

#include "AbsExportHandler.h"

#include "page_layout.h"

#include <QFile>

// hOCR as a recognition engine writes it: one XHTML document with an ocr_page per page (the
// file the person added, the page of it for a PDF, the picture's size and resolution, the
// language), an ocr_carea per text band or table, an ocr_par per paragraph the engine found,
// ocr_line per line (with its baseline and letter sizes where known) and ocrx_word per word,
// each with its bbox in pixels of the page picture, words with their confidence (x_wconf). A
// corrected page carries its corrected text (see page_layout.h).
class HocrExportHandler : public AbsExportHandler
{
protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

public:
    // The page of its PDF a page shows, from 0; 0 for a page that is a picture of its own.
    static int sourcePageNumber(const ExportPage &page);
    // A line's title properties: bbox, and baseline, x_size, x_descenders and x_ascenders
    // where the engine measured them; `s` scales recognised pixels to picture pixels.
    static QByteArray lineProperties(const exportutil::LayoutLine &line, double s);

private:
    bool write(const QByteArray &bytes);

    QFile m_file;
    int m_page = 0;
};
