// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>

namespace orv {

// The version stored in a program file: the "version" of its ELF
// package-metadata note, formatted "%d.%d.%d.%d". Empty when the file has no
// such note or it cannot be read.
std::string GetAppVersion(const std::string& programFile);

// The running program's own version.
std::string GetAppVersion();

} // namespace orv
