// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/pipewire_calls.h"

#include <ctime>
#include <mutex>

namespace orv::pipewire {

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif
void AddCoreListener(pw_core* core, spa_hook* hook, const pw_core_events* events, void* data) {
    pw_core_add_listener(core, hook, events, data);
}
int SyncCore(pw_core* core) {
    return pw_core_sync(core, PW_ID_CORE, 0);
}
pw_registry* GetRegistry(pw_core* core) {
    return pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
}
void AddRegistryListener(pw_registry* registry, spa_hook* hook, const pw_registry_events* events,
                         void* data) {
    pw_registry_add_listener(registry, hook, events, data);
}
pw_proxy* BindLink(pw_registry* registry, std::uint32_t id) {
    return static_cast<pw_proxy*>(
        pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
}
pw_proxy* BindNode(pw_registry* registry, std::uint32_t id) {
    return static_cast<pw_proxy*>(
        pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
}
void AddLinkListener(pw_proxy* link, spa_hook* hook, const pw_link_events* events, void* data) {
    pw_link_add_listener(reinterpret_cast<pw_link*>(link), hook, events, data);
}
void AddNodeListener(pw_proxy* node, spa_hook* hook, const pw_node_events* events, void* data) {
    pw_node_add_listener(reinterpret_cast<pw_node*>(node), hook, events, data);
}
spa_source* AddTimer(pw_loop* loop, spa_source_timer_func_t func, void* data) {
    return pw_loop_add_timer(loop, func, data);
}
void ArmTimer(pw_loop* loop, spa_source* timer, std::int64_t afterNs) {
    timespec value{};
    value.tv_sec = static_cast<time_t>(afterNs / 1'000'000'000);
    value.tv_nsec = static_cast<long>(afterNs % 1'000'000'000);
    pw_loop_update_timer(loop, timer, &value, nullptr, false);
}
void DestroySource(pw_loop* loop, spa_source* source) {
    pw_loop_destroy_source(loop, source);
}
#pragma GCC diagnostic pop

} // namespace orv::pipewire
