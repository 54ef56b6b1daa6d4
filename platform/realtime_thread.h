// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>
#include <sys/types.h>

namespace orv {

// Real-time scheduling for a thread that feeds the sound server, so that a
// machine busy with other work does not starve it: the thread gets
// SCHED_FIFO (reset on fork) directly where the user's limits allow it,
// else from the desktop's RealtimeKit over the system bus, as audio programs
// do. Where neither grants it the thread keeps its normal scheduling, which
// plays as before.
//
// RealtimeKit grants only to a process whose RLIMIT_RTTIME is set (a thread
// that runs real-time for longer than that without sleeping is stopped by the
// kernel); the request sets it to RealtimeKit's maximum first, as PipeWire's
// own clients do. A sound thread sleeps at every write.
enum class RealtimeGrant {
    Direct, // the thread's own limits allowed it
    ByRealtimeKit,
    Refused,     // RealtimeKit answered with an error
    Unavailable, // no system bus, no RealtimeKit, or no answer in time
};

struct RealtimeRequest {
    // The priority asked for, lowered to RealtimeKit's maximum. Below the
    // sound servers' own threads (PulseAudio asks for 5, PipeWire more), so
    // that the server still runs first.
    int priority = 4;
    // The system bus; empty: DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
    std::string busAddress;
    // The longest any one exchange with the bus may take.
    int timeoutMs = 1000;
    // Whether to try the thread's own limits first.
    bool tryDirect = true;
};

// The calling thread's kernel id.
pid_t CurrentThreadId();

// Asks for real-time scheduling of thread tid of this process. Blocks for at
// most a few exchanges of timeoutMs: call it from a thread that may wait, or
// use RequestRealtimeSoon.
RealtimeGrant MakeThreadRealtime(pid_t tid, const RealtimeRequest& request = {});

// Asks for it on a short-lived thread of its own and returns at once; the
// outcome is written to the orvanto.audio logging category, with what (the
// stream's name) it was for.
void RequestRealtimeSoon(pid_t tid, std::string what);

const char* Describe(RealtimeGrant grant);

} // namespace orv
