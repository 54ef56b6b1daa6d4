// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orv {

using EnvironmentLookup = std::function<const char*(const char* name)>;

// Every socket a PipeWire client of this process may connect to, wherever a
// version of libpipewire looks: $PIPEWIRE_REMOTE when it is an absolute path;
// else that name ("pipewire-0" when unset or empty) in $PIPEWIRE_RUNTIME_DIR,
// $XDG_RUNTIME_DIR and $USERPROFILE (those set) and in /run/pipewire (a
// daemon for the whole system).
std::vector<std::string> PipeWireSocketCandidates(const EnvironmentLookup& environment);

// Whether a PipeWire daemon may answer this process: one of those sockets is
// there. A look at the file system only, so that a desktop without PipeWire
// never loads PipeWire's client library; one too many (a stale socket) only
// costs a connection that fails.
bool PipeWireSocketPresent();

} // namespace orv
