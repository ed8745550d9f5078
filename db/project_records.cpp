// The records of a project: pages and the batch settings, written and read.
#include "OcrProjectDb.h"
#include "project_files.h"
#include "project_schema.h"
#include "sqlite3_qt.h"

#include "document/page_fields.h"

#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <QJsonDocument>

using namespace projectfiles;
using namespace projectschema;

// Every operation: no connection is NoProjectOpen; any SQLite failure its kind and text.
template <typename R, typename F> R OcrProjectDb::guarded(F &&body)
{
    // The lock is held until the body has returned or its exception has become a result, so the
    // helpers named Locked take no lock of their own and must be called under this one.
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    if (!connected())
        return R::fail(platform::ErrorCode::NoProjectOpen, "invalid db.");
    try {
        return body();
    } catch (const Sqlite3Exception &e) {
        // Caught ahead of the general handler so that SQLite's own code picks the error kind; the
        // handler below can only report Unknown.
        return R::fail(codeOfSqlite(e.errCode()), e.what());
    } catch (const std::exception &e) {
        return R::fail(platform::ErrorCode::Unknown, e.what());
    }
}

// Matches src as exact text and gives the page's rowid, with 0 for "not stored", which is why
// callers test for > 0. The caller must hold m_mutex and have a connection.
qint64 OcrProjectDb::findPageLocked(const QString &src)
{
    Sqlite3Sql sql("select rowid from ocritem where src=?");
    sql.addTextParam(src);
    Sqlite3Cursor c = m_db->queryThrow(sql);
    return c.moveNext() ? c.getInt64(0) : 0;
}

// A page that is not stored is a success holding 0; failure means no connection or an SQLite
// error.
platform::Result<qint64> OcrProjectDb::findPage(const QString &src)
{
    return guarded<platform::Result<qint64>>([&] { return findPageLocked(src); });
}

// Writes the page under its src, over a stored one if there is one. newRowid counts only for a
// page not stored yet: a page at 7 saved with newRowid 12 stays at 7. Several statements run here,
// so callers open a transaction around the call.
void OcrProjectDb::savePageLocked(const OcrStoredPage &page, qint64 newRowid)
{
    // The split into fields depends on m_fieldSpacing as it is now; saving other settings later
    // does not rewrite field rows already stored. A page without a document has no fields, and
    // loses those it had.
    const QList<OcrImgItemField> fields =
        page.document ? doc::shownFields(*page.document, m_fieldSpacing) : QList<OcrImgItemField>();
    QStringList texts;
    for (const OcrImgItemField &f : fields)
        texts << f.text;
    Sqlite3Row row = rowOfPage(page, texts);
    // "replace into" deletes the old row and inserts a new one. Without its old number the page
    // would move to another place, since readData lists by rowid, and its field rows would belong
    // to no page.
    qint64 rowid = findPageLocked(page.record.src);
    if (rowid > 0)
        row.setVal(QStringLiteral("rowid"), rowid);
    else if (newRowid > 0)
        row.setVal(QStringLiteral("rowid"), newRowid);
    m_db->executeThrow(
        row.insertSql(QStringLiteral("ocritem"), {}, QStringLiteral("replace into")));
    // SQLite may have chosen the number of a new page, so it is looked up by src before the field
    // rows refer to it.
    if (rowid <= 0)
        rowid = findPageLocked(page.record.src);
    // The list-mode fields as earlier versions read them: the document's.
    Sqlite3Sql clear("delete from ocritem_field where iitem=?");
    // All old fields go first: if a page shrinks from five fields to three, numbers 3 and 4 would
    // otherwise remain and be read back.
    clear.addInt64Param(rowid);
    m_db->executeThrow(clear);
    for (int i = 0; i < fields.size(); ++i) {
        Sqlite3Sql add("insert into ocritem_field(iitem,ifield,val,conf) values(?,?,?,?)");
        add.addInt64Param(rowid);
        add.addIntParam(i);
        add.addTextParam(fields.at(i).text);
        add.addIntParam(fields.at(i).conf);
        m_db->executeThrow(add);
    }
}

// The page row and its field rows are committed together, so a reader does not find one without
// the other.
platform::Result<void> OcrProjectDb::savePage(const OcrStoredPage &page)
{
    return guarded<platform::Result<void>>([&] {
        Sqlite3Transaction tran(*m_db);
        savePageLocked(page);
        tran.commit();
        return platform::Result<void>::success();
    });
}

// Updates a page that is already stored and never inserts one. It is a single statement, so it
// needs no transaction, and the rowid and field rows stay as they are.
platform::Result<void> OcrProjectDb::saveRecord(const doc::PageRecord &r)
{
    return guarded<platform::Result<void>>([&]() -> platform::Result<void> {
        // The document and what is made of it stay; so does what earlier versions read of
        // whether the page has a text (is_suc), which decides what its status column holds.
        Sqlite3Sql sql("update ocritem set org_src=?,view_src=?,state=?,options=?,notes=?,"
                       "is_running=?,page_dewarp=?,detect_tables=?,mainlang=?,otherlangs=?,"
                       "err=case when is_suc>0 then ? else ? end,"
                       "err_code=case when is_suc>0 then '' else ? end where src=?");
        // Values are bound by position: this order must follow the question marks above, with src
        // last for the where clause.
        sql.addTextParam(r.orgSrc);
        sql.addTextParam(r.viewSrc);
        sql.addTextParam(QString::fromLatin1(doc::pageStateName(r.state)));
        sql.addTextParam(
            QString::fromUtf8(QJsonDocument(r.options.toJson()).toJson(QJsonDocument::Compact)));
        sql.addTextParam(QString::fromUtf8(
            QJsonDocument(doc::notesToJson(r.notes)).toJson(QJsonDocument::Compact)));
        // A stopped page is also written as running here; the state column is what tells the two
        // apart.
        sql.addIntParam(r.busy() || r.state == doc::PageState::Stopped ? 1 : 0);
        sql.addIntParam(r.options.flatten ? 1 : 0);
        sql.addIntParam(r.options.tables ? 1 : 0);
        sql.addTextParam(r.options.mainlang);
        sql.addTextParam(otherlangs2str(r.options.otherlangs));
        // Both texts are bound and the SQL picks one. With is_suc 1, err gets the warning and
        // err_code becomes empty; with is_suc 0, err gets the error text and err_code its name.
        sql.addTextParam(r.warningText());
        sql.addTextParam(QString::fromStdString(r.error.text));
        sql.addTextParam(QString::fromLatin1(platform::errorCodeName(r.error.code)));
        sql.addTextParam(r.src);
        m_db->executeThrow(sql);
        // SQLite counts matched rows even when the values are the same as before, so zero means
        // that no page has this src.
        if (sqlite3_changes(m_db->handle) == 0)
            return platform::Result<void>::fail(platform::ErrorCode::Unknown,
                                                "The page is not in the project file.");
        return platform::Result<void>::success();
    });
}

platform::Result<void> OcrProjectDb::removePage(const QString &src)
{
    // The fields go first because their page number is found through the ocritem row. A src that
    // is not stored gives 0 and still ends in success.
    return guarded<platform::Result<void>>([&] {
        Sqlite3Transaction tran(*m_db);
        Sqlite3Sql fields("delete from ocritem_field where iitem=?");
        fields.addInt64Param(findPageLocked(src));
        m_db->executeThrow(fields);
        Sqlite3Sql item("delete from ocritem where src=?");
        item.addTextParam(src);
        m_db->executeThrow(item);
        tran.commit();
        return platform::Result<void>::success();
    });
}

platform::Result<void> OcrProjectDb::saveSettings(const OcrModelSettings &s)
{
    return guarded<platform::Result<void>>([&] {
        Sqlite3Row row;
        // The fixed number makes each save replace the same row, so the table does not gather old
        // settings.
        row.setVal(QStringLiteral("rowid"), 1);
        row.setVal(QStringLiteral("page_dewarp"), s.options.flatten ? 1 : 0);
        row.setVal(QStringLiteral("detect_tables"), s.options.tables ? 1 : 0);
        row.setVal(QStringLiteral("field_cspan"), s.fieldCspan);
        row.setVal(QStringLiteral("field_width"), s.fieldWidth);
        row.setVal(QStringLiteral("mainlang"), s.options.mainlang);
        row.setVal(QStringLiteral("otherlangs"), otherlangs2str(s.options.otherlangs));
        // Seconds are kept as 32 bits in a signed column, and readData casts them back: 3000000000
        // is stored as -1294967296 and read as 3000000000 again. Values from 4294967296 on would
        // wrap.
        row.setVal(QStringLiteral("create_time"), int(quint32(s.createTime.toSecsSinceEpoch())));
        row.setVal(QStringLiteral("rotate_upright"), s.options.rotate ? 1 : 0);
        row.setVal(
            QStringLiteral("options"),
            QString::fromUtf8(QJsonDocument(s.options.toJson()).toJson(QJsonDocument::Compact)));
        m_db->executeThrow(
            row.insertSql(QStringLiteral("ocrmodel"), {}, QStringLiteral("replace into")));
        // Set only after the write, so a failed save leaves the spacing used for fields unchanged.
        m_fieldSpacing = s.fieldCspan;
        return platform::Result<void>::success();
    });
}

platform::Result<void> OcrProjectDb::appendPages(const QList<OcrStoredPage> &pages)
{
    return guarded<platform::Result<void>>([&]() -> platform::Result<void> {
        Sqlite3Transaction tran(*m_db);
        for (const OcrStoredPage &page : pages) {
            // Pages saved earlier in this loop are found too, so a src given twice in the list is
            // refused like one already stored. The return comes before the only commit.
            if (findPageLocked(page.record.src) > 0)
                return platform::Result<void>::fail(
                    platform::ErrorCode::Unknown,
                    QStringLiteral("The page %1 is stored already.").arg(page.record.src));
            savePageLocked(page);
        }
        tran.commit();
        return platform::Result<void>::success();
    });
}

// Puts a page back under its former number where it can, because the order of numbers is the order
// of pages.
platform::Result<void> OcrProjectDb::restorePage(const OcrStoredPage &page)
{
    return guarded<platform::Result<void>>([&]() -> platform::Result<void> {
        Sqlite3Transaction tran(*m_db);
        if (findPageLocked(page.record.src) > 0)
            return platform::Result<void>::fail(
                platform::ErrorCode::Unknown,
                QStringLiteral("The page %1 is stored already.").arg(page.record.src));
        qint64 rowid = page.rowid;
        if (rowid > 0) {
            Sqlite3Sql taken("select 1 from ocritem where rowid=?");
            taken.addInt64Param(rowid);
            // Another page holds the number now, and "replace into" would delete that page. With 0
            // the restored page gets a new number instead.
            if (m_db->queryThrow(taken).moveNext())
                rowid = 0;
        }
        savePageLocked(page, rowid);
        tran.commit();
        return platform::Result<void>::success();
    });
}

namespace {

// Item numbers are probed one by one past a damaged stretch of the page table, up to this many.
constexpr qint64 kMaxProbe = 100000;

} // namespace

// Does not go through guarded: one failure there would end the whole read, while here each part
// has its own try. Only a missing connection fails; damage is reported inside a successful result,
// so callers must look at damage and unreadable.
platform::Result<OcrProjectData> OcrProjectDb::readData()
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    if (!connected())
        return platform::Result<OcrProjectData>::fail(platform::ErrorCode::NoProjectOpen,
                                                      "invalid db.");
    OcrProjectData out;
    QString firstError;
    auto note = [&](const QString &what, const std::exception &e) {
        out.unreadable << what;
        if (firstError.isEmpty())
            firstError = QString::fromUtf8(e.what());
    };

    // Stands when there is no settings row or it cannot be read. The settings are read before the
    // pages because pageOfRow needs this and m_fieldSpacing.
    bool rotate = true;
    try {
        Sqlite3Cursor c = m_db->queryThrow("select * from ocrmodel limit 1");
        if (c.moveNext()) {
            out.hasSettings = true;
            OcrModelSettings &s = out.settings;
            if (c.containsCol(QStringLiteral("options")))
                s.options = doc::PageOptions::fromJson(
                    QJsonDocument::fromJson(c.getTextBytes("options")).object());
            // The columns every version writes have the last word.
            s.options.flatten = c.getInt("page_dewarp") > 0;
            s.options.tables = c.getInt("detect_tables") > 0;
            s.options.mainlang = c.getText("mainlang");
            s.options.otherlangs = str2otherlangs(c.getText("otherlangs"));
            // NULL counts as on, and this column overrides what the options text said about
            // rotation.
            s.options.rotate = c.isNull("rotate_upright") || c.getInt("rotate_upright") > 0;
            s.fieldCspan = c.getInt("field_cspan");
            s.fieldWidth = c.getInt("field_width");
            s.createTime = QDateTime::fromSecsSinceEpoch(qint64(quint32(c.getInt("create_time"))));
            m_fieldSpacing = s.fieldCspan;
            rotate = s.options.rotate;
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("the project settings"), e);
    }

    // The item numbers first, then each page on its own: a damaged page costs that page only.
    QList<qint64> rowids;
    bool listed = true;
    try {
        Sqlite3Cursor c = m_db->queryThrow("select rowid from ocritem order by rowid asc");
        // Numbers gathered before a failure are kept, and the probing below goes on after the last
        // of them.
        while (c.moveNext())
            rowids << c.getInt64(0);
    } catch (const std::exception &e) {
        listed = false;
        if (firstError.isEmpty())
            firstError = QString::fromUtf8(e.what());
    }
    if (!listed) {
        // Past the damage the numbers can still be found one at a time.
        qint64 maxRowid = 0;
        try {
            Sqlite3Cursor c = m_db->queryThrow("select max(rowid) from ocritem");
            if (c.moveNext())
                maxRowid = c.getInt64(0);
        } catch (const std::exception &e) {
            // Not even the highest number can be read: the pages past the damage are lost,
            // and the list of pages is named unreadable below.
            maxRowid = 0;
            if (firstError.isEmpty())
                firstError = QString::fromUtf8(e.what());
        }
        // If the listing broke after 40 and the highest number is 900, 41 to 900 are tried. With a
        // highest number of 500000 the limit stops it at 100040.
        const qint64 from = rowids.isEmpty() ? 1 : rowids.last() + 1;
        for (qint64 id = from; id <= maxRowid && id < from + kMaxProbe; ++id)
            rowids << id;
        if (maxRowid == 0)
            out.unreadable << QStringLiteral("the list of pages");
    }

    for (int i = 0; i < rowids.size(); ++i) {
        const qint64 rowid = rowids.at(i);
        QStringList fields;
        bool fieldsRead = true;
        try {
            Sqlite3Sql sql("select val from ocritem_field where iitem=? order by ifield asc");
            sql.addInt64Param(rowid);
            Sqlite3Cursor f = m_db->queryThrow(sql);
            while (f.moveNext())
                fields << f.getText(0);
        } catch (const std::exception &e) {
            fieldsRead = false;
            // A half-read list is dropped, so the page is not given some of its fields as if they
            // were all.
            fields.clear();
            if (firstError.isEmpty())
                firstError = QString::fromUtf8(e.what());
        }
        try {
            Sqlite3Sql sql("select rowid, * from ocritem where rowid=?");
            sql.addInt64Param(rowid);
            Sqlite3Cursor c = m_db->queryThrow(sql);
            if (!c.moveNext())
                continue; // a number probed past damage that was never used
            OcrStoredPage page = pageOfRow(c, fields, m_fieldSpacing, rotate);
            // Reported only once the page row is read, since its src supplies the name and an
            // unused number should report nothing.
            if (!fieldsRead)
                out.unreadable << QStringLiteral("the list-mode fields of %1")
                                      .arg(QFileInfo(page.record.src).fileName());
            out.pages << page;
        } catch (const std::exception &e) {
            // The number shown is the place in the list of numbers, not the rowid; unused probed
            // numbers count in it as well.
            note(QStringLiteral("page %1").arg(i + 1), e);
        }
    }

    // The listing failed although every number tried could be read or was unused, so pages may
    // still be absent and the result must not look complete.
    if (!listed && out.unreadable.isEmpty())
        out.unreadable << QStringLiteral("some pages");
    // The file opened and its key fits: what cannot be read of it is damage, not a full disk.
    if (!out.unreadable.isEmpty())
        out.damage = platform::Error::of(
            platform::ErrorCode::ProjectDamaged,
            firstError.isEmpty() ? QStringLiteral("the project file is damaged") : firstError);
    return out;
}
