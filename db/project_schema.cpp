// The project file's tables and their versions; a page row read and written in both forms.
#include "project_schema.h"

#include "sqlite3_qt.h"

#include "document/legacy_results.h"
#include "document/page_codec.h"
#include "document/page_edit.h"
#include "document/page_fields.h"
#include "document/page_results.h"
#include "document/page_text.h"
#include "document/text_align.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <stdexcept>

namespace projectschema {

namespace {

// What a row's document was made with: the columns earlier versions read. A row whose columns
// no longer give this was changed by such a version after this one wrote it, and is read from
// those columns again.
QByteArray basisOf(const QString &html, const QByteArray &ocrres, const QStringList &fields)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(html.toUtf8());
    h.addData("\0", 1);
    h.addData(ocrres);
    for (const QString &f : fields) {
        h.addData("\0", 1);
        h.addData(f.toUtf8());
    }
    return h.result().toHex();
}

// Earlier versions kept what a recognised page's reading told in its status text, the
// flattening's note last and starting with this mark.
constexpr char kOldNotFlattenedMark[] = "Not flattened: ";

ocr::PageNotes notesOfOldStatus(const QString &status)
{
    ocr::PageNotes notes;
    const int at = status.indexOf(QLatin1String(kOldNotFlattenedMark));
    const QString before = (at < 0 ? status : status.left(at)).trimmed();
    if (!before.isEmpty())
        notes.push_back({ocr::NoteCode::Other, before.toStdString()});
    if (at >= 0)
        notes.push_back({ocr::NoteCode::NotFlattened, status.mid(at).trimmed().toStdString()});
    return notes;
}

// The list-mode corrections of an earlier version's page brought into its document: the
// stored fields matched with those the results give (`original`, at the project's spacing),
// field by field; a field changed gets its text, one removed loses its words, one added at
// the end becomes a line of its own.
void bringInFields(doc::PageDocument &d, const std::vector<doc::Field> &original,
                   const QStringList &stored)
{
    QStringList originalTexts;
    for (const doc::Field &f : original)
        originalTexts << f.text;
    for (const doc::AlignRun &run : doc::alignWords(originalTexts, stored)) {
        if (run.kept)
            continue;
        for (int i = 0; i < std::max(run.oldCount, run.newCount); ++i) {
            const bool hasOld = i < run.oldCount;
            const bool hasNew = i < run.newCount;
            if (hasOld)
                doc::setWordsText(d, original[size_t(run.oldFirst + i)].words,
                                  hasNew ? stored.at(run.newFirst + i) : QString());
            else
                doc::addField(d, stored.at(run.newFirst + i));
        }
    }
}

OcrStoredPage pageOfLegacyRow(const Sqlite3Cursor &c, const QStringList &fields, int fieldSpacing,
                              bool rotate)
{
    OcrStoredPage p;
    p.rowid = c.getInt64("rowid");
    doc::PageRecord &r = p.record;
    r.src = c.getText("src");
    r.orgSrc = c.getText("org_src");
    r.viewSrc = c.getText("view_src");
    r.options.mainlang = c.getText("mainlang");
    r.options.otherlangs = str2otherlangs(c.getText("otherlangs"));
    r.options.flatten = c.getInt("page_dewarp") > 0;
    r.options.tables = c.getInt("detect_tables") > 0;
    r.options.rotate = rotate;
    const bool running = c.getInt("is_running") > 0;
    const bool recognised = c.getInt("is_suc") > 0;
    const QString status = c.getText("err");
    // Pages stored before the kind of failure was kept: a failed page's is not known.
    platform::ErrorCode code = platform::errorCodeFromName(c.getText("err_code").toStdString());
    if (code == platform::ErrorCode::None && !recognised && !status.isEmpty())
        code = platform::ErrorCode::Unknown;
    if (recognised)
        r.notes = notesOfOldStatus(status);
    else if (code != platform::ErrorCode::None)
        r.error = platform::Error::of(code, status);
    r.state = running      ? doc::PageState::Waiting
              : recognised ? doc::PageState::Done
                           : doc::PageState::Failed;
    if (!recognised && !running && !r.error.failed())
        r.error = platform::Error::of(platform::ErrorCode::Unknown, status);
    if (!recognised)
        return p;

    const TesseractResultSet results = doc::resultsFromBlob(c.getBlob("ocrres"));
    const ocr::SizeI size{std::max(0, c.getInt("rec_width")), std::max(0, c.getInt("rec_height"))};
    doc::PageDocument d = doc::fromResults(results, size.empty() ? ocr::SizeI() : size);
    const std::vector<doc::Field> original = doc::fields(d, fieldSpacing);
    // The text as the person corrected it in files mode: whatever the mark-up holds that the
    // results do not.
    const QString html = c.getText("html");
    const QString recognisedHtml =
        QString::fromStdString(tesseract_resultset_html(results, 5, nullptr));
    if (QString::fromStdString(page_html_upgrade(html.toStdString())) != recognisedHtml)
        doc::applyText(d, doc::readMarkup(html));
    // Then the fields as the person left them in list mode; where both views changed the
    // same words, the fields' text is the one kept.
    if (!fields.isEmpty())
        bringInFields(d, original, fields);
    p.document = std::make_shared<const doc::PageDocument>(std::move(d));
    return p;
}

void addColumn(Sqlite3DB &db, const char *table, const char *column, const char *type)
{
    if (db.tbInfo(QLatin1String(table)).contains(QLatin1String(column)))
        return;
    db.executeThrow(
        Sqlite3Sql(QStringLiteral("alter table %1 add column %2 %3")
                       .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type))));
}

void setVersion(Sqlite3DB &db, int v)
{
    db.executeThrow(Sqlite3Sql(QStringLiteral("PRAGMA user_version=%1").arg(v)));
}

// Version 0 to 1: the columns earlier releases added as they went.
void toVersion1(Sqlite3DB &db)
{
    Sqlite3Transaction tran(db);
    addColumn(db, "ocritem", "view_src", "varchar");
    addColumn(db, "ocritem", "rec_width", "int");
    addColumn(db, "ocritem", "rec_height", "int");
    addColumn(db, "ocritem", "err_code", "varchar");
    addColumn(db, "ocrmodel", "rotate_upright", "int");
    setVersion(db, 1);
    tran.commit();
}

// Version 1 to 2: every page gets its document and record, made from what it had.
void toVersion2(Sqlite3DB &db)
{
    Sqlite3Transaction tran(db);
    addColumn(db, "ocritem", "state", "varchar");
    addColumn(db, "ocritem", "options", "varchar");
    addColumn(db, "ocritem", "notes", "varchar");
    addColumn(db, "ocritem", "doc", "blob");
    addColumn(db, "ocritem", "doc_basis", "varchar");
    addColumn(db, "ocrmodel", "options", "varchar");
    int spacing = 3;
    bool rotate = true;
    {
        Sqlite3Cursor m = db.queryThrow("select * from ocrmodel limit 1");
        if (m.moveNext()) {
            spacing = m.isNull("field_cspan") ? 3 : m.getInt("field_cspan");
            rotate = m.isNull("rotate_upright") || m.getInt("rotate_upright") > 0;
        }
    }
    QList<qint64> rowids;
    {
        Sqlite3Cursor c = db.queryThrow("select rowid from ocritem order by rowid asc");
        while (c.moveNext())
            rowids << c.getInt64(0);
    }
    for (qint64 rowid : rowids) {
        // A page that cannot be read stays as it is: reading the project names it.
        OcrStoredPage page;
        QStringList fields;
        try {
            Sqlite3Sql fsql("select val from ocritem_field where iitem=? order by ifield asc");
            fsql.addInt64Param(rowid);
            Sqlite3Cursor f = db.queryThrow(fsql);
            while (f.moveNext())
                fields << f.getText(0);
            Sqlite3Sql sql("select rowid, * from ocritem where rowid=?");
            sql.addInt64Param(rowid);
            Sqlite3Cursor c = db.queryThrow(sql);
            if (!c.moveNext())
                continue;
            page = pageOfLegacyRow(c, fields, spacing, rotate);
        } catch (const std::exception &) {
            continue;
        }
        const QList<OcrImgItemField> now =
            page.document ? doc::shownFields(*page.document, spacing) : QList<OcrImgItemField>();
        QStringList texts;
        for (const OcrImgItemField &f : now)
            texts << f.text;
        Sqlite3Row row = rowOfPage(page, texts);
        row.setVal(QStringLiteral("rowid"), rowid);
        db.executeThrow(
            row.insertSql(QStringLiteral("ocritem"), {}, QStringLiteral("replace into")));
        Sqlite3Sql clear("delete from ocritem_field where iitem=?");
        clear.addInt64Param(rowid);
        db.executeThrow(clear);
        for (int i = 0; i < now.size(); ++i) {
            Sqlite3Sql add("insert into ocritem_field(iitem,ifield,val,conf) values(?,?,?,?)");
            add.addInt64Param(rowid);
            add.addIntParam(i);
            add.addTextParam(now.at(i).text);
            add.addIntParam(now.at(i).conf);
            db.executeThrow(add);
        }
    }
    setVersion(db, 2);
    tran.commit();
}

} // namespace

const char *schemaSql()
{
    return "create table ocrmodel(page_dewarp int,detect_tables int,field_cspan int,"
           "field_width int,mainlang varchar,otherlangs varchar,create_time int,"
           "rotate_upright int,options varchar);"
           "create table ocritem(src varchar PRIMARY KEY NOT NULL,sort int,org_src varchar,"
           "is_running int,is_suc int,err varchar,page_dewarp int,detect_tables int,"
           "html varchar,mainlang varchar,otherlangs varchar,ocrres blob,view_src varchar,"
           "rec_width int,rec_height int,err_code varchar,state varchar,options varchar,"
           "notes varchar,doc blob,doc_basis varchar);"
           "create table ocritem_field(iitem int NOT NULL,ifield int NOT NULL,val varchar,"
           "conf int,primary key(iitem, ifield));"
           "PRAGMA user_version=2;";
}

int version(Sqlite3DB &db)
{
    Sqlite3Cursor c = db.queryThrow("PRAGMA user_version");
    return c.moveNext() ? c.getInt(0) : 0;
}

void upgrade(Sqlite3DB &db)
{
    int v = version(db);
    if (v < 1) {
        toVersion1(db);
        v = 1;
    }
    if (v < 2)
        toVersion2(db);
}

QString otherlangs2str(const QStringList &langs)
{
    return langs.join(QLatin1Char('+'));
}

QStringList str2otherlangs(const QString &text)
{
    return text.split(QLatin1Char('+'), Qt::SkipEmptyParts);
}

OcrStoredPage pageOfRow(const Sqlite3Cursor &c, const QStringList &fields, int fieldSpacing,
                        bool rotate)
{
    const bool current =
        c.containsCol(QStringLiteral("doc_basis")) && !c.isNull("doc_basis") &&
        c.getTextBytes("doc_basis") == basisOf(c.getText("html"), c.getBlob("ocrres"), fields);
    if (!current)
        return pageOfLegacyRow(c, fields, fieldSpacing, rotate);
    OcrStoredPage p;
    p.rowid = c.getInt64("rowid");
    doc::PageRecord &r = p.record;
    r.src = c.getText("src");
    r.orgSrc = c.getText("org_src");
    r.viewSrc = c.getText("view_src");
    r.state = doc::pageStateFromName(c.getText("state"));
    r.options =
        doc::PageOptions::fromJson(QJsonDocument::fromJson(c.getTextBytes("options")).object());
    r.notes = doc::notesFromJson(QJsonDocument::fromJson(c.getTextBytes("notes")).array());
    const platform::ErrorCode code =
        platform::errorCodeFromName(c.getText("err_code").toStdString());
    if (code != platform::ErrorCode::None)
        r.error = platform::Error::of(code, c.getText("err"));
    if (!c.isNull("doc")) {
        platform::Result<doc::PageDocument> d = doc::deserialize(c.getBlob("doc"));
        if (!d)
            throw std::runtime_error(d.error().text);
        p.document = std::make_shared<const doc::PageDocument>(std::move(d).value());
    }
    if (r.state == doc::PageState::Done && !p.document)
        p.document = std::make_shared<const doc::PageDocument>();
    return p;
}

Sqlite3Row rowOfPage(const OcrStoredPage &page, const QStringList &fields)
{
    const doc::PageRecord &r = page.record;
    const doc::PageDocument *d = page.document.get();
    const QString html = d ? doc::pageHtml(*d) : QString();
    const QByteArray ocrres = doc::resultsBlob(d ? doc::toResults(*d) : TesseractResultSet());
    Sqlite3Row row;
    row.setVal(QStringLiteral("src"), r.src);
    row.setVal(QStringLiteral("org_src"), r.orgSrc);
    // What earlier versions read: a page not read yet counts as running (they read it on
    // loading), a read one as succeeded, its status the failure or the notes to heed.
    row.setVal(QStringLiteral("is_running"),
               r.busy() || r.state == doc::PageState::Stopped ? 1 : 0);
    row.setVal(QStringLiteral("is_suc"), d ? 1 : 0);
    row.setVal(QStringLiteral("err"), d ? r.warningText() : QString::fromStdString(r.error.text));
    row.setVal(QStringLiteral("err_code"),
               d ? QString() : QString::fromLatin1(platform::errorCodeName(r.error.code)));
    row.setVal(QStringLiteral("page_dewarp"), r.options.flatten ? 1 : 0);
    row.setVal(QStringLiteral("detect_tables"), r.options.tables ? 1 : 0);
    row.setVal(QStringLiteral("html"), html);
    row.setVal(QStringLiteral("mainlang"), r.options.mainlang);
    row.setVal(QStringLiteral("otherlangs"), otherlangs2str(r.options.otherlangs));
    row.setVal(QStringLiteral("ocrres"), ocrres);
    row.setVal(QStringLiteral("view_src"), r.viewSrc);
    row.setVal(QStringLiteral("rec_width"), d ? d->imageSize.width : 0);
    row.setVal(QStringLiteral("rec_height"), d ? d->imageSize.height : 0);
    row.setVal(QStringLiteral("state"), QString::fromLatin1(doc::pageStateName(r.state)));
    row.setVal(QStringLiteral("options"),
               QString::fromUtf8(QJsonDocument(r.options.toJson()).toJson(QJsonDocument::Compact)));
    row.setVal(
        QStringLiteral("notes"),
        QString::fromUtf8(QJsonDocument(doc::notesToJson(r.notes)).toJson(QJsonDocument::Compact)));
    row.setVal(QStringLiteral("doc"), d ? QVariant(doc::serialize(*d)) : QVariant());
    row.setVal(QStringLiteral("doc_basis"), QString::fromLatin1(basisOf(html, ocrres, fields)));
    return row;
}

} // namespace projectschema
