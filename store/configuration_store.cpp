// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "store/configuration_store.h"

#include "core/errors.h"
#include "core/int_conversion.h"
#include "store/exchange_file.h"
#include "store/registry_location.h"
#include "store/split_delimited.h"

namespace orv {
namespace {

constexpr char FieldDelimiter = ',';

// Field n of a split value; a missing field is the list's index error.
const std::string& Field(const std::vector<std::string>& fields, int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= fields.size())
        throw EListError(n);
    return fields[static_cast<std::size_t>(n)];
}

std::int32_t NumberField(const std::vector<std::string>& fields, int n) {
    return StrToInt(Field(fields, n));
}

} // namespace

std::string ConfigurationValueText(const Configuration& c) {
    return std::to_string(c.beatsPerBar) + FieldDelimiter + std::to_string(c.noteValue) +
           FieldDelimiter + std::to_string(c.tempo) + FieldDelimiter + (c.swing ? "1" : "0");
}

std::unique_ptr<RegistryKey> ConfigurationStore::open() {
    return registry_.openKey(SavedConfigurationsKey);
}

std::vector<std::string> ConfigurationStore::Names() {
    return open()->valueNames();
}

ConfigurationStore::SaveResult ConfigurationStore::Save(const std::string& name,
                                                        const Configuration& configuration) {
    if (name.empty())
        return SaveResult::EmptyName;
    const auto key = open();
    if (key->valueExists(name))
        return SaveResult::NameExists;
    key->writeString(name, ConfigurationValueText(configuration));
    return SaveResult::Saved;
}

StoredConfiguration ConfigurationStore::Load(const std::string& name) {
    StoredConfiguration loaded{open()->readString(name), {}, {}, {}, {}, {}};
    // Fields after the swing field are ignored, so they are not even split:
    // a long stored text costs its reading only.
    std::vector<std::string> fields;
    SplitDelimited(FieldDelimiter, loaded.valueText, fields, 4);
    try {
        loaded.beatsPerBar = NumberField(fields, 0);
        loaded.noteValue = NumberField(fields, 1);
        loaded.tempo = NumberField(fields, 2);
    } catch (const Error&) {
        loaded.failure = std::current_exception();
        return loaded;
    }
    if (fields.size() > 3)
        loaded.swing = TryStrToInt(fields[3]);
    return loaded;
}

void ConfigurationStore::CompleteSwing(const std::string& name, const StoredConfiguration& loaded) {
    open()->writeString(name, loaded.valueText + FieldDelimiter + "0");
}

void ConfigurationStore::Delete(const std::string& name) {
    open()->deleteValue(name);
}

std::string ConfigurationStore::Export(const std::vector<std::string>& names) {
    return ExportEntries(*open(), names);
}

void ConfigurationStore::Import(std::string_view bytes, bool overwrite,
                                const std::function<void(const std::string& name)>& listed) {
    ImportEntries(*open(), bytes, overwrite, listed);
}

} // namespace orv
