// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The import of an exchange file into a real store: bytes that pass the check
// of the first line are imported, as the window imports them, into a fresh
// SQLite registry file in a temporary folder (entries of the same name
// overwritten for inputs of even length). Afterwards the store holds exactly
// the names the import listed, none of them holding CR, LF or a zero byte or
// beyond the registry's bounds, and an import that failed names an entry the
// registry refuses.

#include "core/errors.h"
#include "store/exchange_file.h"
#include "store/name_fold.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The temporary folder of the store, made at the first input and removed at
// exit; plain characters, so that nothing is destroyed before the removal.
// In memory (tmpfs), where the store's syncs cost nothing.
char FolderPath[] = "/dev/shm/orvanto-fuzz-import-XXXXXX";

std::string Folder() {
    static const bool made = [] {
        if (!::mkdtemp(FolderPath))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(FolderPath); });
        return true;
    }();
    return made ? FolderPath : "";
}

std::vector<std::string> Folded(const std::vector<std::string>& names) {
    std::vector<std::string> folded;
    for (const std::string& name : names)
        folded.push_back(orv::FoldName(name));
    std::sort(folded.begin(), folded.end());
    return folded;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!orv::IsExchangeFile(bytes))
        return 0;
    const std::string database = Folder() + "/registry.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(database + suffix);

    orv::SqliteRegistry registry(database);
    std::vector<std::string> listed;
    std::string failure;
    try {
        orv::ImportEntries(*registry.openKey(orv::SavedConfigurationsKey), bytes, size % 2 == 0,
                           [&](const std::string& name) { listed.push_back(name); });
    } catch (const orv::EFailedToSetData& e) {
        failure = e.what();
    }

    const auto key = registry.openKey(orv::SavedConfigurationsKey);
    const std::vector<std::string> names = key->valueNames();
    Check(Folded(names) == Folded(listed));
    for (const std::string& name : listed)
        Check(key->valueExists(name));
    for (const std::string& name : names) {
        Check(name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        Check(name.size() <= orv::MaxValueNameLength);
        Check(key->readString(name).size() <= orv::MaxValueTextLength);
    }
    // Nothing but the registry's bounds makes a write fail here.
    const std::string prefix = "Failed to set data for '";
    Check(failure.empty() ||
          (failure.rfind(prefix, 0) == 0 &&
           failure.size() - prefix.size() - 1 > orv::MaxValueNameLength) ||
          bytes.size() > orv::MaxValueTextLength);
    return 0;
}
