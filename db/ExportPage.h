#pragma once

#include "db/OcrProjectTypes.h"
#include "ocr/tesseract_result.h"

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// What an export reads of one page: a copy taken on the interface thread when the export
// starts, so the export's own thread never touches the live page, and a page changed, removed
// or re-converted meanwhile leaves the files being written as they were when it started.
struct ExportPage
{
    QString src;     // URL text of the page picture as added (a PDF's rendered page)
    QString orgSrc;  // URL text of the file the person added (the PDF for each of its pages)
    QString viewSrc; // URL text of the picture the word boxes belong to (src when not turned)
    // Recognised and not being converted again: only such pages are written.
    bool recognised = false;
    QString htmlResult;            // the page's current text as page HTML (corrections included)
    QList<OcrImgItemField> fields; // the list-mode fields, as the person left them
    QSize recognisedSize;          // the image the word boxes refer to; invalid when not known
    QString mainlang;              // recognition languages, engine codes ("eng", "fra", ...)
    QStringList otherlangs;
    // The recognition results (word boxes, lines, tables); never null.
    std::shared_ptr<const TesseractResultSet> results =
        std::make_shared<const TesseractResultSet>();

    // Column width percentages of the n-th table among the results (counting tables only);
    // empty when there is no such table.
    QList<int> tdWidthPcts(int n) const
    {
        int k = 0;
        for (const AbsTesseractResult *r : *results) {
            const auto *table = dynamic_cast<const TesseractTableResult *>(r);
            if (table && k++ == n) {
                const std::vector<int> p = table->tdWidthPcts();
                return QList<int>(p.begin(), p.end());
            }
        }
        return QList<int>();
    }

    bool operator==(const ExportPage &o) const
    {
        return src == o.src && orgSrc == o.orgSrc && viewSrc == o.viewSrc &&
               recognised == o.recognised && htmlResult == o.htmlResult && fields == o.fields &&
               recognisedSize == o.recognisedSize && mainlang == o.mainlang &&
               otherlangs == o.otherlangs && results == o.results;
    }
    bool operator!=(const ExportPage &o) const { return !(*this == o); }
};

using ExportPages = QVector<ExportPage>;
Q_DECLARE_METATYPE(ExportPages)
