// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/midi_output.h"
#include "core/click_sink.h"

#include <functional>

namespace orv {

// The metronome's clicks as General MIDI woodblock notes on channel 2:
// accent note 65 and normal note 70 at velocity 2 x volume (not sent at
// volume 0), off-beat note 70 at velocity = volume (sent at any volume).
// No note-off is ever sent.
class ClickOutput final : public ClickSink {
public:
    static constexpr std::uint8_t NoteOn = 0x91;
    static constexpr std::uint8_t ProgramChange = 0xC1;
    static constexpr std::uint8_t WoodBlock = 0x73;
    static constexpr std::uint8_t AccentNote = 0x41;
    static constexpr std::uint8_t NormalNote = 0x46;

    // handle is where the open output is kept (the state's MidiOut); volume
    // reads the volume slider (0 to 60) at the moment of each click.
    ClickOutput(MidiOutput& device, MidiHandle& handle, std::function<int()> volume);

    // Opens the default output and selects the woodblock sound; results are ignored.
    void open();
    void click(Click kind) override;
    void close();

private:
    MidiOutput& device_;
    MidiHandle& handle_;
    std::function<int()> volume_;
};

} // namespace orv
