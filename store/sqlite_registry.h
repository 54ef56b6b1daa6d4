// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "store/registry.h"

#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct sqlite3;

namespace orv {

// How long a copy of the program waits for another copy's write before its
// own write fails. The longest write of another copy, an import of the largest
// exchange file, takes a few seconds; the wait runs off the UI thread.
inline constexpr std::chrono::milliseconds DefaultBusyTimeout{10000};

// The registry over one SQLite database file per user. Every openKey() opens
// the file for the one operation and closes it with the key, so two running
// copies of the program share it: the database runs in write-ahead-log mode,
// each write is its own transaction (or one batch), and a copy that finds the
// file busy waits up to busyTimeout instead of failing.
//
// On first use the file's missing folders are created with mode 0700 and the
// file with mode 0600. A file that cannot be opened or created, is no SQLite
// database or fails SQLite's quick check is left exactly as it is: the key
// then comes back unopened (empty, writes fail). The quick check runs once
// per database file for the life of this object (a file put in its place is
// checked again), not at every operation.
//
// Schema: keys(id, path) lists every key and its parents; key_values(key,
// folded, name, type, data) holds the values by key id, with the name's
// case-folded form, the value's identity, and the name as first saved. A file
// of the first layout (registry_keys, registry_values by key path) is moved
// into this one when a key is first opened.
//
// Threads: openKey() may be called from any thread; the quick-check record is
// guarded by a mutex. Each key has its own connection.
class SqliteRegistry final : public Registry {
public:
    explicit SqliteRegistry(std::string databasePath,
                            std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    std::unique_ptr<RegistryKey> openKey(const std::string& path) override;
    const std::string& databasePath() const { return path_; }

    // Whether the quick check of the file as it is now is still to run.
    bool quickCheckDue() const;

private:
    struct FileIdentity {
        dev_t device;
        ino_t inode;
        bool sound;
    };
    // The verdict of an earlier quick check of the file now at the path.
    const FileIdentity* checkedFile(dev_t device, ino_t inode) const;
    bool passesQuickCheck(sqlite3* db);

    std::string path_;
    std::chrono::milliseconds busyTimeout_;
    mutable std::mutex checkedMutex_;
    std::vector<FileIdentity> checked_;
};

} // namespace orv
