// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/midi_output.h"

namespace orv {

// One MIDI output that sends everything to two: the built-in synthesizer and
// the graph's MIDI port in the program. Each is opened, sent to and closed
// with its own handle; one that does not open fails its messages without
// touching the other. The tee opens when either opens.
//
// Threads: those of the two outputs; the tee adds no state of its own
// beyond the handles, set by open() and close() on the owner's thread.
class TeeMidiOutput final : public MidiOutput {
public:
    TeeMidiOutput(MidiOutput& first, MidiOutput& second);
    ~TeeMidiOutput() override;

    MidiHandle open() override;
    bool shortMsg(MidiHandle handle, std::uint32_t message) override;
    bool shortMsgAt(MidiHandle handle, std::uint32_t message, std::int64_t dueNs) override;
    void forecast(MidiHandle handle, std::span<const TimedMessage> messages) override;
    void close(MidiHandle handle) override;

private:
    static constexpr MidiHandle Handle = 1;

    MidiOutput& first_;
    MidiOutput& second_;
    MidiHandle firstHandle_ = 0;
    MidiHandle secondHandle_ = 0;
    bool open_ = false;
};

} // namespace orv
