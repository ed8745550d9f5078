#pragma once

// A thin layer over the SQLite interface (provided by SQLCipher): every failing call becomes a
// Sqlite3Exception, statement texts travel with their parameters, cursors read columns by index
// or by case-insensitive name with fixed defaults for NULL, and rows of named values become
// INSERT-style statements. No locks: a connection is used as far as SQLite's own threading
// mode allows.

#include "platform/file_names.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>

#include <exception>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The layer's version number.
int sqlite_qt_version();

// A failed SQLite call: the connection's error text and code at the moment it failed.
class Sqlite3Exception : public std::exception
{
public:
    explicit Sqlite3Exception(sqlite3 *db);
    Sqlite3Exception(const QByteArray &message, int code);
    ~Sqlite3Exception() override = default;
    const char *what() const noexcept override { return message.constData(); }
    int errCode() const { return code; }

    QByteArray message; // UTF-8
    int code = 0;
};

// A statement parameter. Values are bound without a copy: the parameter must outlive every
// step of the statement it is bound to.
class Sqlite3Param
{
public:
    virtual ~Sqlite3Param() = default;
    // Throws Sqlite3Exception when SQLite refuses the value.
    virtual void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) = 0;
};

class Sqlite3NullParam : public Sqlite3Param
{
public:
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
};

class Sqlite3IntParam : public Sqlite3Param
{
public:
    explicit Sqlite3IntParam(int v = 0)
        : val(v)
    {
    }
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
    int val;
};

class Sqlite3Int64Param : public Sqlite3Param
{
public:
    explicit Sqlite3Int64Param(long long v = 0)
        : val(v)
    {
    }
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
    long long val;
};

class Sqlite3DoubleParam : public Sqlite3Param
{
public:
    explicit Sqlite3DoubleParam(double v = 0)
        : val(v)
    {
    }
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
    double val;
};

// Text, bound up to its first zero byte. File names with bytes that are not UTF-8 are kept
// (platform::toStorableUtf8) and read back as they were by Sqlite3Cursor::getText.
class Sqlite3TextParam : public Sqlite3Param
{
public:
    explicit Sqlite3TextParam(const QString &v = QString())
        : val(platform::toStorableUtf8(v))
    {
    }
    void setVal(const QByteArray &bytes) { val = bytes; }
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
    QByteArray val;
};

// Bytes, bound with their exact count; an empty array is a zero-length blob, not NULL.
class Sqlite3BlobParam : public Sqlite3Param
{
public:
    explicit Sqlite3BlobParam(const QByteArray &v = QByteArray())
        : val(v)
    {
    }
    Sqlite3BlobParam(const void *data, int len)
        : val(static_cast<const char *>(data), len)
    {
    }
    void bind(sqlite3 *db, sqlite3_stmt *stmt, int index) override;
    QByteArray val;
};

// A statement's parameters in order, owned by the list.
class Sqlite3ParamList
{
public:
    Sqlite3ParamList() = default;
    Sqlite3ParamList(const Sqlite3ParamList &) = delete;
    Sqlite3ParamList &operator=(const Sqlite3ParamList &) = delete;

    void add(std::unique_ptr<Sqlite3Param> p) { m_params.push_back(std::move(p)); }
    size_t size() const { return m_params.size(); }
    // Binds every parameter to its placeholder (the first to 1); the first failure throws.
    void bind(sqlite3 *db, sqlite3_stmt *stmt) const;

private:
    std::vector<std::unique_ptr<Sqlite3Param>> m_params;
};

// A statement text with its positional parameters (the n-th added binds to placeholder n+1).
// Copies share text and parameters: what one copy appends, every copy sees.
class Sqlite3Sql
{
public:
    Sqlite3Sql(const char *sql);
    Sqlite3Sql(const QString &sql);

    void appendSql(const QString &sql);
    void addNullParam();
    void addIntParam(int v);
    void addInt64Param(long long v);
    void addDoubleParam(double v);
    void addTextParam(const QString &v);
    void addTextBytesParam(const QByteArray &v);
    void addBlobParam(const QByteArray &v);

    // Binds every parameter in order; the first failure throws.
    void bind(sqlite3 *db, sqlite3_stmt *stmt);

    std::shared_ptr<QByteArray> sqlText;
    std::shared_ptr<Sqlite3ParamList> params;
};

// One prepared statement; finalized with its owner.
class Sqlite3Stmt
{
public:
    Sqlite3Stmt() = default;
    Sqlite3Stmt(const Sqlite3Stmt &) = delete;
    Sqlite3Stmt &operator=(const Sqlite3Stmt &) = delete;
    ~Sqlite3Stmt();

    // Prepares the whole text and binds the parameters; throws on failure.
    void initialize(sqlite3 *db, Sqlite3Sql *sql);

    sqlite3_stmt *handle = nullptr;
    sqlite3 *db = nullptr;
    // The bound values are not copied by SQLite: the statement keeps them alive itself, so a
    // cursor stays safe to read after the Sqlite3Sql it came from is gone.
    std::shared_ptr<Sqlite3ParamList> params;
};

class Sqlite3Row;

// A result set being read. Copies share the statement and the position.
class Sqlite3Cursor
{
public:
    Sqlite3Cursor() = default;
    explicit Sqlite3Cursor(std::shared_ptr<Sqlite3Stmt> stmt);

    // Moving and counting throw Sqlite3Exception when SQLite fails on the way (a damaged page,
    // an I/O error): the end of the rows is only ever SQLITE_DONE.
    bool moveNext();
    bool moveTo(int row);
    void reset();
    int count();
    int rowPosition() const { return rowPos ? *rowPos : -1; }

    int colCount() const;
    QString colName(int col) const;
    int colType(int col) const;
    int colIdByName(const QString &name) const;
    bool containsCol(const QString &name) const { return colIdByName(name) != -1; }

    bool isNull(int col) const;
    int getInt(int col) const;
    long long getInt64(int col) const;
    double getDouble(int col) const;
    QString getText(int col) const;
    QByteArray getTextBytes(int col) const;
    QByteArray getBlob(int col) const;

    bool isNull(const QString &name) const { return isNull(colIdByName(name)); }
    int getInt(const QString &name) const { return getInt(colIdByName(name)); }
    long long getInt64(const QString &name) const { return getInt64(colIdByName(name)); }
    double getDouble(const QString &name) const { return getDouble(colIdByName(name)); }
    QString getText(const QString &name) const { return getText(colIdByName(name)); }
    QByteArray getTextBytes(const QString &name) const { return getTextBytes(colIdByName(name)); }
    QByteArray getBlob(const QString &name) const { return getBlob(colIdByName(name)); }

    Sqlite3Row getRow() const;

    std::shared_ptr<Sqlite3Stmt> stmt;
    mutable QHash<QString, int> colIds; // filled on the first by-name access
    std::shared_ptr<int> rowCount;
    std::shared_ptr<int> rowPos;

private:
    // True when the statement stands on a row whose values can be read.
    bool onRow() const;
    bool step();
};

// One declared table column.
class SqliteColumn
{
public:
    SqliteColumn() = default;
    SqliteColumn(QString name, QString type, bool notNull, bool hasDefault, bool primaryKey);

    bool isInteger() const;
    bool isText() const;
    bool isBlob() const;
    bool isReal() const;
    bool isNumeric() const;

    QString name;
    QString type; // as declared
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;

private:
    QString normalisedType() const;
};

// A record of named values; names are stored and looked up in lower case.
class Sqlite3Row
{
public:
    // A value of this type is written as text bytes.
    struct TextBytes
    {
        QByteArray bytes;
    };

    void setVal(const QString &name, const QVariant &v);
    QVariant val(const QString &name) const;
    QVariant &operator[](const QString &name);
    QHash<QString, QVariant> map() const { return values; }

    // "<verb> <table>([a],[b]) VALUES(?,?)" over the values not named in `excluded`, with one
    // parameter per column chosen by the value's type.
    Sqlite3Sql insertSql(const QString &table, const QSet<QString> &excluded,
                         const QString &verb) const;

    QHash<QString, QVariant> values;
};
Q_DECLARE_METATYPE(Sqlite3Row::TextBytes)

// One connection; closed by its destructor.
class Sqlite3DB
{
public:
    Sqlite3DB() = default;
    Sqlite3DB(const Sqlite3DB &) = delete;
    Sqlite3DB &operator=(const Sqlite3DB &) = delete;
    virtual ~Sqlite3DB();

    // How long a statement waits for another connection's lock on the file before it fails
    // with SQLITE_BUSY.
    static constexpr int kBusyTimeoutMs = 10000;

    // Opens fileName with flags (SQLITE_OPEN_READWRITE, | SQLITE_OPEN_CREATE for a new file);
    // a non-empty key is passed to sqlite3_key; the busy timeout is set. Throws on failure.
    void openThrow(const QString &fileName, const QByteArray &key, int flags);
    void close();
    bool isOpen() const { return handle != nullptr; }

    // For statements that return no rows: a row, like any failure, throws.
    void executeThrow(Sqlite3Sql sql);
    // A cursor before the first row; it keeps the statement's parameters alive.
    Sqlite3Cursor queryThrow(Sqlite3Sql sql);
    // Runs one or more statements; returns SQLite's result code, with its text in err.
    int exec(const QString &sql, QString &err);

    // Nested transactions: only the outermost begin and commit reach SQLite; a rollback at any
    // depth rolls back everything and resets the depth.
    void beginTran();
    void commitTran();
    void rollbackTran();

    long long lastInsertId() const;
    QList<SqliteColumn> tbCols(const QString &table);
    QHash<QString, SqliteColumn> tbInfo(const QString &table);

    sqlite3 *handle = nullptr;
    QString fileName;
    int tranDepth = 0;
};

// Begins a transaction and rolls it back on destruction unless committed.
class Sqlite3Transaction
{
public:
    explicit Sqlite3Transaction(Sqlite3DB &db);
    Sqlite3Transaction(const Sqlite3Transaction &) = delete;
    Sqlite3Transaction &operator=(const Sqlite3Transaction &) = delete;
    ~Sqlite3Transaction();
    void commit();

private:
    Sqlite3DB &m_db;
    bool m_done = false;
};
