#include "fluidsynth_midi_output.h"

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
    auto synth = std::make_unique<SoundFontSynth>(options_.soundFonts);
    if (!synth->loaded())
        return 0;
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
            return Handle;
        }
    }
    return 0;
}

bool FluidSynthMidiOutput::shortMsg(MidiHandle handle, std::uint32_t message) {
    if (handle != Handle || !synth_)
        return false;
    synth_->play(message);
    return true;
}

void FluidSynthMidiOutput::close(MidiHandle handle) {
    if (handle != Handle || !synth_)
        return;
    delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
    synth_.reset();
    driverName_.clear();
}

} // namespace orv
