// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "store/registry.h"

namespace orv {

// A registry whose every call made on the UI thread runs off it, through
// RunAwayFromUi: opening a key (with its wait for another copy's lock and the
// file's quick check), each read and write, and closing it. The UI thread
// waits in a local event loop meanwhile, so the window repaints and the beat
// goes on. Calls made off the UI thread, by an operation that runs away from
// it as a whole, go straight to the registry underneath.
//
// Hand-offs: each call's arguments are read and its result written by the
// worker while the UI thread waits; the key passes between worker threads
// from one call to the next (see RegistryKey), one call at a time.
class AwayFromUiRegistry final : public Registry {
public:
    explicit AwayFromUiRegistry(Registry& registry)
        : registry_(registry) {}
    std::unique_ptr<RegistryKey> openKey(const std::string& path) override;

private:
    Registry& registry_;
};

} // namespace orv
