// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/midi_output.h"

#include <functional>
#include <vector>

namespace orv {

// Test double: records every message that reaches an open output, stamped with
// the time the given clock reads.
class RecordingMidiOutput final : public MidiOutput {
public:
    struct Sent {
        std::int64_t time;
        std::uint32_t message;
    };

    explicit RecordingMidiOutput(std::function<std::int64_t()> clock = [] { return 0; })
        : clock_(std::move(clock)) {}

    // When set, open() fails as with no device.
    bool failOpen = false;

    MidiHandle open() override {
        ++opens;
        isOpen = !failOpen;
        return isOpen ? Handle : 0;
    }
    bool shortMsg(MidiHandle handle, std::uint32_t message) override {
        if (handle != Handle || !isOpen)
            return false;
        sent.push_back({clock_(), message});
        return true;
    }
    void close(MidiHandle handle) override {
        ++closes;
        if (handle == Handle)
            isOpen = false;
    }

    static constexpr MidiHandle Handle = 0x5A1;
    std::vector<Sent> sent;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;

private:
    std::function<std::int64_t()> clock_;
};

} // namespace orv
