// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/beat_engine.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orv {
namespace {

// The click that the beat tick `ahead` ticks after the next one sends
// (0: the next), following the counter steps of RitmusTimer without taking
// them; nothing when the bar has no beats.
std::optional<Click> BeatClick(const MetronomeState& state, std::size_t ahead) {
    if (state.BeatsPerBar == 1)
        return Click::Normal;
    if (state.BeatsPerBar < 2)
        return std::nullopt;
    // The counter the next tick leaves: a full bar (or a counter beyond a
    // shorter new bar) starts again at 1.
    const std::int64_t bar = state.BeatsPerBar;
    const std::int64_t next =
        state.BeatCounter >= state.BeatsPerBar ? 1 : std::int64_t{state.BeatCounter} + 1;
    const std::int64_t counter = (next - 1 + static_cast<std::int64_t>(ahead)) % bar + 1;
    return counter == 1 ? Click::Accent : Click::Normal;
}

// Lists the ticks of a counting timer within the forecast, with the click each
// one sends: its next tick and those after it on its grid through ForecastNs.
// At interval 1 only the next one: its handler restarts the timer from the
// moment it runs, which is not known ahead.
template <typename KindOf>
void ListTicks(const WindowTimer& timer, KindOf kindOf,
               std::array<ComingClick, MaxComingClicks>& coming, std::size_t& count) {
    const auto next = timer.nextDueNs();
    if (!next)
        return;
    const std::int64_t period = std::int64_t{timer.interval()} * 1'000'000;
    for (std::size_t ahead = 0; ahead < MaxComingTicks; ++ahead) {
        const std::int64_t due = *next + static_cast<std::int64_t>(ahead) * period;
        if (ahead > 0 && (timer.interval() <= 1 || due - *next > ForecastNs))
            break;
        if (const std::optional<Click> kind = kindOf(ahead))
            coming[count++] = {*kind, due};
    }
}

} // namespace

BeatEngine::BeatEngine(MetronomeState& state, BeatTimers timers, ClickSink& clicks,
                       BarIndicator& indicator)
    : state_(state)
    , timers_(timers)
    , clicks_(clicks)
    , indicator_(indicator) {}

void BeatEngine::RitmusTimer(std::int64_t dueNs) {
    if (state_.SwingPhase == SwingArmed) {
        timers_.SwingTimer.setInterval(1);
        timers_.SwingDelay.setInterval(SwingDelayFor(timers_.Ritmus.interval()));
        timers_.SwingDelay.setEnabled(true);
    }

    if (state_.BeatsPerBar == 1) {
        if (state_.BeatCounter >= 2)
            state_.BeatCounter = 0;
        ++state_.BeatCounter;
        clicks_.click(Click::Normal, dueNs);
        if (state_.BeatCounter == 1)
            indicator_.setPosition(0);
        else
            indicator_.setPosition(indicator_.position() + 1);
    } else if (state_.BeatsPerBar >= 2) {
        if (state_.BeatCounter >= state_.BeatsPerBar)
            state_.BeatCounter = 0;
        ++state_.BeatCounter;
        if (state_.BeatCounter == 1) {
            clicks_.click(Click::Accent, dueNs);
            indicator_.setPosition(0);
        } else {
            clicks_.click(Click::Normal, dueNs);
            indicator_.setPosition(indicator_.position() + 1);
        }
    }
    updateForecast();
}

void BeatEngine::SwingDelayTimer() {
    timers_.SwingTimer.setEnabled(true);
    timers_.SwingDelay.setEnabled(false);
    state_.SwingPhase = SwingRunning;
    updateForecast();
}

void BeatEngine::SwingTimerTimer(std::int64_t dueNs) {
    if (timers_.SwingTimer.interval() == 1)
        timers_.SwingTimer.setInterval(timers_.Ritmus.interval());
    clicks_.click(Click::OffBeat, dueNs);
    updateForecast();
}

void BeatEngine::SwingCheckClick(bool checked) {
    timers_.SwingTimer.setEnabled(false);
    if (checked) {
        state_.SwingPhase = SwingArmed;
    } else {
        timers_.SwingDelay.setEnabled(false);
        state_.SwingPhase = SwingOff;
    }
    updateForecast();
}

void BeatEngine::TempoOrVolumeChanged() {
    if (state_.SwingPhase == SwingRunning) {
        timers_.SwingTimer.setEnabled(false);
        state_.SwingPhase = SwingArmed;
    }
    updateForecast();
}

void BeatEngine::PauseBeat() {
    timers_.Ritmus.setEnabled(false);
    timers_.SwingTimer.setEnabled(false);
    updateForecast();
}

void BeatEngine::ResumeBeat() {
    timers_.Ritmus.setEnabled(true);
    if (state_.SwingPhase == SwingRunning)
        state_.SwingPhase = SwingArmed;
    updateForecast();
}

void BeatEngine::updateForecast() {
    std::array<ComingClick, MaxComingClicks> coming{};
    std::size_t count = 0;
    ListTicks(
        timers_.Ritmus, [this](std::size_t ahead) { return BeatClick(state_, ahead); }, coming,
        count);
    // Every SwingTimer tick sends an off-beat, its first one (interval 1) too.
    ListTicks(
        timers_.SwingTimer, [](std::size_t) { return std::optional<Click>(Click::OffBeat); },
        coming, count);
    std::sort(coming.begin(), coming.begin() + static_cast<std::ptrdiff_t>(count),
              [](const ComingClick& a, const ComingClick& b) { return a.dueNs < b.dueNs; });
    clicks_.forecast(std::span(coming.data(), count));
}

} // namespace orv
