#include "store/sqlite_registry.h"

#include "core/errors.h"
#include "platform/logging.h"
#include "store/name_fold.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS key_values(
  key INTEGER NOT NULL,
  folded BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded)
) WITHOUT ROWID;
PRAGMA user_version = 2;
)sql";

// The first layout held the key's path in every value row; its rows move into
// the present tables, where a value present in both stays as it is.
constexpr const char* MoveFirstLayout = R"sql(
INSERT OR IGNORE INTO keys(path) SELECT path FROM registry_keys;
INSERT OR IGNORE INTO keys(path) SELECT DISTINCT key FROM registry_values;
INSERT OR IGNORE INTO key_values(key, folded, name, type, data)
  SELECT keys.id, v.folded, v.name, v.type, v.data
  FROM registry_values AS v JOIN keys ON keys.path = v.key;
DROP TABLE registry_values;
DROP TABLE registry_keys;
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

// The user learns that a write failed, not why: SQLite's reason goes to the
// store's logging category.
void LogFailedWrite(sqlite3* db) {
    qCWarning(LogStore, "store write failed: %s", sqlite3_errmsg(db));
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

bool TableExists(sqlite3* db, const char* table) {
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                           &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    return found;
}

// The id of the key, or nothing when it (or the table) is missing.
std::optional<sqlite3_int64> KeyId(sqlite3* db, const std::string& key) {
    sqlite3_stmt* stmt = nullptr;
    std::optional<sqlite3_int64> id;
    if (sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE path = ?1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            id = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return id;
}

// Creates the tables when missing (moving a file of the first layout into
// them), and the key with its parents.
bool CreateKey(sqlite3* db, const std::string& key) {
    if (!Exec(db, "BEGIN IMMEDIATE"))
        return false;
    bool ok = Exec(db, Schema);
    if (ok && TableExists(db, "registry_values")) {
        if (!TableExists(db, "registry_keys"))
            ok = Exec(db, "CREATE TABLE registry_keys(path TEXT PRIMARY KEY NOT NULL)");
        ok = ok && Exec(db, MoveFirstLayout);
    }
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)", -1, &stmt,
                                  nullptr) == SQLITE_OK;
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

// A prepared statement kept for the life of the key; every use binds all
// of its parameters.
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
        if (stmt_)
            sqlite3_reset(stmt_);
        return stmt_;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

void BindBytes(sqlite3_stmt* stmt, int index, std::string_view bytes) {
    // A blob never binds as NULL, even the empty one; the bytes outlive the
    // step that reads them.
    static const char nothing = 0;
    sqlite3_bind_blob(stmt, index, bytes.empty() ? &nothing : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_STATIC);
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool Storable(std::string_view name, std::size_t dataSize) {
    return name.size() <= MaxValueNameLength && dataSize <= MaxValueDataSize;
}

class SqliteKey final : public RegistryKey {
public:
    SqliteKey(sqlite3* db, sqlite3_int64 key)
        : db_(db)
        , key_(key) {}

    ~SqliteKey() override {
        if (inBatch_)
            Exec(db_, "ROLLBACK");
        // The connection closes once its statements, finalized after this
        // body, are gone.
        sqlite3_close_v2(db_);
    }
    SqliteKey(const SqliteKey&) = delete;
    SqliteKey& operator=(const SqliteKey&) = delete;

    std::vector<std::string> valueNames() override {
        std::vector<std::string> names;
        sqlite3_stmt* stmt = prepare(list_, "SELECT name FROM key_values WHERE key = ?1");
        if (!stmt)
            return names;
        sqlite3_bind_int64(stmt, 1, key_);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.push_back(ColumnBytes(stmt, 0));
        sqlite3_reset(stmt);
        return names;
    }

    bool valueExists(const std::string& name) override { return exists(FoldName(name)); }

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
        if (!db_)
            return;
        sqlite3_stmt* stmt =
            prepare(remove_, "DELETE FROM key_values WHERE key = ?1 AND folded = ?2");
        const std::string folded = FoldName(name);
        if (stmt) {
            sqlite3_bind_int64(stmt, 1, key_);
            BindBytes(stmt, 2, folded);
        }
        if (!stmt || runWrite(stmt) < 0)
            throw EFailedToSetData(name);
    }

    std::optional<RawValue> readValue(const std::string& name) override {
        sqlite3_stmt* stmt =
            prepare(find_, "SELECT type, data FROM key_values WHERE key = ?1 AND folded = ?2");
        if (!stmt)
            return std::nullopt;
        const std::string folded = FoldName(name);
        sqlite3_bind_int64(stmt, 1, key_);
        BindBytes(stmt, 2, folded);
        std::optional<RawValue> value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = RawValue{static_cast<ValueType>(sqlite3_column_int64(stmt, 0)),
                             ColumnBytes(stmt, 1)};
        sqlite3_reset(stmt);
        return value;
    }

    void writeValue(const std::string& name, const RawValue& value) override {
        if (!Storable(name, value.data.size()))
            throw EFailedToSetData(name);
        // A value that exists keeps the name it was first written with.
        sqlite3_stmt* stmt =
            prepare(upsert_, "INSERT INTO key_values(key, folded, name, type, data) "
                             "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded) "
                             "DO UPDATE SET type = excluded.type, data = excluded.data");
        if (!stmt)
            throw EFailedToSetData(name);
        const std::string folded = FoldName(name);
        sqlite3_bind_int64(stmt, 1, key_);
        BindBytes(stmt, 2, folded);
        BindBytes(stmt, 3, name);
        sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(value.type));
        BindBytes(stmt, 5, value.data);
        if (runWrite(stmt) < 0)
            throw EFailedToSetData(name);
    }

    // One statement per value where the value is new (or, while replacing,
    // where the last one existed): the import's writes cost one step each.
    bool putString(std::string_view name, std::string_view text, bool replace) override {
        const std::string folded = FoldName(name);
        data_.assign(text);
        data_.push_back('\0');
        if (!Storable(name, data_.size())) {
            if (!replace && exists(folded))
                return false;
            throw EFailedToSetData(std::string(name));
        }
        if (replace && lastExisted_) {
            const int replaced = update(folded);
            if (replaced < 0)
                throw EFailedToSetData(std::string(name));
            if (replaced > 0)
                return false;
        }
        const int created = insertIfNew(name, folded);
        if (created < 0)
            throw EFailedToSetData(std::string(name));
        lastExisted_ = created == 0;
        if (created > 0 || !replace)
            return created > 0;
        if (update(folded) < 0)
            throw EFailedToSetData(std::string(name));
        return false;
    }

    void beginBatch() override {
        // When the batch cannot start, each write runs on its own.
        inBatch_ = db_ && !inBatch_ && Exec(db_, "BEGIN IMMEDIATE");
        batchLost_ = false;
    }

    bool commitBatch() override {
        if (batchLost_) {
            batchLost_ = false;
            return false;
        }
        if (!inBatch_)
            return true;
        inBatch_ = false;
        if (Exec(db_, "COMMIT"))
            return true;
        Exec(db_, "ROLLBACK");
        return false;
    }

    void rollbackBatch() override {
        if (inBatch_)
            Exec(db_, "ROLLBACK");
        inBatch_ = false;
        batchLost_ = false;
    }

private:
    sqlite3_stmt* prepare(Statement& statement, const char* sql) {
        return db_ ? statement.get(db_, sql) : nullptr;
    }

    bool exists(const std::string& folded) {
        sqlite3_stmt* stmt =
            prepare(exists_, "SELECT 1 FROM key_values WHERE key = ?1 AND folded = ?2");
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, key_);
        BindBytes(stmt, 2, folded);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_reset(stmt);
        return found;
    }

    // The rows the text in data_ was inserted as (0 when the value exists),
    // or -1 when the write failed.
    int insertIfNew(std::string_view name, const std::string& folded) {
        sqlite3_stmt* stmt = prepare(insert_, "INSERT INTO key_values(key, folded, name, type, "
                                              "data) VALUES(?1, ?2, ?3, ?4, ?5) "
                                              "ON CONFLICT(key, folded) DO NOTHING");
        if (!stmt)
            return -1;
        sqlite3_bind_int64(stmt, 1, key_);
        BindBytes(stmt, 2, folded);
        BindBytes(stmt, 3, name);
        sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(ValueType::Sz));
        BindBytes(stmt, 5, data_);
        return runWrite(stmt);
    }

    // The rows the text in data_ replaced, or -1 when the write failed.
    int update(const std::string& folded) {
        sqlite3_stmt* stmt = prepare(
            update_, "UPDATE key_values SET type = ?3, data = ?4 WHERE key = ?1 AND folded = ?2");
        if (!stmt)
            return -1;
        sqlite3_bind_int64(stmt, 1, key_);
        BindBytes(stmt, 2, folded);
        sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(ValueType::Sz));
        BindBytes(stmt, 4, data_);
        return runWrite(stmt);
    }

    // Runs one change: inside the batch, or as a transaction of its own that
    // takes the write lock first, so that it waits for another copy's write.
    // The rows changed, or -1 when the change failed.
    int runWrite(sqlite3_stmt* stmt) {
        // Nothing is written after the batch was given up, until it ends.
        if (batchLost_)
            return -1;
        if (inBatch_) {
            const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
            if (!ok)
                LogFailedWrite(db_);
            sqlite3_reset(stmt);
            if (!ok && sqlite3_get_autocommit(db_)) {
                // SQLite rolled the whole transaction back: the batch is gone.
                inBatch_ = false;
                batchLost_ = true;
            }
            return ok ? sqlite3_changes(db_) : -1;
        }
        if (!Exec(db_, "BEGIN IMMEDIATE")) {
            LogFailedWrite(db_);
            return -1;
        }
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        const int changed = sqlite3_changes(db_);
        sqlite3_reset(stmt);
        if (ok && Exec(db_, "COMMIT"))
            return changed;
        LogFailedWrite(db_);
        Exec(db_, "ROLLBACK");
        return -1;
    }

    sqlite3* db_;
    sqlite3_int64 key_;
    Statement list_;
    Statement exists_;
    Statement find_;
    Statement upsert_;
    Statement insert_;
    Statement update_;
    Statement remove_;
    std::string data_;
    bool lastExisted_ = false;
    bool inBatch_ = false;
    bool batchLost_ = false;
};

} // namespace

SqliteRegistry::SqliteRegistry(std::string databasePath, std::chrono::milliseconds busyTimeout)
    : path_(std::move(databasePath))
    , busyTimeout_(busyTimeout) {}

const SqliteRegistry::FileIdentity* SqliteRegistry::checkedFile(dev_t device, ino_t inode) const {
    const auto at = std::find_if(checked_.begin(), checked_.end(), [&](const FileIdentity& f) {
        return f.device == device && f.inode == inode;
    });
    return at == checked_.end() ? nullptr : &*at;
}

bool SqliteRegistry::quickCheckDue() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        return true;
    const std::lock_guard lock(checkedMutex_);
    return checkedFile(info.st_dev, info.st_ino) == nullptr;
}

// The file the connection opened passes SQLite's quick check: asked once per
// file, the answer kept.
bool SqliteRegistry::passesQuickCheck(sqlite3* db) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        return false;
    {
        const std::lock_guard lock(checkedMutex_);
        if (const FileIdentity* known = checkedFile(info.st_dev, info.st_ino))
            return known->sound;
    }
    const std::string verdict = PragmaAnswer(db, "PRAGMA quick_check");
    const bool sound = verdict == "ok";
    const std::lock_guard lock(checkedMutex_);
    if (!checkedFile(info.st_dev, info.st_ino)) {
        checked_.push_back({info.st_dev, info.st_ino, sound});
        if (!sound)
            qCWarning(LogStore, "store %s failed its integrity check, left as it is: %s",
                      path_.c_str(),
                      verdict.empty() ? sqlite3_errmsg(db) : verdict.substr(0, 200).c_str());
    }
    return sound;
}

std::unique_ptr<RegistryKey> SqliteRegistry::openKey(const std::string& path) {
    if (!CreateFolders(path_)) {
        qCWarning(LogStore, "store %s not opened: its folder cannot be made: %s", path_.c_str(),
                  std::strerror(errno));
        return std::make_unique<SqliteKey>(nullptr, 0);
    }
    if (!CreateFileIfMissing(path_)) {
        qCWarning(LogStore, "store %s not opened: the file cannot be made: %s", path_.c_str(),
                  std::strerror(errno));
        return std::make_unique<SqliteKey>(nullptr, 0);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        qCWarning(LogStore, "store %s not opened: %s", path_.c_str(),
                  db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return std::make_unique<SqliteKey>(nullptr, 0);
    }
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout_.count()));
    // Each operation opens and closes the file; the log is folded into the
    // database by SQLite's own automatic checkpoints, not at every close.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A damaged file is never written to: the checks come before any write.
    const bool sound = passesQuickCheck(db);
    const bool usable = sound && PragmaAnswer(db, "PRAGMA journal_mode = WAL") == "wal" &&
                        Exec(db, "PRAGMA synchronous = FULL");
    if (sound && !usable)
        qCWarning(LogStore, "store %s not opened: %s", path_.c_str(), sqlite3_errmsg(db));
    auto id = usable ? KeyId(db, path) : std::nullopt;
    if (usable && !id && CreateKey(db, path))
        id = KeyId(db, path);
    if (usable && !id)
        qCWarning(LogStore, "store %s: key not made: %s", path_.c_str(), sqlite3_errmsg(db));
    if (!id) {
        sqlite3_close_v2(db);
        return std::make_unique<SqliteKey>(nullptr, 0);
    }
    return std::make_unique<SqliteKey>(db, *id);
}

} // namespace orv
