#pragma once

#include "store/registry.h"

#include <string>

namespace orv {

// The registry over one SQLite database file per user. Every openKey() opens
// the file for the one operation and closes it with the key, so two running
// copies of the program share it: the database runs in write-ahead-log mode,
// each write is its own transaction (or one batch), and a copy that finds the
// file busy waits up to a few seconds instead of failing.
//
// On first use the file's missing folders are created with mode 0700 and the
// file with mode 0600. A file that cannot be opened or created, is no SQLite
// database or fails SQLite's quick check is left exactly as it is: the key
// then comes back unopened (empty, writes fail).
//
// Schema: registry_keys(path) lists every key and its parents;
// registry_values(key, name, folded, type, data) holds the values, with the
// name as it was first saved and its case-folded form, the value's identity.
class SqliteRegistry final : public Registry {
public:
    explicit SqliteRegistry(std::string databasePath);
    std::unique_ptr<RegistryKey> openKey(const std::string& path) override;
    const std::string& databasePath() const { return path_; }

private:
    std::string path_;
};

} // namespace orv
