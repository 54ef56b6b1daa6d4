#pragma once

#include "core/bar_indicator.h"
#include "core/metronome_state.h"
#include "store/registry.h"

#include <cstdint>
#include <functional>
#include <memory>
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

// A name wider than this many pixels in the name field's font is refused.
inline constexpr int MaxNameWidth = 192;
inline constexpr bool NameWidthFits(int widthPixels) {
    return widthPixels <= MaxNameWidth;
}

// What loading a configuration sets, in this order; the window puts each
// into its controls, running their handlers as a change by the user would.
class ConfigurationTarget {
public:
    virtual ~ConfigurationTarget() = default;
    virtual MetronomeState& state() = 0;
    virtual BarIndicator& barIndicator() = 0;
    virtual void showTimeSignature(const std::string& fieldText) = 0;
    virtual void setTempoPosition(int position) = 0;
    virtual void setSwingChecked(bool checked) = 0;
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

    // Loads a configuration into the target: the bar restarts, then the time
    // signature, the tempo and swing follow. A missing or non-numeric beats,
    // note value or tempo field ends the load with its error, leaving what was
    // set before; a missing or non-numeric swing field leaves swing as it is
    // and completes the stored text with ",0".
    void Load(const std::string& name, ConfigurationTarget& target);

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
