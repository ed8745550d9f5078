#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>

struct ExportPage;

// One output file of an export. The job sets `title` and the format's options, calls init once
// with a temporary path in the target folder, handle for every page of the file (index counts
// from 0 within the file) and close at the end; each returns whether the file can still be
// written, and the first failure ends the export. Only after a successful close does the job
// move the file to its final name; otherwise it deletes it.
//
// A handler writes through doInit, doHandle and doClose, and reports a failure with fail():
// the first one is what the calls return from then on.
class AbsExportHandler
{
public:
    virtual ~AbsExportHandler() = default;
    platform::Result<void> init(const QString &path);
    platform::Result<void> handle(const ExportPage &page, int index);
    platform::Result<void> close();

    // The document title where the format has one (HTML, hOCR, DOCX): the file's final base name.
    QString title;
    // Options of the formats that have them (PDF), set by the job before init.
    bool pdfA = false;             // a PDF/A-2B file
    bool layerOnTextPages = false; // pages kept from a PDF get a text layer even if they show text
    // Things the person exporting should know although the file is complete, e.g. characters
    // the chosen encoding could not hold. Shown with the result.
    const QStringList &notes() const { return m_notes; }

protected:
    virtual void doInit(const QString &path) = 0;
    virtual void doHandle(const ExportPage &page, int index) = 0;
    virtual void doClose() = 0;

    // The file cannot be written as it should be; the kind is ExportNotWritten unless the
    // handler knows better (a full disk).
    void fail(const QString &text,
              platform::ErrorCode code = platform::ErrorCode::ExportNotWritten);
    bool failed() const { return m_error.failed(); }
    void note(const QString &text) { m_notes << text; }

private:
    platform::Result<void> outcome() const;

    platform::Error m_error;
    QStringList m_notes;
};

// Factories of the handlers; the caller owns the returned handler.
AbsExportHandler *CreateTxtHandler();
AbsExportHandler *CreateDocxHandler();
AbsExportHandler *CreateHtmlHandler();
AbsExportHandler *CreateXlsxHandler();
AbsExportHandler *CreateCsvUtf8Handler();
AbsExportHandler *CreateCsvAnsiHandler();
AbsExportHandler *CreatePdfHandler();
AbsExportHandler *CreateHocrHandler();
