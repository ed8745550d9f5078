/*
 * Runs the Qt wrapper around SQLite against real database files and checks what comes back: bound
 * values, cursors, transactions, generated inserts, column types and keyed files. Most database
 * tests start from openFresh, write through Sqlite3DB and read the result with a Sqlite3Cursor.
 * Errors from the calls ending in Throw arrive as Sqlite3Exception. The files share one temporary
 * folder for the whole run, so each test uses its own file name. Keyed files are closed before
 * their bytes are read or another program opens them.
 */
#include "db/sqlite3_qt.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

namespace {

// A file that cannot be opened also gives an empty array, so a caller that checks for the absence
// of some text must check the size first.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One object serves the whole run, and with it one temporary folder that is removed at the end.
// Files of finished tests stay there until then.
class TestSqlite3Qt : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // A fresh in-file database with one table t(a, b).
    void openFresh(Sqlite3DB &db, const char *name)
    {
        // The name must not have been used before: if the file already holds t, creating the table
        // throws. The tests pass 6 where the file is new and 2 where an earlier connection has
        // made it.
        db.openThrow(m_tmp.filePath(name), QByteArray(), 6);
        db.executeThrow("create table t(a, b)");
    }

private slots:
    // Ties the tests to one version number of the wrapper; changing it there means changing it
    // here.
    void version() { QCOMPARE(sqlite_qt_version(), 8); }

    // The kind picks the add call in binding(), the type is what SQLite's typeof() must say, and
    // stored holds the bytes expected back. Numbers are expected in their text form.
    void binding_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("stored");
        QTest::addRow("null") << 0 << "null" << QByteArray();
        QTest::addRow("int") << 1 << "integer" << QByteArray("-7");
        // This is 2^53 + 1, the first whole number a double cannot hold. A detour through double
        // would give 9007199254740992.
        QTest::addRow("int64") << 2 << "integer" << QByteArray("9007199254740993");
        QTest::addRow("double") << 3 << "real" << QByteArray("2.5");
        QTest::addRow("text_stops_at_zero_byte") << 4 << "text" << QByteArray("ab");
        // The length is passed because the constructor would otherwise stop at the zero byte and
        // leave two of the five bytes.
        QTest::addRow("blob_keeps_all_bytes") << 5 << "blob" << QByteArray("ab\0cd", 5);
        QTest::addRow("empty_blob_not_null") << 6 << "blob" << QByteArray();
        QTest::addRow("text_bytes") << 7 << "text" << QByteArray("\xc3\xa9t\xc3\xa9");
    }

    void binding()
    {
        QFETCH(int, kind);
        QFETCH(QString, type);
        QFETCH(QByteArray, stored);
        Sqlite3DB db;
        openFresh(db, "bind.db");
        // One placeholder and one parameter: each row adds exactly one value, whose add call alone
        // decides the stored type, as column a has no declared type to convert it.
        Sqlite3Sql ins("insert into t(a) values(?)");
        switch (kind) {
        case 0:
            ins.addNullParam();
            break;
        case 1:
            ins.addIntParam(-7);
            break;
        case 2:
            ins.addInt64Param(9007199254740993LL);
            break;
        case 3:
            ins.addDoubleParam(2.5);
            break;
        case 4:
            // The QString really holds five characters, the zero among them, so it is the binding
            // that ends the text at "ab".
            ins.addTextParam(QString::fromLatin1("ab\0cd", 5));
            break;
        case 5:
            ins.addBlobParam(QByteArray("ab\0cd", 5));
            break;
        case 6:
            // SQLite's own blob binding stores NULL for a null pointer. A default-made QByteArray
            // must nevertheless arrive as a blob of length zero, which the typeof and isNull
            // checks tell apart from NULL.
            ins.addBlobParam(QByteArray());
            break;
        case 7:
            ins.addTextBytesParam(QByteArray("\xc3\xa9t\xc3\xa9"));
            break;
        }
        db.executeThrow(ins);
        Sqlite3Cursor c = db.queryThrow("select typeof(a), a, length(a) from t");
        QVERIFY(c.moveNext());
        QCOMPARE(c.getText(0), type);
        // Blobs are read as blobs so that bytes after a zero count; the other types are compared
        // through their text bytes. The null row has no value to compare and relies on the isNull
        // check.
        if (type == "blob")
            QCOMPARE(c.getBlob(1), stored);
        else if (type != "null")
            QCOMPARE(c.getTextBytes(1), stored);
        QCOMPARE(c.isNull(1), type == "null");
        // The next row opens the same name and creates t again, which would fail if the file were
        // still there. On Linux it can be removed while the connection is open.
        QFile::remove(m_tmp.filePath("bind.db"));
    }

    // A copy refers to the same text and parameter list as its original, so either object can
    // finish a statement the other began. Code that wants a separate statement cannot get one by
    // copying.
    void sqlCopiesShare()
    {
        Sqlite3DB db;
        openFresh(db, "share.db");
        Sqlite3Sql original("insert into t(a, b) values(?, ");
        Sqlite3Sql copy(original);
        copy.appendSql("?)");
        copy.addIntParam(1);
        original.addTextParam("two");
        // The copy added "?)" and the value 1, the original then added "two". Both show in the
        // original, in the order of the calls, which is also the order of the placeholders.
        QCOMPARE(*original.sqlText, QByteArray("insert into t(a, b) values(?, ?)"));
        QCOMPARE(original.params->size(), size_t(2));
        db.executeThrow(original);
        Sqlite3Cursor c = db.queryThrow("select a, b from t");
        QVERIFY(c.moveNext());
        QCOMPARE(c.getInt("a"), 1);
        // The column is called b: names are looked up without regard to case.
        QCOMPARE(c.getText("B"), QString("two"));
        // No parameters: runs as written.
        db.executeThrow("delete from t");
        QCOMPARE(db.queryThrow("select * from t").count(), 0);
    }

    void executeThrowOnRows()
    {
        Sqlite3DB db;
        openFresh(db, "rows.db");
        db.executeThrow("select * from t"); // no rows: fine
        db.executeThrow("insert into t values(1, 2)");
        // The same statement passed while the table was empty. A row coming back is what makes
        // executeThrow fail, so statements that return rows belong in queryThrow.
        QVERIFY_EXCEPTION_THROWN(db.executeThrow("select * from t"), Sqlite3Exception);
        // The macro above checks only the type of the exception; the text and code need a catch of
        // their own. QFAIL leaves the function, so the test cannot pass when nothing is thrown.
        try {
            db.executeThrow("insert into nowhere values(1)");
            QFAIL("expected an exception");
        } catch (const Sqlite3Exception &e) {
            QCOMPARE(QString(e.what()), QString("no such table: nowhere"));
            // 1 is SQLITE_ERROR, SQLite's general code for faulty SQL; the useful detail is in the
            // text.
            QCOMPARE(e.errCode(), 1);
        }
    }

    void cursorByName()
    {
        Sqlite3DB db;
        openFresh(db, "names.db");
        db.executeThrow("insert into t values('x', 5)");
        // With an alias, the column answers to src.
        Sqlite3Cursor c = db.queryThrow("select a as src, b from t");
        QVERIFY(c.moveNext());
        QCOMPARE(c.getText("SRC"), QString("x"));
        QVERIFY(c.containsCol("Src"));
        QVERIFY(!c.containsCol("missing"));
        // A missing column is no error: numbers read as 0, text and blobs as empty, and isNull
        // says true. A misspelt name therefore looks just like a NULL value, and only containsCol
        // tells them apart.
        QCOMPARE(c.getInt("missing"), 0);
        QCOMPARE(c.getInt64("missing"), 0LL);
        QCOMPARE(c.getDouble("missing"), 0.0);
        QCOMPARE(c.getText("missing"), QString());
        QCOMPARE(c.getBlob("missing"), QByteArray());
        QVERIFY(c.isNull("missing"));
        // The row is taken while the cursor still stands on it, since reads after the end give
        // defaults.
        const Sqlite3Row row = c.getRow();
        QCOMPARE(row.val("src"), QVariant(QString("x")));
        QCOMPARE(row.val("B").toLongLong(), 5LL);
        // After the last row every read gives the NULL default.
        QVERIFY(!c.moveNext());
        QCOMPARE(c.getText("src"), QString());
    }

    void countAndMove()
    {
        Sqlite3DB db;
        openFresh(db, "count.db");
        // The values run from 0 to 3, so with the ordering below the value in a row equals its
        // position.
        for (int i = 0; i < 4; ++i)
            db.executeThrow(Sqlite3Sql(QString("insert into t values(%1, 0)").arg(i)));
        Sqlite3Cursor c = db.queryThrow("select a from t order by a");
        Sqlite3Cursor shared = c; // copies share statement and position
        QVERIFY(c.moveTo(3));
        // Counting must give the total of 4 without losing the place, which the next two checks
        // confirm at row 3.
        QCOMPARE(c.count(), 4);
        QCOMPARE(c.rowPosition(), 3);
        QCOMPARE(c.getInt(0), 3);
        QCOMPARE(shared.rowPosition(), 3);
        // An SQLite statement steps forward only, so going from 3 back to 1 takes a fresh start.
        // The other copy must follow that move as well.
        QVERIFY(c.moveTo(1));
        QCOMPARE(shared.getInt(0), 1);
        // Positions run from 0 to 3. A move outside them fails and leaves the cursor before the
        // first row, at -1, not where it stood.
        QVERIFY(!c.moveTo(9));
        QVERIFY(!c.moveTo(-1));
        QCOMPARE(c.rowPosition(), -1);
        // Counting from before the first row must leave the cursor there too, so that the next
        // moveNext gives row 0 and not a later one.
        QCOMPARE(c.count(), 4);
        QCOMPARE(c.rowPosition(), -1);
        QVERIFY(c.moveNext());
        QCOMPARE(c.getInt(0), 0);
    }

    // Nested begins are counted in tranDepth, and the data becomes visible to others with the
    // outermost commit. A rollback does not go level by level: it ends the whole transaction.
    void nestedTransactions()
    {
        Sqlite3DB db;
        openFresh(db, "tran.db");
        db.beginTran();
        db.beginTran();
        QCOMPARE(db.tranDepth, 2);
        db.executeThrow("insert into t values(1, 1)");
        db.commitTran();
        QCOMPARE(db.tranDepth, 1);
        {
            // The inner commit has just brought the depth from 2 to 1, so the row must still be
            // hidden. The block closes this connection before the outer commit, which a reader
            // still holding its lock could block.
            Sqlite3DB other; // a second connection does not see uncommitted rows
            other.openThrow(db.fileName, QByteArray(), 2);
            QCOMPARE(other.queryThrow("select * from t").count(), 0);
        }
        db.commitTran();
        QCOMPARE(db.tranDepth, 0);
        db.commitTran(); // at 0: nothing
        QCOMPARE(db.tranDepth, 0);

        db.beginTran();
        db.beginTran();
        db.beginTran();
        db.executeThrow("insert into t values(2, 2)");
        // One call takes the depth from 3 to 0 and undoes the insert, so the count stays at the
        // one row committed earlier.
        db.rollbackTran();
        QCOMPARE(db.tranDepth, 0);
        QCOMPARE(db.queryThrow("select * from t").count(), 1);

        {
            Sqlite3Transaction guard(db);
            db.executeThrow("insert into t values(3, 3)");
        } // not committed: rolled back
        QCOMPARE(db.queryThrow("select * from t").count(), 1);
        {
            // After commit() the guard's end has nothing left to undo, so this row stays and the
            // count goes from 1 to 2.
            Sqlite3Transaction guard(db);
            db.executeThrow("insert into t values(4, 4)");
            guard.commit();
        }
        QCOMPARE(db.queryThrow("select * from t").count(), 2);
    }

    void insertSqlTypes()
    {
        Sqlite3DB db;
        db.openThrow(m_tmp.filePath("ins.db"), QByteArray(), 6);
        // The columns have no types, so SQLite does not convert on storing and each value shows
        // the form in which it was bound.
        db.executeThrow("create table r(b, i, u, l, ul, d, c, wide, s, ba, tb, inv, skipme)");
        Sqlite3Row row;
        row.setVal("B", true);
        row.setVal("i", -3);
        row.setVal("u", 4000000000u);
        row.setVal("l", -5000000000LL);
        row.setVal("ul", 6000000000ULL);
        row.setVal("d", 1.25);
        row.setVal("c", QChar(0xE9));
        row.setVal("wide", QChar(0x4E2D));
        row.setVal("s", QString::fromUtf8("中文"));
        row.setVal("ba", QByteArray("\x00\x01", 2));
        // A plain QByteArray is stored as a blob; wrapped in TextBytes, the same kind of bytes is
        // stored as text. The typeof check further down tells them apart.
        row.setVal("tb", QVariant::fromValue(Sqlite3Row::TextBytes{QByteArray("raw")}));
        row.setVal("inv", QVariant());
        row.setVal("SkipMe", 1);
        // The excluded name matches SkipMe although the case differs. Of the 13 values set, 12
        // become parameters, the invalid one among them, since it is bound as NULL.
        const Sqlite3Sql sql = row.insertSql("r", {"SKIPME"}, "replace into");
        QVERIFY(sql.sqlText->startsWith("replace into r(["));
        QVERIFY(!sql.sqlText->contains("skipme"));
        QCOMPARE(sql.params->size(), size_t(12));
        db.executeThrow(sql);
        Sqlite3Cursor c = db.queryThrow(
            "select b, i, u, l, ul, d, c, wide, s, ba, typeof(tb), tb, inv, skipme from r");
        QVERIFY(c.moveNext());
        QCOMPARE(c.getInt("b"), 1);
        QCOMPARE(c.getInt("i"), -3);
        // Unsigned values go through a signed 32-bit int: 4000000000 - 4294967296 = -294967296.
        // The 64-bit values beside it keep their full range.
        QCOMPARE(c.getInt64("u"), qint64(int(4000000000u)));
        QCOMPARE(c.getInt64("l"), -5000000000LL);
        QCOMPARE(c.getInt64("ul"), 6000000000LL);
        QCOMPARE(c.getDouble("d"), 1.25);
        QCOMPARE(c.getInt("c"), -23); // 0xE9 as a signed byte
        // A QChar is stored as its Latin-1 code. 0x4E2D has none, and Qt gives 0 for such a
        // character.
        QCOMPARE(c.getInt("wide"), 0);
        QCOMPARE(c.getText("s"), QString::fromUtf8("中文"));
        QCOMPARE(c.getBlob("ba"), QByteArray("\x00\x01", 2));
        QCOMPARE(c.getText(10), QString("text"));
        QCOMPARE(c.getText("tb"), QString("raw"));
        QVERIFY(c.isNull("inv"));
        // The column was left out of the statement, so it has SQLite's default, NULL.
        QVERIFY(c.isNull("skipme"));

        // Everything excluded: empty lists, which SQLite refuses.
        Sqlite3Row one;
        one.setVal("a", 1);
        // insertSql does not object to having no columns left; the failure comes when the
        // statement is run. Callers that exclude columns must keep at least one.
        const Sqlite3Sql empty = one.insertSql("r", {"A"}, "insert into");
        QCOMPARE(*empty.sqlText, QByteArray("insert into r() VALUES()"));
        QVERIFY_EXCEPTION_THROWN(db.executeThrow(empty), Sqlite3Exception);
    }

    void columnClasses_data()
    {
        QTest::addColumn<QString>("type");
        // The letters stand for isInteger, isText, isBlob, isReal and isNumeric, in the order
        // binding them together below. An empty string means that none of them applies.
        QTest::addColumn<QString>("classes"); // i t b r n
        QTest::addRow("varchar_255") << "varchar(255)"
                                     << "t";
        QTest::addRow("unsigned_big_int") << "unsigned big int"
                                          << "i";
        QTest::addRow("INT8") << "INT8"
                              << "i";
        QTest::addRow("VARCHAR2") << "VARCHAR2"
                                  << "t";
        // Contains two known type words but belongs to no class, so the name is not searched for
        // parts, as SQLite does for its own affinity rules.
        QTest::addRow("BLOB_TEXT") << "BLOB_TEXT"
                                   << "";
        QTest::addRow("timestamp") << "timestamp"
                                   << "n";
        // The classes are not exclusive: a decimal is both real and numeric. The size in brackets
        // does not disturb the match.
        QTest::addRow("decimal_both") << "decimal(10,2)"
                                      << "rn";
        QTest::addRow("double_precision") << "double precision"
                                          << "r";
        QTest::addRow("empty") << ""
                               << "";
    }

    void columnClasses()
    {
        QFETCH(QString, type);
        QFETCH(QString, classes);
        // Built from a type text alone, without a database; the three flags stay false because the
        // class depends on the type.
        const SqliteColumn col("c", type, false, false, false);
        QString got;
        if (col.isInteger())
            got += 'i';
        if (col.isText())
            got += 't';
        if (col.isBlob())
            got += 'b';
        if (col.isReal())
            got += 'r';
        if (col.isNumeric())
            got += 'n';
        QCOMPARE(got, classes);
    }

    void tableInfo()
    {
        Sqlite3DB db;
        db.openThrow(m_tmp.filePath("info.db"), QByteArray(), 6);
        db.executeThrow(
            "create table x(id integer primary key, name varchar(20) not null, n int default 3)");
        // Columns come in the order of the table definition, so the indexes below stand for id,
        // name and n.
        const QList<SqliteColumn> cols = db.tbCols("x");
        QCOMPARE(cols.size(), 3);
        QCOMPARE(cols[0].name, QString("id"));
        QVERIFY(cols[0].primaryKey && cols[0].isInteger());
        QVERIFY(cols[1].notNull && cols[1].isText() && !cols[1].hasDefault);
        QVERIFY(cols[2].hasDefault);
        // The same columns looked up by name. The type keeps its length, as it was declared.
        QCOMPARE(db.tbInfo("x").value("name").type, QString("varchar(20)"));
    }

    void keyedFileIsEncrypted()
    {
        // OpenCV's image library brings the plain SQLite library into this process too.
        cv::imread("/nonexistent.png");
        const QString path = m_tmp.filePath("keyed.db");
        {
            Sqlite3DB db;
            db.openThrow(path, "secret key", 6);
            db.executeThrow("create table t(a)");
            db.executeThrow("insert into t values('confidential')");
        }
        const QByteArray bytes = readAll(path);
        // Must come before the two negative checks: an empty array, as from a file that could not
        // be read, would pass both.
        QVERIFY(bytes.size() >= 1024);
        // An unencrypted SQLite database begins with this text, so its absence shows that the
        // header is encrypted along with the rows.
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!bytes.contains("confidential"));

        // Right key reads it back.
        {
            Sqlite3DB db;
            db.openThrow(path, "secret key", 2);
            Sqlite3Cursor c = db.queryThrow("select a from t");
            QVERIFY(c.moveNext());
            QCOMPARE(c.getText(0), QString("confidential"));
        }

        // Wrong key: SQLite's text on the first read, and the file stays as it was.
        {
            Sqlite3DB db;
            // Opening does not notice a wrong key, because SQLite has not read the file yet. The
            // open therefore stands outside the try block, and the error is expected from the
            // first query.
            db.openThrow(path, "wrong key", 2);
            try {
                db.queryThrow("select a from t").moveNext();
                QFAIL("a wrong key must fail");
            } catch (const Sqlite3Exception &e) {
                QCOMPARE(QString(e.what()), QString("file is encrypted or is not a database"));
            }
        }
        // Compared with the bytes from before both later connections, so neither the right key nor
        // the wrong one may have changed the file.
        QCOMPARE(readAll(path), bytes);
    }

    void commandLineReaders()
    {
        const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
        const QString sqlcipher = QStandardPaths::findExecutable("sqlcipher");
        // Both tools are needed, since the test compares how a plain and a keyed reader treat the
        // same file. Without them it is skipped, not failed.
        if (sqlite3.isEmpty() || sqlcipher.isEmpty())
            QSKIP("sqlite3 and sqlcipher command lines are needed");
        const QString path = m_tmp.filePath("project_like.db");
        {
            Sqlite3DB db;
            db.openThrow(path, "Wb7hKu3NpXe9RmTd5LqVc2GzSa8YfJw4", 6);
            QString err;
            QCOMPARE(db.exec("PRAGMA journal_mode=WAL", err), 0);
            db.executeThrow("create table ocritem(src text)");
            db.executeThrow("insert into ocritem values('file:///page.png')");
        }
        QProcess plain;
        plain.start(sqlite3, {path, "select src from ocritem;"});
        QVERIFY(plain.waitForFinished(10000));
        // A failing exit code could have other causes, such as a wrong argument, so the message is
        // checked as well.
        QVERIFY(plain.exitCode() != 0);
        QVERIFY(plain.readAllStandardError().contains("not a database"));

        QProcess keyed;
        keyed.start(sqlcipher, {path});
        // The key has to be given before the first statement that reads the file, or the select
        // would fail as it does for the plain reader.
        keyed.write("PRAGMA key='Wb7hKu3NpXe9RmTd5LqVc2GzSa8YfJw4';\nselect src from ocritem;\n");
        // The tool reads statements until its input ends. Without this it would wait for more and
        // waitForFinished would run into its ten seconds.
        keyed.closeWriteChannel();
        QVERIFY(keyed.waitForFinished(10000));
        QVERIFY2(keyed.readAllStandardOutput().contains("file:///page.png"),
                 keyed.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestSqlite3Qt)
#include "tst_sqlite3_qt.moc"
