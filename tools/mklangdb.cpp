// Build-time generator of the language catalogue database.
//
//   mklangdb <catalogue.tsv> <out.db> <expected rows>
//
// Reads the tab-separated catalogue (English name, native name, code, valid; '#' lines are
// comments), checks that it holds the expected number of rows in ascending byte order of the
// English name with unique codes, and writes a plain SQLite database with the one table
// "tdata". The output is written under a temporary name and renamed into place.

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Members follow the catalogue's column order, and main fills them by position, so reordering them
// would put values in the wrong columns.
struct Row
{
    std::string eng, native, file;
    int valid = 1;
};

// Exits without unwinding main, so a failure after the database is opened can leave the temporary
// file behind; the next run deletes it.
[[noreturn]] void fail(const std::string &msg)
{
    std::cerr << "mklangdb: " << msg << "\n";
    std::exit(1);
}

// Empty fields between tabs are kept, but a tab at the end of the line adds no field: "a\tb\tc\t"
// gives 3 entries, which main rejects because it needs 4.
std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(line);
    while (std::getline(in, cur, '\t'))
        out.push_back(cur);
    return out;
}

// SQLITE_DONE counts as success because that is what sqlite3_step returns for a completed INSERT.
void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: mklangdb <catalogue.tsv> <out.db> <expected rows>");
    std::ifstream in(argv[1]);
    if (!in)
        fail(std::string("cannot read ") + argv[1]);

    std::vector<Row> rows;
    std::set<std::string> codes;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = split(line);
        if (f.size() != 4 || f[0].empty() || f[1].empty() || f[2].empty())
            fail("line " + std::to_string(lineNo) + ": expected 4 tab-separated fields");
        Row r{f[0], f[1], f[2], std::atoi(f[3].c_str())};
        // The comparison is strict, so a repeated English name fails too. Bytes decide the order:
        // "Zulu" must come before "abc", since 'Z' is 0x5A and 'a' is 0x61.
        if (!rows.empty() && !(rows.back().eng < r.eng))
            fail("line " + std::to_string(lineNo) + ": '" + r.eng + "' is out of order");
        if (!codes.insert(r.file).second)
            fail("line " + std::to_string(lineNo) + ": duplicate code " + r.file);
        rows.push_back(r);
    }
    // All input checks end here, before anything is written to disk.
    if (rows.size() != static_cast<size_t>(std::atoi(argv[3])))
        fail("expected " + std::string(argv[3]) + " rows, found " + std::to_string(rows.size()));

    const std::string out = argv[2];
    const std::string tmp = out + ".tmp";
    // A leftover file would be opened as an existing database, and CREATE TABLE could then fail.
    // The result is ignored because the file is normally absent.
    std::remove(tmp.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("cannot create " + tmp);
    // Page size and encoding must be set before the first table exists. BEGIN stays open so that
    // all inserts share one transaction.
    check(db,
          sqlite3_exec(db,
                       "PRAGMA page_size=4096; PRAGMA encoding='UTF-8';"
                       "PRAGMA journal_mode=DELETE;"
                       "CREATE TABLE tdata(eng varchar, native varchar, file varchar, valid int);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          "create");
    sqlite3_stmt *st = nullptr;
    check(db,
          sqlite3_prepare_v2(db, "INSERT INTO tdata(eng, native, file, valid) VALUES(?,?,?,?)", -1,
                             &st, nullptr),
          "prepare");
    for (const Row &r : rows) {
        sqlite3_bind_text(st, 1, r.eng.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, r.native.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, r.file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, r.valid);
        check(db, sqlite3_step(st), "insert");
        // The statement must be reset before new values can be bound for the next row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // VACUUM cannot run inside a transaction, so COMMIT comes first.
    check(db, sqlite3_exec(db, "COMMIT; VACUUM;", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    // Renaming last, after the close, keeps an incomplete database from appearing under the final
    // name.
    if (std::rename(tmp.c_str(), out.c_str()) != 0)
        fail("cannot rename " + tmp + " to " + out);
    return 0;
}
