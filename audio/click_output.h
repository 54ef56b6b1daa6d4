#pragma once

#include "audio/midi_output.h"
#include "core/click_sink.h"

#include <array>
#include <functional>
#include <optional>

namespace orv {

// The metronome's clicks as General MIDI woodblock notes on channel 2:
// accent note 65 and normal note 70 at velocity 2 x volume (not sent at
// volume 0), off-beat note 70 at velocity = volume (sent at any volume).
// No note-off is ever sent. Each click goes out with its tick's nominal time
// (MidiOutput::shortMsgAt); the beat's forecast goes to the output as the
// note-ons those clicks will send at the volume of the moment.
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
    void click(Click kind, std::int64_t dueNs) override;
    // Passed on only when its messages differ from the last forecast passed.
    void forecast(std::span<const ComingClick> coming) override;
    void close();

private:
    // The note-on of a click at a volume; nothing for a beat click at volume 0.
    static std::optional<std::uint32_t> MessageFor(Click kind, int volume);

    MidiOutput& device_;
    MidiHandle& handle_;
    std::function<int()> volume_;
    std::array<TimedMessage, MaxComingClicks> forecast_{};
    std::size_t forecastCount_ = 0;
    bool forecastSent_ = false;
};

} // namespace orv
