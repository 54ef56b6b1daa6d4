// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/click_output.h"

namespace orv {

ClickOutput::ClickOutput(MidiOutput& device, MidiHandle& handle, std::function<int()> volume)
    : device_(device)
    , handle_(handle)
    , volume_(std::move(volume)) {}

void ClickOutput::open() {
    handle_ = device_.open();
    device_.shortMsg(handle_, ShortMessage(ProgramChange, WoodBlock));
}

void ClickOutput::click(Click kind) {
    const int volume = volume_();
    if (kind == Click::OffBeat) {
        device_.shortMsg(handle_,
                         ShortMessage(NoteOn, NormalNote, static_cast<std::uint8_t>(volume)));
        return;
    }
    if (volume <= 0)
        return;
    const auto note = kind == Click::Accent ? AccentNote : NormalNote;
    device_.shortMsg(handle_, ShortMessage(NoteOn, note, static_cast<std::uint8_t>(2 * volume)));
}

void ClickOutput::close() {
    device_.close(handle_);
}

} // namespace orv
