#pragma once
// A prepared SQLite statement that is finalized on every path out of the scope that made it, with
// the binders and column readers the store needs.

#include "core/store/StoreError.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace pv::store {

// The connection's current SQLite code and message as a store error.
StoreError lastError(sqlite3* db);

// Statements of one connection prepared once and kept for its life, each lent to one Statement at a
// time: parsing the same few texts again at every batch was a tenth of the store thread's time. Keyed
// by the text's address, so only for texts that live as long as the program (the constants).
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // The kept statement, prepared at its first use; none while it is lent out. A failure throws
    // lastError().
    sqlite3_stmt* lend(sqlite3* db, const char* sql);
    // Takes a lent statement back, reset and unbound.
    void giveBack(const char* sql);
    // Finalizes every kept statement (before the connection closes).
    void clear();

private:
    struct Kept {
        sqlite3_stmt* statement = nullptr;
        bool lent = false;
    };
    std::unordered_map<const char*, Kept> statements_;
};

class Statement {
public:
    // Prepares the whole text; a failure throws lastError().
    Statement(sqlite3* db, const char* sql);
    // Borrows the cache's statement for the text when there is a cache and it is free (given back,
    // reset and unbound, when this one ends); prepares one of its own otherwise.
    Statement(sqlite3* db, const char* sql, StatementCache* cache);
    ~Statement() { finalize(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3* db() const { return db_; }

    // Binders: positions count from 1. A failed bind throws lastError(). Text is bound as a copy,
    // booleans as 1 and 0, an absent optional as NULL.
    void bind(int pos, double v);
    void bind(int pos, int v);
    void bind(int pos, std::int64_t v);
    void bind(int pos, bool v) { bind(pos, v ? 1 : 0); }
    void bind(int pos, const QString& v);
    void bind(int pos, const QByteArray& utf8);
    // Bytes bound as a BLOB rather than as text.
    struct Blob {
        QByteArray bytes;
    };
    void bind(int pos, const Blob& blob);
    void bindNull(int pos);
    template <typename T> void bind(int pos, const std::optional<T>& v)
    {
        if (v)
            bind(pos, *v);
        else
            bindNull(pos);
    }
    // Binds the values to positions 1, 2, 3, ... in order.
    template <typename... Values> void bindAll(const Values&... values)
    {
        int pos = 1;
        (bind(pos++, values), ...);
    }

    // Makes the statement ready to be stepped again with new bindings.
    void reset() { sqlite3_reset(stmt_); }
    // Steps once and returns SQLite's result code.
    int step() { return sqlite3_step(stmt_); }
    // Steps a statement that yields no rows; anything but completion throws lastError().
    void run();

    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    bool isBlob(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_BLOB; }
    bool isInteger(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_INTEGER; }
    double columnDouble(int col) const { return sqlite3_column_double(stmt_, col); }
    int columnInt(int col) const { return sqlite3_column_int(stmt_, col); }
    std::int64_t columnInt64(int col) const { return sqlite3_column_int64(stmt_, col); }
    // The column's bytes as UTF-8 (empty for NULL); valid until the next step.
    QByteArrayView columnBytes(int col) const;
    // The column's bytes as they are stored, for a BLOB; valid until the next step.
    QByteArrayView columnBlob(int col) const;
    // NULL reads as empty text.
    QString columnText(int col) const;
    std::optional<QString> columnOptText(int col) const;
    std::optional<double> columnOptDouble(int col) const;
    std::optional<int> columnOptInt(int col) const;

    // Releases the statement: finalized, or given back to its cache.
    void finalize();

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    StatementCache* lender_ = nullptr;
    const char* sql_ = nullptr;
};

} // namespace pv::store
