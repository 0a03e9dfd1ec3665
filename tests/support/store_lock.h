// Another program that holds the journal's lock while this lives: a second
// connection inside BEGIN IMMEDIATE (writes wait, reads go on) or BEGIN
// EXCLUSIVE (reads wait too).
#pragma once

#include <QString>

#include <sqlite3.h>

namespace veltrano::testing {

class StoreLock {
public:
    enum class Kind { write, exclusive };

    explicit StoreLock(const QString& path = QStringLiteral("experiments.db"), Kind kind = Kind::write)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            return;
        held_ = sqlite3_exec(db_, kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", nullptr, nullptr,
                             nullptr) == SQLITE_OK;
    }
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (db_)
            sqlite3_close_v2(db_);  // an open transaction is rolled back
        db_ = nullptr;
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace veltrano::testing
