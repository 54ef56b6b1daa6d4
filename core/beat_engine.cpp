#include "core/beat_engine.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orv {
namespace {

// The click the next beat tick sends, following the counter steps of
// RitmusTimer without taking them; nothing when the bar has no beats.
std::optional<Click> NextBeatClick(const MetronomeState& state) {
    if (state.BeatsPerBar == 1)
        return Click::Normal;
    if (state.BeatsPerBar < 2)
        return std::nullopt;
    const bool barStarts = state.BeatCounter >= state.BeatsPerBar || state.BeatCounter == 0;
    return barStarts ? Click::Accent : Click::Normal;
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
    if (const auto due = timers_.Ritmus.nextDueNs()) {
        if (const auto kind = NextBeatClick(state_))
            coming[count++] = {*kind, *due};
    }
    // Every SwingTimer tick sends an off-beat, its first one (interval 1) too.
    if (const auto due = timers_.SwingTimer.nextDueNs())
        coming[count++] = {Click::OffBeat, *due};
    std::sort(coming.begin(), coming.begin() + static_cast<std::ptrdiff_t>(count),
              [](const ComingClick& a, const ComingClick& b) { return a.dueNs < b.dueNs; });
    clicks_.forecast(std::span(coming.data(), count));
}

} // namespace orv
