// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/tee_midi_output.h"

namespace orv {

TeeMidiOutput::TeeMidiOutput(MidiOutput& first, MidiOutput& second)
    : first_(first)
    , second_(second) {}

TeeMidiOutput::~TeeMidiOutput() {
    close(Handle);
}

MidiHandle TeeMidiOutput::open() {
    if (open_)
        return 0;
    firstHandle_ = first_.open();
    secondHandle_ = second_.open();
    open_ = firstHandle_ != 0 || secondHandle_ != 0;
    return open_ ? Handle : 0;
}

bool TeeMidiOutput::shortMsg(MidiHandle handle, std::uint32_t message) {
    if (handle != Handle || !open_)
        return false;
    const bool first = first_.shortMsg(firstHandle_, message);
    const bool second = second_.shortMsg(secondHandle_, message);
    return first || second;
}

bool TeeMidiOutput::shortMsgAt(MidiHandle handle, std::uint32_t message, std::int64_t dueNs) {
    if (handle != Handle || !open_)
        return false;
    const bool first = first_.shortMsgAt(firstHandle_, message, dueNs);
    const bool second = second_.shortMsgAt(secondHandle_, message, dueNs);
    return first || second;
}

void TeeMidiOutput::forecast(MidiHandle handle, std::span<const TimedMessage> messages) {
    if (handle != Handle || !open_)
        return;
    first_.forecast(firstHandle_, messages);
    second_.forecast(secondHandle_, messages);
}

void TeeMidiOutput::close(MidiHandle handle) {
    if (handle != Handle || !open_)
        return;
    first_.close(firstHandle_);
    second_.close(secondHandle_);
    firstHandle_ = 0;
    secondHandle_ = 0;
    open_ = false;
}

} // namespace orv
