#pragma once

#include "core/metronome_state.h"

#include <cstdint>
#include <span>

namespace orv {

// A short message and the nominal time it is meant for (CLOCK_MONOTONIC, ns).
struct TimedMessage {
    std::uint32_t message = 0;
    std::int64_t dueNs = 0;
    bool operator==(const TimedMessage&) const = default;
};

// A MIDI output device: open the default output, send a short message at once,
// close. A short message is one word: status in bits 0-7, data 1 in bits 8-15,
// data 2 in bits 16-23. Every call may fail; callers ignore the results.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // Returns the handle of the opened output, or 0 when it cannot be opened.
    virtual MidiHandle open() = 0;
    // Returns false when the message could not be sent (e.g. on handle 0).
    virtual bool shortMsg(MidiHandle handle, std::uint32_t message) = 0;
    // The same send, with the nominal time the message is meant for (a
    // window timer's tick, which may have run late): an output that places
    // its sound on a timeline uses it; the message still goes out now.
    virtual bool shortMsgAt(MidiHandle handle, std::uint32_t message, std::int64_t dueNs) {
        static_cast<void>(dueNs);
        return shortMsg(handle, message);
    }
    // The messages that shortMsgAt() will most likely send next, as known
    // now; replaces the previous forecast. Nothing is sent: an output may
    // prepare their sound, and must never let a forecast message sound
    // twice or without a send unless it could no longer take it back.
    virtual void forecast(MidiHandle handle, std::span<const TimedMessage> messages) {
        static_cast<void>(handle);
        static_cast<void>(messages);
    }
    virtual void close(MidiHandle handle) = 0;
};

// The parts of a short message.
struct ShortMessageParts {
    int status;  // the high nibble of the status byte: 0x90 note-on, 0xC0 program change, ...
    int channel; // 0 to 15
    int data1;
    int data2;
};

constexpr ShortMessageParts SplitShortMessage(std::uint32_t message) {
    return {static_cast<int>(message & 0xF0), static_cast<int>(message & 0x0F),
            static_cast<int>((message >> 8) & 0x7F), static_cast<int>((message >> 16) & 0x7F)};
}

constexpr std::uint32_t ShortMessage(std::uint8_t status, std::uint8_t data1,
                                     std::uint8_t data2 = 0) {
    return status | (std::uint32_t{data1} << 8) | (std::uint32_t{data2} << 16);
}

} // namespace orv
