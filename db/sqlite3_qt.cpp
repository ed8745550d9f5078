/*
 * Wraps SQLite in its SQLCipher build for Qt code. Sqlite3Sql gathers statement text and typed
 * parameters; Sqlite3DB compiles and binds them through Sqlite3Stmt and either runs them at once
 * or returns a Sqlite3Cursor that steps through the rows on demand. Sqlite3Row carries values by
 * column name and can turn them back into an insert statement. Parameter bytes are lent to SQLite
 * rather than copied, so a statement shares ownership of its parameters. Failures are thrown as
 * Sqlite3Exception, except in exec, which returns the result code. Transactions nest by a depth
 * counter on the connection, and Sqlite3Transaction rolls back unless it was committed.
 */
#include "sqlite3_qt.h"

// Must come before the include: the header declares sqlite3_key only when this is defined.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QRegularExpression>

int sqlite_qt_version()
{
    return 8;
}

// ---- exception and parameters ----

Sqlite3Exception::Sqlite3Exception(sqlite3 *db)
    : message(db ? sqlite3_errmsg(db) : "out of memory")
    , code(db ? sqlite3_errcode(db) : SQLITE_NOMEM)
{
}

Sqlite3Exception::Sqlite3Exception(const QByteArray &msg, int c)
    : message(msg)
    , code(c)
{
}

// The exception reads its text and code from the connection, so it has to be built before another
// call on that connection replaces them.
static void checkBind(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK)
        throw Sqlite3Exception(db);
}

void Sqlite3NullParam::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    checkBind(db, sqlite3_bind_null(stmt, index));
}

void Sqlite3IntParam::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    checkBind(db, sqlite3_bind_int(stmt, index, val));
}

void Sqlite3Int64Param::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    checkBind(db, sqlite3_bind_int64(stmt, index, val));
}

void Sqlite3DoubleParam::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    checkBind(db, sqlite3_bind_double(stmt, index, val));
}

void Sqlite3TextParam::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    // constData() is zero-terminated, so length -1 ends the text at its first zero byte.
    checkBind(db, sqlite3_bind_text(stmt, index, val.constData(), -1, SQLITE_STATIC));
}

void Sqlite3BlobParam::bind(sqlite3 *db, sqlite3_stmt *stmt, int index)
{
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so val must outlive the
    // statement's use of it. The size is passed, so zero bytes inside a blob are kept, unlike in
    // text.
    checkBind(db, sqlite3_bind_blob(stmt, index, val.constData(), val.size(), SQLITE_STATIC));
}

void Sqlite3ParamList::bind(sqlite3 *db, sqlite3_stmt *stmt) const
{
    // SQLite numbers parameters from 1. They are bound in the order they were added, which must
    // therefore be the order of the question marks in the text.
    int index = 1;
    for (const std::unique_ptr<Sqlite3Param> &p : m_params)
        p->bind(db, stmt, index++);
}

// ---- statements ----

Sqlite3Sql::Sqlite3Sql(const char *sql)
    : sqlText(std::make_shared<QByteArray>(QString::fromUtf8(sql).toUtf8()))
    , params(std::make_shared<Sqlite3ParamList>())
{
}

Sqlite3Sql::Sqlite3Sql(const QString &sql)
    : sqlText(std::make_shared<QByteArray>(sql.toUtf8()))
    , params(std::make_shared<Sqlite3ParamList>())
{
}

void Sqlite3Sql::appendSql(const QString &sql)
{
    sqlText->append(sql.toUtf8());
}

void Sqlite3Sql::addNullParam()
{
    params->add(std::make_unique<Sqlite3NullParam>());
}

void Sqlite3Sql::addIntParam(int v)
{
    params->add(std::make_unique<Sqlite3IntParam>(v));
}

void Sqlite3Sql::addInt64Param(long long v)
{
    params->add(std::make_unique<Sqlite3Int64Param>(v));
}

void Sqlite3Sql::addDoubleParam(double v)
{
    params->add(std::make_unique<Sqlite3DoubleParam>(v));
}

void Sqlite3Sql::addTextParam(const QString &v)
{
    params->add(std::make_unique<Sqlite3TextParam>(v));
}

// Takes text that is already UTF-8 and binds it as TEXT without a trip through QString;
// addBlobParam would store the same bytes as a BLOB.
void Sqlite3Sql::addTextBytesParam(const QByteArray &v)
{
    auto p = std::make_unique<Sqlite3TextParam>();
    p->setVal(v);
    params->add(std::move(p));
}

void Sqlite3Sql::addBlobParam(const QByteArray &v)
{
    params->add(std::make_unique<Sqlite3BlobParam>(v));
}

void Sqlite3Sql::bind(sqlite3 *db, sqlite3_stmt *stmt)
{
    params->bind(db, stmt);
}

// The bindings point into params. The body of a destructor runs before the members are destroyed,
// so the statement is finalized while those bytes still exist.
Sqlite3Stmt::~Sqlite3Stmt()
{
    if (handle) {
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
        sqlite3_finalize(handle);
    }
}

void Sqlite3Stmt::initialize(sqlite3 *connection, Sqlite3Sql *sql)
{
    db = connection;
    // Shares ownership of the parameters before they are bound by pointer: the Sqlite3Sql is
    // usually gone by the time the rows are stepped through.
    params = sql->params;
    // Only the first statement of the text is compiled, as the tail pointer is not asked for. On
    // failure SQLite sets handle to null, and the destructor then has nothing to finalize.
    if (sqlite3_prepare_v2(connection, sql->sqlText->constData(), -1, &handle, nullptr) !=
        SQLITE_OK)
        throw Sqlite3Exception(connection);
    sql->bind(connection, handle);
}

// ---- cursor ----

Sqlite3Cursor::Sqlite3Cursor(std::shared_ptr<Sqlite3Stmt> s)
    : stmt(std::move(s))
    , rowCount(std::make_shared<int>(0))
    , rowPos(std::make_shared<int>(-1))
{
}

// SQLITE_DONE ends the rows; any other answer (a damaged page, an I/O error, a wrong key) is a
// failure of the query, never a short result.
bool Sqlite3Cursor::step()
{
    if (!stmt || !stmt->handle)
        return false;
    const int rc = sqlite3_step(stmt->handle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw Sqlite3Exception(sqlite3_db_handle(stmt->handle));
}

// Guards the column reads. Off a row colType answers SQLITE_NULL, and since the getters ask isNull
// first, they give 0 or an empty value before the first moveNext and after the last row.
bool Sqlite3Cursor::onRow() const
{
    // sqlite3_data_count is 0 unless the last step produced a row.
    return stmt && stmt->handle && rowPos && *rowPos >= 0 && sqlite3_data_count(stmt->handle) > 0;
}

bool Sqlite3Cursor::moveNext()
{
    if (!step())
        return false;
    ++*rowPos;
    return true;
}

// Goes back to before the first row. The parameters stay bound, so the next step runs the same
// query again.
void Sqlite3Cursor::reset()
{
    if (stmt && stmt->handle)
        sqlite3_reset(stmt->handle);
    if (rowPos)
        *rowPos = -1;
}

// Rows can only be stepped forwards, so going back means running the query again: from row 5,
// moveTo(2) resets to -1 and steps three times, through rows 0, 1 and 2. A negative row only
// resets, and a row past the end gives false.
bool Sqlite3Cursor::moveTo(int row)
{
    if (!stmt || !stmt->handle)
        return false;
    if (row < 0) {
        reset();
        return false;
    }
    if (row == *rowPos)
        return true;
    if (row < *rowPos)
        reset();
    while (*rowPos < row)
        if (!moveNext())
            return false;
    return true;
}

// Counts by stepping through the whole result, then runs the query again to return to the row
// index it had. With the cursor on row 2 of 10, that is ten rows counted and three more steps.
int Sqlite3Cursor::count()
{
    if (!stmt || !stmt->handle)
        return 0;
    // Zero stands for "not counted yet", so an empty result is counted anew on each call.
    if (*rowCount != 0)
        return *rowCount;
    const int pos = *rowPos;
    sqlite3_reset(stmt->handle);
    int n = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt->handle)) == SQLITE_ROW)
        ++n;
    if (rc != SQLITE_DONE) {
        // Taken before the reset, which is itself a call on the connection the error is read from.
        const Sqlite3Exception e(sqlite3_db_handle(stmt->handle));
        sqlite3_reset(stmt->handle);
        *rowPos = -1;
        throw e;
    }
    *rowCount = n;
    sqlite3_reset(stmt->handle);
    *rowPos = -1;
    if (pos >= 0)
        moveTo(pos);
    return n;
}

int Sqlite3Cursor::colCount() const
{
    return stmt && stmt->handle ? sqlite3_column_count(stmt->handle) : 0;
}

// Lower case, to agree with the lookup in colIdByName and with the keys of Sqlite3Row.
QString Sqlite3Cursor::colName(int col) const
{
    if (col < 0 || col >= colCount())
        return QString();
    return QString::fromUtf8(sqlite3_column_name(stmt->handle, col)).toLower();
}

int Sqlite3Cursor::colType(int col) const
{
    if (!onRow() || col < 0 || col >= colCount())
        return SQLITE_NULL;
    return sqlite3_column_type(stmt->handle, col);
}

// The name table is built at the first lookup and kept for the cursor's life. An unknown name
// gives -1, which colType treats as out of range and reports as NULL.
int Sqlite3Cursor::colIdByName(const QString &name) const
{
    if (colIds.isEmpty()) {
        const int n = colCount();
        for (int i = 0; i < n; ++i)
            colIds.insert(colName(i), i);
    }
    return colIds.value(name.toLower(), -1);
}

bool Sqlite3Cursor::isNull(int col) const
{
    return colType(col) == SQLITE_NULL;
}

int Sqlite3Cursor::getInt(int col) const
{
    return isNull(col) ? 0 : sqlite3_column_int(stmt->handle, col);
}

long long Sqlite3Cursor::getInt64(int col) const
{
    return isNull(col) ? 0 : sqlite3_column_int64(stmt->handle, col);
}

double Sqlite3Cursor::getDouble(int col) const
{
    return isNull(col) ? 0.0 : sqlite3_column_double(stmt->handle, col);
}

QString Sqlite3Cursor::getText(int col) const
{
    if (isNull(col))
        return QString();
    // The text must be fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt->handle, col));
    return platform::fromStorableUtf8(text, sqlite3_column_bytes(stmt->handle, col));
}

QByteArray Sqlite3Cursor::getTextBytes(int col) const
{
    if (isNull(col))
        return QByteArray();
    // Without a length the copy ends at the first zero byte.
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt->handle, col)));
}

QByteArray Sqlite3Cursor::getBlob(int col) const
{
    if (isNull(col))
        return QByteArray();
    const void *data = sqlite3_column_blob(stmt->handle, col);
    const int n = sqlite3_column_bytes(stmt->handle, col);
    if (!data || n <= 0)
        return QByteArray();
    // Copied because the memory belongs to SQLite and is valid only until the statement moves on,
    // is reset or the value is converted.
    return QByteArray(static_cast<const char *>(data), n);
}

Sqlite3Row Sqlite3Cursor::getRow() const
{
    Sqlite3Row row;
    const int n = colCount();
    for (int i = 0; i < n; ++i) {
        QVariant v;
        // Goes by the type of the value stored in this row, not by the column's declared type, as
        // SQLite lets the two differ. A NULL leaves the QVariant invalid, which insertSql writes
        // as NULL again.
        switch (colType(i)) {
        case SQLITE_INTEGER:
            v = getInt64(i);
            break;
        case SQLITE_FLOAT:
            v = getDouble(i);
            break;
        case SQLITE_TEXT:
            v = getText(i);
            break;
        case SQLITE_BLOB:
            v = getBlob(i);
            break;
        default:
            break;
        }
        row.setVal(colName(i), v);
    }
    return row;
}

// ---- columns ----

SqliteColumn::SqliteColumn(QString n, QString t, bool nn, bool hd, bool pk)
    : name(std::move(n))
    , type(std::move(t))
    , notNull(nn)
    , hasDefault(hd)
    , primaryKey(pk)
{
}

// Keeps only letters and spaces, so lengths drop out: "varchar(20)" becomes "VARCHAR" and "int8"
// becomes "INT".
QString SqliteColumn::normalisedType() const
{
    static const QRegularExpression other(QStringLiteral("[^A-Z ]"));
    return type.toUpper().remove(other);
}

static bool typeIn(const QString &t, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (t == QLatin1String(n))
            return true;
    return false;
}

bool SqliteColumn::isInteger() const
{
    return typeIn(normalisedType(), {"INT", "INTEGER", "TINYINT", "SMALLINT", "MEDIUMINT", "BIGINT",
                                     "UNSIGNED BIG INT", "LARGEINT"});
}

bool SqliteColumn::isText() const
{
    return typeIn(normalisedType(),
                  {"CHAR", "CHARACTER", "VARCHAR", "VARYING CHARACTER", "DATETEXT", "NCHAR",
                   "NATIVE CHARACTER", "NVARCHAR", "TEXT", "CLOB", "GUID"});
}

bool SqliteColumn::isBlob() const
{
    return typeIn(normalisedType(), {"BINARY", "BLOB", "GRAPHIC", "IMAGE", "MEMO", "PHOTO",
                                     "PICTURE", "RAW", "VARBINARY"});
}

bool SqliteColumn::isReal() const
{
    return typeIn(normalisedType(), {"REAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "CURRENCY",
                                     "DEC", "DECIMAL", "MONEY", "SMALLMONEY"});
}

// The groups overlap: DECIMAL answers true here and in isReal, so a caller testing one after the
// other gets a result that depends on its order.
bool SqliteColumn::isNumeric() const
{
    return typeIn(normalisedType(), {"NUMERIC", "DECIMAL", "BOOLEAN", "BOOL", "DATE", "DATETIME",
                                     "TIME", "TIMESTAMP"});
}

// ---- rows ----

void Sqlite3Row::setVal(const QString &name, const QVariant &v)
{
    values.insert(name.toLower(), v);
}

QVariant Sqlite3Row::val(const QString &name) const
{
    return values.value(name.toLower());
}

// Naming a column that is not there adds it with an invalid value, and insertSql then writes it as
// NULL; val() looks without adding.
QVariant &Sqlite3Row::operator[](const QString &name)
{
    return values[name.toLower()];
}

// Builds the column list, the question marks and the parameters in one loop, so the three stay in
// step. With verb "replace into", table "ocritem" and the single column "src" the text is "replace
// into ocritem([src]) VALUES(?)". Verb and table go in as given.
Sqlite3Sql Sqlite3Row::insertSql(const QString &table, const QSet<QString> &excluded,
                                 const QString &verb) const
{
    QSet<QString> skip;
    for (const QString &e : excluded)
        skip.insert(e.toLower());

    // The id of a registered type is known only at run time and cannot be a case label, so it is
    // compared ahead of the switch.
    static const int textBytesType =
        qRegisterMetaType<Sqlite3Row::TextBytes>("Sqlite3Row::TypeTextBytes");

    Sqlite3Sql sql("");
    QStringList cols, marks;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (skip.contains(it.key()))
            continue;
        cols << QStringLiteral("[%1]").arg(it.key());
        marks << QStringLiteral("?");
        const QVariant &v = it.value();
        const int type = v.userType();
        if (type == textBytesType) {
            sql.addTextBytesParam(v.value<Sqlite3Row::TextBytes>().bytes);
            continue;
        }
        switch (type) {
        case QMetaType::Bool:
            sql.addIntParam(v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
            // A negative int survives the detour: -1 reads as 4294967295 and the cast brings back
            // -1.
            sql.addIntParam(static_cast<int>(v.toUInt()));
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            sql.addInt64Param(v.toLongLong());
            break;
        case QMetaType::Double:
            sql.addDoubleParam(v.toDouble());
            break;
        case QMetaType::QChar: {
            const ushort code = v.toChar().unicode();
            // A character is stored as a number, taken as a signed char: "A" gives 65, code 233
            // gives -23, and codes above 255 give 0.
            sql.addIntParam(code <= 255 ? static_cast<int>(static_cast<signed char>(code)) : 0);
            break;
        }
        case QMetaType::QString:
            sql.addTextParam(v.toString());
            break;
        case QMetaType::QByteArray:
            sql.addBlobParam(v.toByteArray());
            break;
        default:
            // Invalid values and types without a case of their own end here.
            sql.addNullParam();
            break;
        }
    }
    // The four-argument arg() fills all places in one pass, so a "%1" inside a column name is not
    // taken for a place.
    sql.appendSql(QStringLiteral("%1 %2(%3) VALUES(%4)")
                      .arg(verb, table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    return sql;
}

// ---- connection ----

const int Sqlite3DB::kBusyTimeoutMs;

Sqlite3DB::~Sqlite3DB()
{
    close();
}

void Sqlite3DB::openThrow(const QString &name, const QByteArray &key, int flags)
{
    fileName = name;
    close();
    // SQLite usually hands back a handle even when opening fails. It holds the error text and must
    // still be closed, hence the exception first and close() after.
    if (sqlite3_open_v2(name.toUtf8().constData(), &handle, flags, nullptr) != SQLITE_OK) {
        const Sqlite3Exception e(handle);
        close();
        throw e;
    }
    // The key has to be set before anything reads the file. A wrong key is not noticed here: it
    // shows as an error from the first statement that reads the database.
    if (!key.isEmpty() && sqlite3_key(handle, key.constData(), key.size()) != SQLITE_OK) {
        const Sqlite3Exception e(handle);
        close();
        throw e;
    }
    // Another connection writing the file (a reader beside a writer, a checkpoint) is waited
    // for instead of failing at once with "database is locked".
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
}

void Sqlite3DB::close()
{
    if (handle) {
        // With statements still open, sqlite3_close_v2 puts off the real closing until the last is
        // finalized, so a cursor may outlive this call.
        sqlite3_close_v2(handle);
        handle = nullptr;
    }
}

void Sqlite3DB::executeThrow(Sqlite3Sql sql)
{
    if (!handle)
        throw Sqlite3Exception("database is not open", SQLITE_MISUSE);
    Sqlite3Stmt stmt;
    stmt.initialize(handle, &sql);
    // Meant for statements without rows: one that yields a row does not answer SQLITE_DONE and is
    // thrown as an error.
    if (sqlite3_step(stmt.handle) != SQLITE_DONE)
        throw Sqlite3Exception(handle);
}

// Compiles and binds but does not step, so syntax errors are thrown here and errors in running the
// query from the cursor's first moveNext.
Sqlite3Cursor Sqlite3DB::queryThrow(Sqlite3Sql sql)
{
    if (!handle)
        throw Sqlite3Exception("database is not open", SQLITE_MISUSE);
    auto stmt = std::make_shared<Sqlite3Stmt>();
    stmt->initialize(handle, &sql);
    return Sqlite3Cursor(stmt);
}

// Runs all statements in the text, separated by semicolons, without parameters. It does not throw,
// and err is left untouched on success.
int Sqlite3DB::exec(const QString &sql, QString &err)
{
    if (!handle) {
        err = QStringLiteral("database is not open");
        return SQLITE_MISUSE;
    }
    char *msg = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK)
        err = QString::fromUtf8(msg ? msg : sqlite3_errmsg(handle));
    sqlite3_free(msg);
    return rc;
}

void Sqlite3DB::beginTran()
{
    if (tranDepth == 0)
        executeThrow("BEGIN TRANSACTION");
    // Counted only after BEGIN has succeeded, so a failure leaves the depth at 0.
    ++tranDepth;
}

void Sqlite3DB::commitTran()
{
    // Only the outermost level writes: at depth 2 the first call just lowers the count and the
    // second sends COMMIT. If COMMIT throws, the depth stays 1 and a rollback can still follow.
    if (tranDepth == 1) {
        executeThrow("COMMIT TRANSACTION");
        tranDepth = 0;
    } else if (tranDepth > 1) {
        --tranDepth;
    }
}

void Sqlite3DB::rollbackTran()
{
    if (tranDepth != 0) {
        // A rollback ends all levels at once, whatever the depth, because only one real
        // transaction lies beneath them.
        tranDepth = 0;
        // SQLite rolls back by itself on some failures (a full disk, an I/O error): there is
        // nothing left to roll back then.
        if (handle && sqlite3_get_autocommit(handle) == 0)
            executeThrow("ROLLBACK TRANSACTION");
    }
}

long long Sqlite3DB::lastInsertId() const
{
    return handle ? sqlite3_last_insert_rowid(handle) : 0;
}

QList<SqliteColumn> Sqlite3DB::tbCols(const QString &table)
{
    Sqlite3Sql sql(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    Sqlite3Cursor c = queryThrow(sql);
    QList<SqliteColumn> cols;
    // The pk column holds the position within the primary key, counted from 1, and 0 for other
    // columns: a key of (iitem, ifield) gives 1 and 2, and both count as primary.
    while (c.moveNext())
        cols << SqliteColumn(c.getText("name"), c.getText("type"), c.getInt("notnull") != 0,
                             !c.isNull("dflt_value"), c.getInt("pk") != 0);
    return cols;
}

// The keys keep the case in which the columns were declared, so lookups are case-sensitive, unlike
// those of Sqlite3Row.
QHash<QString, SqliteColumn> Sqlite3DB::tbInfo(const QString &table)
{
    QHash<QString, SqliteColumn> info;
    for (const SqliteColumn &c : tbCols(table))
        info.insert(c.name, c);
    return info;
}

Sqlite3Transaction::Sqlite3Transaction(Sqlite3DB &db)
    : m_db(db)
{
    // If this throws, the object was never constructed and its destructor does not run, so no
    // rollback is tried for a transaction that did not begin.
    m_db.beginTran();
}

Sqlite3Transaction::~Sqlite3Transaction()
{
    if (!m_done) {
        // A destructor may not throw. A rollback that fails leaves the changes uncommitted,
        // and SQLite discards them when the connection closes; the cause is logged.
        try {
            m_db.rollbackTran();
        } catch (const std::exception &e) {
            qWarning("could not roll back a transaction: %s", e.what());
        } catch (...) {
            qWarning("could not roll back a transaction");
        }
    }
}

void Sqlite3Transaction::commit()
{
    m_db.commitTran();
    // Set only once commitTran has returned; when it throws, the destructor still rolls back.
    m_done = true;
}
