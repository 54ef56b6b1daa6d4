#pragma once

#include <string>

namespace orv {

// The key of the saved configurations.
inline constexpr char SavedConfigurationsKey[] = "Software\\Quillant\\Metronom\\MentettBeallitasok";

// The user's registry file: $XDG_CONFIG_HOME/Quillant/Metronom/registry.sqlite,
// or ~/.config/... when XDG_CONFIG_HOME is unset or not absolute.
std::string DefaultRegistryPath();

} // namespace orv
