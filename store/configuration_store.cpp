#include "store/configuration_store.h"

#include "core/errors.h"
#include "core/int_conversion.h"
#include "core/tempo_entry.h"
#include "store/exchange_file.h"
#include "store/registry_location.h"
#include "store/split_delimited.h"

#include <exception>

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

void ConfigurationStore::Load(const std::string& name, ConfigurationTarget& target) {
    const auto key = open();
    const std::string value = key->readString(name);
    std::vector<std::string> fields;
    SplitDelimited(FieldDelimiter, value, fields);

    MetronomeState& state = target.state();
    state.BeatCounter = 0;
    const std::int32_t beats = NumberField(fields, 0);
    // The note value is read after the bar's beats are in effect: a bad note
    // value still leaves the new beats and indicator maximum behind, while a
    // bar of fewer than one beat fails first, with the indicator's error.
    std::int32_t noteValue = state.NoteValue;
    std::exception_ptr noteError;
    try {
        noteValue = NumberField(fields, 1);
    } catch (const Error&) {
        noteError = std::current_exception();
    }
    const std::string fieldText = std::to_string(beats) + "/" + std::to_string(noteValue);
    ApplyTimeSignature(state, target.barIndicator(), TimeSignature{beats, noteValue, fieldText});
    if (noteError)
        std::rethrow_exception(noteError);
    target.showTimeSignature(fieldText);
    target.setTempoPosition(NumberField(fields, 2));

    const auto swing = fields.size() > 3 ? TryStrToInt(fields[3]) : std::nullopt;
    if (swing)
        target.setSwingChecked(*swing == 1);
    else
        key->writeString(name, value + ",0");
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
