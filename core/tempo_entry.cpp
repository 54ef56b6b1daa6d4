// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/tempo_entry.h"

#include "core/errors.h"
#include "core/int_conversion.h"

#include <limits>

namespace orv {
namespace {

bool IsNoteValue(std::int32_t d) {
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32 || d == 64;
}

} // namespace

TimeSignature TimeSignaturePreset(int position) {
    return {position, 4, std::to_string(position) + "/4"};
}

TimeSignature TypedTimeSignature(const std::string& trimmed) {
    const auto slash = trimmed.find('/');
    const std::string numerator =
        slash == std::string::npos ? std::string() : trimmed.substr(0, slash);
    const std::string denominator =
        slash == std::string::npos ? std::string() : trimmed.substr(slash + 1);
    const auto n = TryStrToInt(numerator);
    const auto d = TryStrToInt(denominator);
    if (!n || !d)
        return {1, 4, "1/4"};
    const std::int32_t beats = *n <= 0 ? 1 : *n;
    const std::int32_t noteValue = IsNoteValue(*d) ? *d : 4;
    return {beats, noteValue, std::to_string(beats) + "/" + std::to_string(noteValue)};
}

std::string ApplyTimeSignature(MetronomeState& state, BarIndicator& indicator,
                               const TimeSignature& signature) {
    state.BeatsPerBar = signature.BeatsPerBar;
    const std::int64_t maximum = IndicatorMaximumFor(signature.BeatsPerBar);
    // Only a bar of -2147483648 beats gives a maximum that no int holds; it
    // lies below the indicator's minimum 0 like that of every bar of fewer
    // than one beat, and is refused the same way.
    if (maximum < std::numeric_limits<int>::min())
        throw ERangeError(maximum);
    indicator.setMaximum(static_cast<int>(maximum));
    state.NoteValue = signature.NoteValue;
    return signature.FieldText;
}

std::string TrimControlAndBlank(const std::string& text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace orv
