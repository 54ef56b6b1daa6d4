// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <string>

namespace orv {

using MidiHandle = std::uint32_t; // 0: no open output

enum SwingPhaseValue : std::int32_t { SwingOff = 0, SwingArmed = 1, SwingRunning = 2 };

// The metronome's program-wide state, one instance for the program's life.
struct MetronomeState {
    MidiHandle MidiOut = 0;
    // 1-based position in the bar of the beat last played; 0: the next beat starts a bar.
    std::int32_t BeatCounter = 0;
    std::int32_t BeatsPerBar = 0;
    std::int32_t NoteValue = 0;
    std::int32_t SwingPhase = SwingOff;
    bool StartPending = false;
    std::string AppVersion;
    std::string LastGoodName;
    double TapCount = 0;
    double TapTime1 = 0;
    double TapTime2 = 0;
    double TapTime3 = 0;
    double TapTime4 = 0;
};

// The bar indicator's maximum for a bar of this many beats; wider than the
// beats, since a bar of -2147483648 beats gives -2147483649.
constexpr std::int64_t IndicatorMaximumFor(std::int32_t beatsPerBar) {
    return beatsPerBar == 1 ? 1 : std::int64_t{beatsPerBar} - 1;
}

} // namespace orv
