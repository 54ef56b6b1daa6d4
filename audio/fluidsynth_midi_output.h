#pragma once

#include "audio/midi_output.h"
#include "audio/soundfont_synth.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

struct _fluid_audio_driver_t;

namespace orv {

// The default MIDI output: the built-in General MIDI synthesizer playing through
// the desktop's sound (PulseAudio, which also serves PipeWire, then ALSA) with a
// small period, so that a note starts within about a millisecond of its send.
// Without a SoundFont or a sound device, open() fails and the output is silent.
// Loading the SoundFont (about 100 ms) runs on a helper thread beside the
// program's start-up; messages sent meanwhile wait for it in order, and the
// first note waits until it is done, so no click is lost or reordered.
class FluidSynthMidiOutput final : public MidiOutput {
public:
    struct Options {
        std::vector<std::string> soundFonts = SoundFontSynth::defaultSoundFonts();
        std::vector<std::string> drivers = {"pulseaudio", "alsa"};
    };

    FluidSynthMidiOutput();
    explicit FluidSynthMidiOutput(Options options);
    ~FluidSynthMidiOutput() override;

    MidiHandle open() override;
    bool shortMsg(MidiHandle handle, std::uint32_t message) override;
    void close(MidiHandle handle) override;

    // The driver in use after a successful open(), else empty.
    const std::string& driver() const { return driverName_; }

private:
    static constexpr MidiHandle Handle = 1;

    void finishLoading();

    Options options_;
    std::unique_ptr<SoundFontSynth> synth_;
    _fluid_audio_driver_t* driver_ = nullptr;
    std::string driverName_;
    std::future<bool> loading_;
    std::vector<std::uint32_t> waiting_;
};

} // namespace orv
