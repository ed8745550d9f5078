#pragma once

#include "platform/error_code.h"

#include <QString>
#include <QStringList>

struct ExportPage;

// One output file of an export. The job sets `title`, calls init once with a temporary path in
// the target folder, handle for every page of the file (index counts from 0 within the file)
// and close at the end, and checks hasErr after each call. Only after a successful close does
// the job move the file to its final name; otherwise it deletes it. Handlers report failures
// only through hasErr and lastErr.
class AbsExportHandler
{
public:
    virtual ~AbsExportHandler() = default;
    virtual void init(const QString &path) = 0;
    virtual void handle(const ExportPage &page, int index) = 0;
    virtual void close() = 0;

    bool hasErr = false;
    QString lastErr;
    // The kind of the failure: the file could not be written, unless the handler says otherwise.
    platform::ErrorCode errCode = platform::ErrorCode::None;
    // The document title where the format has one (HTML, hOCR, DOCX): the file's final base name.
    QString title;
    // Options of the formats that have them (PDF), set by the job before init.
    bool pdfA = false;             // a PDF/A-2B file
    bool layerOnTextPages = false; // pages kept from a PDF get a text layer even if they show text
    // Things the person exporting should know although the file is complete, e.g. characters
    // the chosen encoding could not hold. Shown with the result.
    QStringList notes;

protected:
    void fail(const QString &text, platform::ErrorCode code = platform::ErrorCode::ExportNotWritten)
    {
        if (hasErr)
            return; // the first failure is the one to report
        hasErr = true;
        lastErr = text;
        errCode = code;
    }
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
