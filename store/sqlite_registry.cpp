#include "store/sqlite_registry.h"

#include "core/errors.h"
#include "store/name_fold.h"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

// How long a copy waits for another copy's write before its own write fails.
constexpr int BusyTimeoutMs = 10000;

constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS registry_keys(
  path TEXT PRIMARY KEY NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS registry_values(
  key TEXT NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

// Creates the missing folders above the file, each with mode 0700.
bool CreateFolders(const std::string& filePath) {
    const std::size_t end = filePath.rfind('/');
    if (end == std::string::npos || end == 0)
        return true;
    for (std::size_t slash = filePath.find('/', 1); slash != std::string::npos && slash <= end;
         slash = filePath.find('/', slash + 1)) {
        const std::string folder = filePath.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(filePath.substr(0, end).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the file empty with mode 0600 unless it exists; SQLite gives its
// log files the same mode.
bool CreateFileIfMissing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The single text a pragma answers, or "" on failure.
std::string PragmaAnswer(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string answer;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        if (const auto* text = sqlite3_column_text(stmt, 0))
            answer = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
    return answer;
}

bool KeyExists(sqlite3* db, const std::string& key) {
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM registry_keys WHERE path = ?1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    return found;
}

// Creates the tables when missing, and the key with its parents.
bool CreateKey(sqlite3* db, const std::string& key) {
    if (!Exec(db, "BEGIN IMMEDIATE"))
        return false;
    bool ok = Exec(db, Schema);
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO registry_keys(path) VALUES(?1)", -1,
                                  &stmt, nullptr) == SQLITE_OK;
    for (std::size_t end = 0; ok && end != std::string::npos;) {
        end = key.find('\\', end + 1);
        const std::string path = key.substr(0, end);
        sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && Exec(db, "COMMIT");
    if (!ok)
        Exec(db, "ROLLBACK");
    return ok;
}

// Opens the database for one operation, or gives nothing.
sqlite3* OpenDatabase(const std::string& path, const std::string& key) {
    if (!CreateFolders(path) || !CreateFileIfMissing(path))
        return nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // Each operation opens and closes the file; the log is folded into the
    // database by SQLite's own automatic checkpoints, not at every close.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A damaged file is never written to: the checks come before any write.
    const bool usable = PragmaAnswer(db, "PRAGMA quick_check") == "ok" &&
                        PragmaAnswer(db, "PRAGMA journal_mode = WAL") == "wal" &&
                        Exec(db, "PRAGMA synchronous = FULL") &&
                        (KeyExists(db, key) || CreateKey(db, key));
    if (!usable) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// A prepared statement kept for the life of the key.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get(sqlite3* db, const char* sql) {
        if (!stmt_ && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        return stmt_;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

void BindBytes(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    // c_str() is never null, so even the empty text binds as a blob, not NULL.
    sqlite3_bind_blob(stmt, index, bytes.c_str(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

class SqliteKey final : public RegistryKey {
public:
    SqliteKey(sqlite3* db, std::string key)
        : db_(db)
        , key_(std::move(key)) {}

    ~SqliteKey() override {
        if (inBatch_ && !Exec(db_, "COMMIT"))
            Exec(db_, "ROLLBACK");
        // The connection closes once its statements, finalized after this
        // body, are gone.
        sqlite3_close_v2(db_);
    }
    SqliteKey(const SqliteKey&) = delete;
    SqliteKey& operator=(const SqliteKey&) = delete;

    std::vector<std::string> valueNames() override {
        std::vector<std::string> names;
        sqlite3_stmt* stmt =
            db_ ? list_.get(db_, "SELECT name FROM registry_values WHERE key = ?1") : nullptr;
        if (!stmt)
            return names;
        bindKey(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.push_back(ColumnBytes(stmt, 0));
        sqlite3_reset(stmt);
        return names;
    }

    bool valueExists(const std::string& name) override { return readValue(name).has_value(); }

    std::string readString(const std::string& name) override {
        const auto value = readValue(name);
        if (!value)
            return {};
        if (value->type != ValueType::Sz && value->type != ValueType::ExpandSz)
            throw EInvalidDataType(name);
        return value->data.substr(0, value->data.find('\0'));
    }

    void writeString(const std::string& name, const std::string& text) override {
        std::string data = text;
        data.push_back('\0');
        writeValue(name, {ValueType::Sz, std::move(data)});
    }

    void deleteValue(const std::string& name) override {
        sqlite3_stmt* stmt =
            db_ ? remove_.get(db_, "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2")
                : nullptr;
        if (!stmt)
            return;
        bindKey(stmt);
        BindBytes(stmt, 2, FoldName(name));
        runWrite(stmt);
    }

    std::optional<RawValue> readValue(const std::string& name) override {
        sqlite3_stmt* stmt = db_ ? find_.get(db_, "SELECT type, data FROM registry_values "
                                                  "WHERE key = ?1 AND folded = ?2")
                                 : nullptr;
        if (!stmt)
            return std::nullopt;
        bindKey(stmt);
        BindBytes(stmt, 2, FoldName(name));
        std::optional<RawValue> value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = RawValue{static_cast<ValueType>(sqlite3_column_int64(stmt, 0)),
                             ColumnBytes(stmt, 1)};
        sqlite3_reset(stmt);
        return value;
    }

    void writeValue(const std::string& name, const RawValue& value) override {
        // A value that exists keeps the name it was first written with.
        sqlite3_stmt* stmt =
            db_ ? upsert_.get(db_, "INSERT INTO registry_values(key, name, folded, type, data) "
                                   "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded) "
                                   "DO UPDATE SET type = excluded.type, data = excluded.data")
                : nullptr;
        if (!stmt)
            throw EFailedToSetData(name);
        bindKey(stmt);
        BindBytes(stmt, 2, name);
        BindBytes(stmt, 3, FoldName(name));
        sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(value.type));
        BindBytes(stmt, 5, value.data);
        if (!runWrite(stmt))
            throw EFailedToSetData(name);
    }

    void beginBatch() override {
        // When the batch cannot start, each write runs on its own.
        inBatch_ = db_ && !inBatch_ && Exec(db_, "BEGIN IMMEDIATE");
    }

    void commitBatch(const std::string& failedName) override {
        const bool lost = batchLost_;
        batchLost_ = false;
        if (lost)
            throw EFailedToSetData(failedName);
        if (!inBatch_)
            return;
        inBatch_ = false;
        if (!Exec(db_, "COMMIT")) {
            Exec(db_, "ROLLBACK");
            throw EFailedToSetData(failedName);
        }
    }

private:
    void bindKey(sqlite3_stmt* stmt) {
        sqlite3_bind_text(stmt, 1, key_.data(), static_cast<int>(key_.size()), SQLITE_TRANSIENT);
    }

    // Runs one change: inside the batch, or as a transaction of its own that
    // takes the write lock first, so that it waits for another copy's write.
    bool runWrite(sqlite3_stmt* stmt) {
        if (inBatch_) {
            const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_reset(stmt);
            if (!ok && sqlite3_get_autocommit(db_)) {
                // SQLite rolled the whole transaction back: the batch is gone.
                inBatch_ = false;
                batchLost_ = true;
            }
            return ok;
        }
        if (!Exec(db_, "BEGIN IMMEDIATE"))
            return false;
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        if (ok && Exec(db_, "COMMIT"))
            return true;
        Exec(db_, "ROLLBACK");
        return false;
    }

    sqlite3* db_;
    std::string key_;
    Statement list_;
    Statement find_;
    Statement upsert_;
    Statement remove_;
    bool inBatch_ = false;
    bool batchLost_ = false;
};

} // namespace

SqliteRegistry::SqliteRegistry(std::string databasePath)
    : path_(std::move(databasePath)) {}

std::unique_ptr<RegistryKey> SqliteRegistry::openKey(const std::string& path) {
    return std::make_unique<SqliteKey>(OpenDatabase(path_, path), path);
}

} // namespace orv
