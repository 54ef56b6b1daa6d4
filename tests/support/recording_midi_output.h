#pragma once

#include "audio/midi_output.h"

#include <functional>
#include <optional>
#include <vector>

namespace orv {

// Test double: records every message that reaches an open output, stamped with
// the time the given clock reads (and the nominal time it was sent with, if
// any), and every forecast it was given.
class RecordingMidiOutput final : public MidiOutput {
public:
    struct Sent {
        std::int64_t time;
        std::uint32_t message;
        std::optional<std::int64_t> dueNs;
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
        sent.push_back({clock_(), message, std::nullopt});
        return true;
    }
    bool shortMsgAt(MidiHandle handle, std::uint32_t message, std::int64_t dueNs) override {
        if (!shortMsg(handle, message))
            return false;
        sent.back().dueNs = dueNs;
        return true;
    }
    void forecast(MidiHandle handle, std::span<const TimedMessage> messages) override {
        if (handle == Handle && isOpen)
            forecasts.emplace_back(messages.begin(), messages.end());
    }
    void close(MidiHandle handle) override {
        ++closes;
        if (handle == Handle)
            isOpen = false;
    }

    static constexpr MidiHandle Handle = 0x5A1;
    std::vector<Sent> sent;
    std::vector<std::vector<TimedMessage>> forecasts;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;

private:
    std::function<std::int64_t()> clock_;
};

} // namespace orv
