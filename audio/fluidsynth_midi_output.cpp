#include "audio/fluidsynth_midi_output.h"

#include <fluidsynth.h>

namespace orv {

FluidSynthMidiOutput::FluidSynthMidiOutput()
    : FluidSynthMidiOutput(Options{}) {}

FluidSynthMidiOutput::FluidSynthMidiOutput(Options options)
    : options_(std::move(options)) {}

FluidSynthMidiOutput::~FluidSynthMidiOutput() {
    close(Handle);
}

MidiHandle FluidSynthMidiOutput::open() {
    if (synth_)
        return 0;
    const std::vector<std::string> soundFonts = ReadableFiles(options_.soundFonts);
    if (soundFonts.empty())
        return 0;
    auto synth = std::make_unique<SoundFontSynth>(48000.0);
    fluid_settings_t* settings = synth->settings();
    fluid_settings_setint(settings, "audio.period-size", 64);
    fluid_settings_setint(settings, "audio.periods", 3);
    for (const auto& name : options_.drivers) {
        if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) != FLUID_OK)
            continue;
        driver_ = new_fluid_audio_driver(settings, synth->synth());
        if (driver_) {
            driverName_ = name;
            synth_ = std::move(synth);
            loading_ = std::async(std::launch::async, [synth = synth_.get(), soundFonts] {
                return synth->load(soundFonts);
            });
            return Handle;
        }
    }
    return 0;
}

bool FluidSynthMidiOutput::shortMsg(MidiHandle handle, std::uint32_t message) {
    if (handle != Handle || !synth_)
        return false;
    if (loading_.valid()) {
        const bool note = (message & 0xF0) == 0x90;
        if (!note && loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            waiting_.push_back(message);
            return true;
        }
        finishLoading();
    }
    synth_->play(message);
    return true;
}

void FluidSynthMidiOutput::finishLoading() {
    loading_.get();
    for (const auto message : waiting_)
        synth_->play(message);
    waiting_.clear();
}

void FluidSynthMidiOutput::close(MidiHandle handle) {
    if (handle != Handle || !synth_)
        return;
    if (loading_.valid())
        loading_.get();
    waiting_.clear();
    delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
    synth_.reset();
    driverName_.clear();
}

} // namespace orv
