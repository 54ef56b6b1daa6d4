// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/bar_indicator.h"
#include "core/metronome_state.h"

#include <cstdint>
#include <string>

namespace orv {

constexpr int MinTempo = 20;
constexpr int MaxTempo = 300;

// The beat interval in ms for a tempo in beats per minute (integer quotient).
constexpr unsigned BeatIntervalFor(int tempo) {
    return 60000u / static_cast<unsigned>(tempo);
}

struct TimeSignature {
    std::int32_t BeatsPerBar;
    std::int32_t NoteValue;
    std::string FieldText; // what the time-signature field shows
    bool operator==(const TimeSignature&) const = default;
};

// The preset n/4 for a position of the preset arrows (1 to 4).
TimeSignature TimeSignaturePreset(int position);

// A typed time signature, already trimmed: numerator before the first "/",
// denominator after it, both read by the integer conversion. A numerator of 0
// or less gives one beat per bar; a note value other than 1, 2, 4, ... 64
// gives 4; text that does not convert gives 1/4.
TimeSignature TypedTimeSignature(const std::string& trimmed);

// Puts a time signature into effect: BeatsPerBar, then the bar indicator's
// maximum (1 for one beat a bar, else beats - 1), then NoteValue. Returns the
// text the time-signature field shows. The indicator refuses a bar of fewer
// than one beat with ERangeError, leaving NoteValue as it was. The preset
// arrows, the typed field and a loaded configuration all come here.
std::string ApplyTimeSignature(MetronomeState& state, BarIndicator& indicator,
                               const TimeSignature& signature);

// Removes characters with codes 0 to 32 from both ends.
std::string TrimControlAndBlank(const std::string& text);

} // namespace orv
