#pragma once

#include <QString>

class OcrImgItem;

// One output file of an export. The job calls init once, handle for every page of the file
// (index counts from 0 within the file) and close at the end, and checks hasErr after each
// call. Handlers report failures only through hasErr and lastErr.
class AbsExportHandler
{
public:
    virtual ~AbsExportHandler() = default;
    virtual void init(const QString &path) = 0;
    virtual void handle(const OcrImgItem *item, int index) = 0;
    virtual void close() = 0;

    bool hasErr = false;
    QString lastErr;

protected:
    void fail(const QString &text)
    {
        hasErr = true;
        lastErr = text;
    }
};

// Factories by export type; the type text is the export dialog's entry (only CSV reads it).
// The caller owns the returned handler.
AbsExportHandler *CreateTxtHandler(const QString &typeInfo);
AbsExportHandler *CreateDocxHandler(const QString &typeInfo);
AbsExportHandler *CreateHtmlHandler(const QString &typeInfo);
AbsExportHandler *CreateXlsxHandler(const QString &typeInfo);
AbsExportHandler *CreateCsvHandler(const QString &typeInfo);
