// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// PipeWire's methods on proxies and loops are C macros with casts and
// statement expressions; these are the ones the program calls, as plain
// functions, so that its own code builds with every warning on.

#include <cstdint>
#include <pipewire/pipewire.h>

namespace orv::pipewire {

// pw_init() once per process.
void InitOnce();
void AddCoreListener(pw_core* core, spa_hook* hook, const pw_core_events* events, void* data);
int SyncCore(pw_core* core);
pw_registry* GetRegistry(pw_core* core);
void AddRegistryListener(pw_registry* registry, spa_hook* hook, const pw_registry_events* events,
                         void* data);
pw_proxy* BindLink(pw_registry* registry, std::uint32_t id);
pw_proxy* BindNode(pw_registry* registry, std::uint32_t id);
void AddLinkListener(pw_proxy* link, spa_hook* hook, const pw_link_events* events, void* data);
void AddNodeListener(pw_proxy* node, spa_hook* hook, const pw_node_events* events, void* data);
spa_source* AddTimer(pw_loop* loop, spa_source_timer_func_t func, void* data);
void ArmTimer(pw_loop* loop, spa_source* timer, std::int64_t afterNs);
void DestroySource(pw_loop* loop, spa_source* source);

} // namespace orv::pipewire
