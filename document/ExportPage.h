#pragma once

#include "page_document.h"
#include "page_fields.h"
#include "page_record.h"

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVector>

#include <memory>

// What an export reads of one page: its record and its document as they were when the export
// started, taken on the interface thread. The export's own thread never touches the live page,
// and a page changed, removed or re-converted meanwhile leaves the files being written as they
// were when it started.
struct ExportPage
{
    doc::PageRecord record;
    // Never null; shared read-only with the page it was taken from.
    std::shared_ptr<const doc::PageDocument> document = std::make_shared<const doc::PageDocument>();
    int fieldSpacing = 3; // list mode's gap factor, for the formats that write fields

    const QString &src() const { return record.src; }
    const QString &orgSrc() const { return record.orgSrc; }
    // URL text of the picture the word boxes belong to (src when it was read as it is).
    QString viewSrc() const { return record.viewSrc.isEmpty() ? record.src : record.viewSrc; }
    // Read and not being read again: only such pages are written.
    bool recognised() const { return record.state == doc::PageState::Done; }
    const QString &mainlang() const { return record.options.mainlang; }
    const QStringList &otherlangs() const { return record.options.otherlangs; }
    // The picture the word boxes refer to; invalid when not known.
    QSize recognisedSize() const
    {
        return document->imageSize.empty()
                   ? QSize()
                   : QSize(document->imageSize.width, document->imageSize.height);
    }
    // The list-mode fields of the document.
    QList<OcrImgItemField> fields() const { return doc::shownFields(*document, fieldSpacing); }

    bool operator==(const ExportPage &o) const
    {
        return record == o.record && *document == *o.document && fieldSpacing == o.fieldSpacing;
    }
    bool operator!=(const ExportPage &o) const { return !(*this == o); }
};

using ExportPages = QVector<ExportPage>;
Q_DECLARE_METATYPE(ExportPages)
