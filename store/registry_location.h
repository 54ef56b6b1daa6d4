// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>

namespace orv {

// The key of the saved configurations.
inline constexpr char SavedConfigurationsKey[] = "Software\\Quillant\\Metronom\\MentettBeallitasok";

// The user's registry file: $XDG_CONFIG_HOME/Quillant/Metronom/registry.sqlite,
// or ~/.config/... when XDG_CONFIG_HOME is unset or not absolute.
std::string DefaultRegistryPath();

} // namespace orv
