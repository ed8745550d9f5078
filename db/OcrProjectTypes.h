#pragma once

// The values the project store reads and writes. The store deals only in these; the page model
// turns them into page objects and back.

#include "document/page_document.h"
#include "document/page_record.h"
#include "platform/error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The batch settings of a project: the one row of the settings table.
struct OcrModelSettings
{
    doc::PageOptions options; // what pages added next get
    int fieldCspan = 3;       // list mode's gap factor
    int fieldWidth = 100;     // list mode's field width, pixels
    QDateTime createTime;
};

// A page as stored: its record, its document (null while the page has no text: never read,
// failed, or stopped before it was read), and its item number in the file.
struct OcrStoredPage
{
    qint64 rowid = 0;
    doc::PageRecord record;
    std::shared_ptr<const doc::PageDocument> document;
};

// Everything a project file holds, as read by OcrProjectDb::readData.
struct OcrProjectData
{
    bool hasSettings = false; // false: the file has no settings row
    OcrModelSettings settings;
    QList<OcrStoredPage> pages; // in the order they were first stored
    // What could not be read of a damaged file ("page 3", "the list-mode fields of scan.png"),
    // and why (its first failure); empty and no error when everything was read.
    QStringList unreadable;
    platform::Error damage;
};
