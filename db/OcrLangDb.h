#pragma once

#include "platform/result.h"

#include <QDir>
#include <QObject>
#include <QStringList>

class Sqlite3DB;

// The process-wide connection to the language catalogue (a copy of the resource
// ":/qrc/ocrlangfile.db" in this process's own working folder, so that processes starting
// together never share one), opened read-only on first use, with the SQL function
// fvalid(code) = 1 when the language's data file is installed. Safe to call from any thread;
// queries on it are serialised by SQLite. A failure to open it is kept for
// OcrLangDb::catalogueProblem() (nothing is printed), and opening is tried again at the next
// call.
Sqlite3DB &ocrLangDb();

// The recognition-language catalogue and the installed language-data files.
class OcrLangDb : public QObject
{
    Q_OBJECT
public:
    explicit OcrLangDb(QObject *parent = nullptr);

    // English and native name of a language code; empty for an unknown code.
    Q_INVOKABLE QString engName(const QString &key) const;
    Q_INVOKABLE QString nativeName(const QString &key) const;
    // Absolute path of the language-data folder (created when missing).
    Q_INVOKABLE QString tdataPath() const;
    // Absolute path of a language's data file: "<tdata>/<key>.traineddata".
    Q_INVOKABLE QString langFilePath(const QString &key) const;
    Q_INVOKABLE bool isLangExists(const QString &key) const;
    // Where a language's data file is downloaded from: the language-data service
    // (LEXIRO_LANGDATA_URL) with "tdata.php?k=" and the code.
    Q_INVOKABLE QString downloadUrl(const QString &key) const;
    // The page for downloading it by hand, on the product's web site (LEXIRO_WEB_URL).
    Q_INVOKABLE QString manualDownloadUrl(const QString &key) const;

    // Codes whose English or native name contains `kw` (SQL LIKE: case-insensitive for A-Z,
    // '%' and '_' are wildcards), installed languages first, each group by English name.
    // When the catalogue cannot be opened or read, the reason (also in catalogueProblem()).
    platform::Result<QStringList> langs(const QString &kw) const;

    // Why the catalogue could not be used at its last use: it could not be opened ("the
    // language catalogue cannot be copied to ...: No space left on device"), or its last
    // query failed ("the language catalogue cannot be read: file is not a database"). Empty
    // when it is open and its last query succeeded.
    static QString catalogueProblem();

    // The folder holding the language-data files ("<app data>/tdata"); created, with its
    // parents, on every call.
    static QDir tdataDir();
};
