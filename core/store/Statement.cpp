/*
 * Wraps SQLite's prepare, bind, step and column calls so that each failure becomes a StoreError
 * carrying the connection's current code and message. A Statement either prepares its own text or
 * borrows one from a StatementCache. The cache prepares each text once as persistent and lends it
 * to one holder at a time. finalize() either finalizes the holder's own statement or hands a
 * borrowed one back, reset and unbound.
 */
#include "core/store/Statement.h"

namespace pv::store {

StoreError lastError(sqlite3* db)
{
    return StoreError(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db)
{
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        // The error must be read before the half-made statement is released.
        StoreError error = lastError(db_);
        finalize();
        throw error;
    }
}

// When the cache's statement is already lent (a read nested in another that uses the same text),
// lend returns null and this one prepares its own. lender_ then stays null, so finalize()
// finalizes it instead of giving it back.
Statement::Statement(sqlite3* db, const char* sql, StatementCache* cache) : db_(db), sql_(sql)
{
    if (cache && (stmt_ = cache->lend(db, sql)))
        lender_ = cache;
    else if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        StoreError error = lastError(db_);
        finalize();
        throw error;
    }
}

void Statement::finalize()
{
    // Both pointers are cleared below, so a second call, such as the destructor's after an
    // explicit finalize(), does nothing.
    if (lender_)
        lender_->giveBack(sql_);
    else if (stmt_)
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    lender_ = nullptr;
}

sqlite3_stmt* StatementCache::lend(sqlite3* db, const char* sql)
{
    // operator[] makes an empty entry at a text's first use. A failed prepare erases it again, so
    // clear() finds no entry without a statement.
    Kept& kept = statements_[sql];
    if (!kept.statement &&
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept.statement, nullptr) != SQLITE_OK) {
        StoreError error = lastError(db);
        sqlite3_finalize(kept.statement);
        statements_.erase(sql);
        throw error;
    }
    // One already lent out (to an enclosing read) is not lent twice.
    if (kept.lent)
        return nullptr;
    kept.lent = true;
    return kept.statement;
}

void StatementCache::giveBack(const char* sql)
{
    // at() throws for a text that was never lent out.
    Kept& kept = statements_.at(sql);
    // Reset and cleared bindings mean the next borrower starts from an unstepped statement whose
    // parameters are all NULL.
    sqlite3_reset(kept.statement);
    sqlite3_clear_bindings(kept.statement);
    kept.lent = false;
}

void StatementCache::clear()
{
    for (auto& [sql, kept] : statements_)
        sqlite3_finalize(kept.statement);
    statements_.clear();
}

namespace {
void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        throw lastError(db);
}
} // namespace

void Statement::bind(int pos, double v) { check(db_, sqlite3_bind_double(stmt_, pos, v)); }
void Statement::bind(int pos, int v) { check(db_, sqlite3_bind_int(stmt_, pos, v)); }
void Statement::bind(int pos, std::int64_t v) { check(db_, sqlite3_bind_int64(stmt_, pos, v)); }
void Statement::bindNull(int pos) { check(db_, sqlite3_bind_null(stmt_, pos)); }

void Statement::bind(int pos, const QByteArray& utf8)
{
    // SQLITE_TRANSIENT has SQLite copy the bytes, so a temporary such as the UTF-8 made by
    // bind(QString) may go right after.
    check(db_, sqlite3_bind_text(stmt_, pos, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void Statement::bind(int pos, const QString& v) { bind(pos, v.toUtf8()); }

void Statement::bind(int pos, const Blob& blob)
{
    check(db_, sqlite3_bind_blob(stmt_, pos, blob.bytes.constData(), static_cast<int>(blob.bytes.size()), SQLITE_TRANSIENT));
}

void Statement::run()
{
    if (step() != SQLITE_DONE)
        throw lastError(db_);
}

QByteArrayView Statement::columnBytes(int col) const
{
    // For NULL this pointer is null and the view empty; the length is read after the text, once
    // any conversion has been made.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(stmt_, col));
}

QByteArrayView Statement::columnBlob(int col) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    if (!bytes)
        return {};
    return QByteArrayView(bytes, sqlite3_column_bytes(stmt_, col));
}

QString Statement::columnText(int col) const { return QString::fromUtf8(columnBytes(col)); }

std::optional<QString> Statement::columnOptText(int col) const
{
    if (isNull(col))
        return std::nullopt;
    return columnText(col);
}

std::optional<double> Statement::columnOptDouble(int col) const
{
    if (isNull(col))
        return std::nullopt;
    return columnDouble(col);
}

std::optional<int> Statement::columnOptInt(int col) const
{
    if (isNull(col))
        return std::nullopt;
    return columnInt(col);
}

} // namespace pv::store
