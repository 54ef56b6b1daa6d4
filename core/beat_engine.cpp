// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/beat_engine.h"

namespace orv {

BeatEngine::BeatEngine(MetronomeState& state, BeatTimers timers, ClickSink& clicks,
                       BarIndicator& indicator)
    : state_(state)
    , timers_(timers)
    , clicks_(clicks)
    , indicator_(indicator) {}

void BeatEngine::RitmusTimer() {
    if (state_.SwingPhase == SwingArmed) {
        timers_.SwingTimer.setInterval(1);
        timers_.SwingDelay.setInterval(SwingDelayFor(timers_.Ritmus.interval()));
        timers_.SwingDelay.setEnabled(true);
    }

    if (state_.BeatsPerBar == 1) {
        if (state_.BeatCounter >= 2)
            state_.BeatCounter = 0;
        ++state_.BeatCounter;
        clicks_.click(Click::Normal);
        if (state_.BeatCounter == 1)
            indicator_.setPosition(0);
        else
            indicator_.setPosition(indicator_.position() + 1);
    } else if (state_.BeatsPerBar >= 2) {
        if (state_.BeatCounter >= state_.BeatsPerBar)
            state_.BeatCounter = 0;
        ++state_.BeatCounter;
        if (state_.BeatCounter == 1) {
            clicks_.click(Click::Accent);
            indicator_.setPosition(0);
        } else {
            clicks_.click(Click::Normal);
            indicator_.setPosition(indicator_.position() + 1);
        }
    }
}

void BeatEngine::SwingDelayTimer() {
    timers_.SwingTimer.setEnabled(true);
    timers_.SwingDelay.setEnabled(false);
    state_.SwingPhase = SwingRunning;
}

void BeatEngine::SwingTimerTimer() {
    if (timers_.SwingTimer.interval() == 1)
        timers_.SwingTimer.setInterval(timers_.Ritmus.interval());
    clicks_.click(Click::OffBeat);
}

void BeatEngine::SwingCheckClick(bool checked) {
    timers_.SwingTimer.setEnabled(false);
    if (checked) {
        state_.SwingPhase = SwingArmed;
    } else {
        timers_.SwingDelay.setEnabled(false);
        state_.SwingPhase = SwingOff;
    }
}

void BeatEngine::TempoOrVolumeChanged() {
    if (state_.SwingPhase == SwingRunning) {
        timers_.SwingTimer.setEnabled(false);
        state_.SwingPhase = SwingArmed;
    }
}

void BeatEngine::PauseBeat() {
    timers_.Ritmus.setEnabled(false);
    timers_.SwingTimer.setEnabled(false);
}

void BeatEngine::ResumeBeat() {
    timers_.Ritmus.setEnabled(true);
    if (state_.SwingPhase == SwingRunning)
        state_.SwingPhase = SwingArmed;
}

} // namespace orv
