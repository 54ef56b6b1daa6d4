// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "store/registry.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// What a saved configuration holds.
struct Configuration {
    std::int32_t beatsPerBar;
    std::int32_t noteValue;
    std::int32_t tempo;
    bool swing;
};

// The stored text of a configuration: beats, note value, tempo and swing (1
// or 0) in decimal, joined by ",", e.g. "3,4,96,1".
std::string ConfigurationValueText(const Configuration& configuration);

// A stored configuration as it reads, in the order a load applies it: the
// beats, the note value and the tempo, each read only when the fields before
// it were numbers. The first of them that is missing or not a number ends the
// reading: the fields after it stay empty and failure holds its error (the
// list index error naming the field's number, or the conversion error naming
// its text). swing is field 3 when it is a number (1 ticks the swing, any
// other number clears it), and empty when it is missing or not a number: then
// swing stays as it is and CompleteSwing completes the stored text.
struct StoredConfiguration {
    std::string valueText;
    std::optional<std::int32_t> beatsPerBar;
    std::optional<std::int32_t> noteValue;
    std::optional<std::int32_t> tempo;
    std::exception_ptr failure;
    std::optional<std::int32_t> swing;
};

// The named configurations of the user, one registry value each under
// SavedConfigurationsKey. Every call opens the key and closes it again.
class ConfigurationStore {
public:
    explicit ConfigurationStore(Registry& registry)
        : registry_(registry) {}

    enum class SaveResult { Saved, EmptyName, NameExists };

    // The names of all saved configurations, in no particular order.
    std::vector<std::string> Names();

    // Stores the configuration under a new name; an empty name or a name
    // that exists in any letter case stores nothing. Throws EFailedToSetData.
    SaveResult Save(const std::string& name, const Configuration& configuration);

    // Reads a configuration; the window applies it. Throws EInvalidDataType
    // for a value that is not text; a missing value reads as the empty text,
    // which has no fields.
    StoredConfiguration Load(const std::string& name);
    // Completes a configuration read without a number for swing: its text
    // read by Load with ",0" appended is stored under the name, so that it
    // loads as swing off from then on. Throws EFailedToSetData.
    void CompleteSwing(const std::string& name, const StoredConfiguration& loaded);

    // Removes the named configuration; a missing one is no error. Throws
    // EFailedToSetData when the removal fails: the configuration stays.
    void Delete(const std::string& name);

    // The exchange file's bytes for the named configurations, in this order.
    std::string Export(const std::vector<std::string>& names);
    // Stores the entries of an exchange file (see ImportEntries).
    void Import(std::string_view bytes, bool overwrite,
                const std::function<void(const std::string& name)>& listed);

private:
    std::unique_ptr<RegistryKey> open();

    Registry& registry_;
};

} // namespace orv
