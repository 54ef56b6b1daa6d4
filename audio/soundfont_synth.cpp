// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/soundfont_synth.h"

#include "audio/midi_output.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <unistd.h>

namespace orv {
namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Silences FluidSynth's and ALSA's own diagnostics: a missing SoundFont or sound
// device leaves the metronome silent without any message.
void QuietenAudioLibraries() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
    snd_lib_error_set_handler(IgnoreAlsaError);
}

} // namespace

SoundFontSynth::SoundFontSynth(const std::vector<std::string>& soundFonts, double sampleRate)
    : SoundFontSynth(sampleRate) {
    load(soundFonts);
}

SoundFontSynth::SoundFontSynth(double sampleRate) {
    QuietenAudioLibraries();
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", sampleRate);
    // Samples loaded whole: loaded on demand, a sample lacks the padding the
    // interpolation reads past its end, and every woodblock note ended with a
    // second tick a quarter as loud as its attack.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    // FluidSynth's default gain (0.2) puts a click at volume 30 near -33 dBFS,
    // too quiet beside an instrument; 0.6 lifts it by 9.5 dB and leaves a
    // click at full volume well clear of clipping.
    fluid_settings_setnum(settings_, "synth.gain", 0.6);
    // A click lasts about 80 ms; even at 300 BPM with swing only a few sound at
    // once, and fewer voices keep the synth 2.5 MB smaller.
    fluid_settings_setint(settings_, "synth.polyphony", 32);
    synth_ = new_fluid_synth(settings_);
}

bool SoundFontSynth::load(const std::vector<std::string>& soundFonts) {
    if (!synth_ || loaded())
        return loaded();
    for (const auto& path : soundFonts) {
        if (access(path.c_str(), R_OK) != 0)
            continue;
        soundFontId_ = fluid_synth_sfload(synth_, path.c_str(), 1);
        if (soundFontId_ >= 0) {
            soundFontPath_ = path;
            break;
        }
    }
    return loaded();
}

SoundFontSynth::~SoundFontSynth() {
    if (synth_)
        delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

void SoundFontSynth::play(std::uint32_t message) {
    if (!synth_)
        return;
    const auto [status, channel, data1, data2] = SplitShortMessage(message);
    switch (status) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, data1);
        break;
    case 0x90:
        // Velocity 0 is a note-off, as every MIDI receiver takes it.
        if (data2 == 0)
            fluid_synth_noteoff(synth_, channel, data1);
        else
            fluid_synth_noteon(synth_, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
        break;
    default:
        break;
    }
}

void SoundFontSynth::render(float* left, float* right, int frames) {
    if (synth_)
        fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

} // namespace orv
