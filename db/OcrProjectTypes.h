#pragma once

// The values the project store reads and writes. The store deals only in these; the page model
// turns them into page objects and back.

#include "platform/error_code.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

// One list-mode field of a page.
struct OcrImgItemField
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    // 0..100; below 90 the interface highlights the field.
    Q_PROPERTY(int conf MEMBER conf)
public:
    QString text;
    int conf = 100;

    bool operator==(const OcrImgItemField &o) const { return text == o.text && conf == o.conf; }
};
Q_DECLARE_METATYPE(OcrImgItemField)

// The stored state of a page: one row of the page table.
struct OcrImgItemRecord
{
    QString src;
    QString orgSrc;
    bool isRunning = true;
    bool isSuc = false;
    // A failed page: why (its status text, and the kind of failure); a recognised one: a note.
    QString errStr;
    platform::ErrorCode errCode = platform::ErrorCode::None;
    bool pageDewarp = false;
    bool detectTables = false;
    QString htmlResult;
    QString mainlang;
    QVariantList otherlangs;
    QByteArray ocrres; // the result blob
    // The picture shown for the page when it differs from src (the page turned upright), and
    // the size of the image the word boxes of ocrres refer to (0 x 0 when not known).
    QString viewSrc;
    int recWidth = 0;
    int recHeight = 0;
};

// The batch settings of a project: the one row of the settings table.
struct OcrModelSettings
{
    bool pageDewarp = false;
    bool detectTables = false;
    int fieldCspan = 3;
    int fieldWidth = 100;
    QString mainlang;
    QVariantList otherlangs;
    QDateTime createTime;
    bool rotateUpright = true;
};

// A page as read back: its row, its fields in order, and its item number in the file.
struct OcrStoredPage
{
    qint64 rowid = 0;
    OcrImgItemRecord record;
    QList<OcrImgItemField> fields;
};

// Everything a project file holds, as read by OcrProjectDb::readData.
struct OcrProjectData
{
    bool hasSettings = false; // false: the file has no settings row
    OcrModelSettings settings;
    QList<OcrStoredPage> pages; // in the order they were first stored
};
