// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/bar_indicator.h"
#include "core/click_sink.h"
#include "core/metronome_state.h"
#include "core/window_timer.h"

namespace orv {

struct BeatTimers {
    WindowTimer& Ritmus;
    WindowTimer& SwingDelay;
    WindowTimer& SwingTimer;
};

// The beat: turns ticks of Ritmus into accent and normal clicks and moves the
// bar indicator; with swing on, places one softer off-beat click at about two
// thirds of every beat using SwingDelay (once per armed beat) and SwingTimer
// (one tick per off-beat). Also the pause/resume rule that every operation with
// a modal dialog or a network wait follows.
//
// The beat is also a grid known ahead: after each of its operations the engine
// tells the click sink which clicks the running click timers will send over
// the coming ForecastNs and when (see ClickSink::forecast), so that the sound
// can be placed before the ticks come. Code that changes the grid from outside
// (the tempo, the time signature, the bar counter, the volume) calls
// updateForecast() after it.
class BeatEngine {
public:
    BeatEngine(MetronomeState& state, BeatTimers timers, ClickSink& clicks,
               BarIndicator& indicator);

    // The tick handlers; dueNs is the tick's nominal expiry.
    void RitmusTimer(std::int64_t dueNs);
    void SwingDelayTimer();
    void SwingTimerTimer(std::int64_t dueNs);
    void SwingCheckClick(bool checked);

    // The swing step of a tempo or volume change: a running swing goes back to armed.
    void TempoOrVolumeChanged();

    void PauseBeat();
    void ResumeBeat();

    // Tells the click sink the clicks coming from the timers and the state as
    // they stand.
    void updateForecast();

private:
    MetronomeState& state_;
    BeatTimers timers_;
    ClickSink& clicks_;
    BarIndicator& indicator_;
};

// Delay from an armed beat to its off-beat: (P div 3) * 2 - 1, unsigned.
constexpr unsigned SwingDelayFor(unsigned beatIntervalMs) {
    return beatIntervalMs / 3 * 2 - 1;
}

// Operations that show a modal dialog or wait for the network hold the beat
// for their whole length, however they end.
class BeatPause {
public:
    explicit BeatPause(BeatEngine& engine)
        : engine_(engine) {
        engine_.PauseBeat();
    }
    ~BeatPause() { engine_.ResumeBeat(); }
    BeatPause(const BeatPause&) = delete;
    BeatPause& operator=(const BeatPause&) = delete;

private:
    BeatEngine& engine_;
};

} // namespace orv
