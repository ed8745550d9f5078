#pragma once

// The project file's tables, their versions, and the page row in both its forms: the page
// document and record of the current version, and the columns earlier versions wrote (kept
// written beside them, so those versions still read a project of this one).

#include "OcrProjectTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

class Sqlite3Cursor;
class Sqlite3DB;
class Sqlite3Row;

namespace projectschema {

// Versions of the file (PRAGMA user_version):
//   0  the first tables (ocrmodel, ocritem, ocritem_field); earlier releases also added
//      view_src, rec_width, rec_height, err_code and rotate_upright without counting versions;
//   1  those added columns;
//   2  the page document and record: ocritem.state, options, notes, doc, doc_basis, and
//      ocrmodel.options.
constexpr int kVersion = 2;

// The tables of a new file, at kVersion.
const char *schemaSql();

// The file's version.
int version(Sqlite3DB &db);
// Brings the file to kVersion, one step per version, each in a transaction of its own (a
// step that fails leaves the file at the version before it). The pages of a file older than
// version 2 get their documents: the results as read, with the text as the person corrected
// it and the list-mode fields as the person left them brought in (pageOfLegacyRow). Throws
// Sqlite3Exception (from the wrapper) on failure; a file of a later version is left as it is
// and the caller refuses it.
void upgrade(Sqlite3DB &db);

// Language lists as earlier versions store them: joined by "+"; read without empty parts.
QString otherlangs2str(const QStringList &langs);
QStringList str2otherlangs(const QString &text);

// The page of a row of ocritem ("select rowid, * ..."): from its document and record when it
// has them and no earlier version changed the row since (doc_basis), else from the columns
// earlier versions read. `fields` are the row's list-mode fields as stored (ocritem_field, in
// order), `fieldSpacing` and `rotate` the project's settings. Throws Sqlite3Exception when
// the row cannot be read, and std::runtime_error when its document is damaged.
OcrStoredPage pageOfRow(const Sqlite3Cursor &c, const QStringList &fields, int fieldSpacing,
                        bool rotate);

// The row of a page, every column of the current version, ready for "replace into ocritem".
// `fields` are the list-mode fields written beside it for earlier versions (its document's at
// the project's field spacing), which the row's doc_basis covers.
Sqlite3Row rowOfPage(const OcrStoredPage &page, const QStringList &fields);

} // namespace projectschema
