#pragma once

#include <cstdint>
#include <string>
#include <vector>

// FluidSynth's own type names.
struct _fluid_hashtable_t; // NOLINT(bugprone-reserved-identifier)
struct _fluid_synth_t;     // NOLINT(bugprone-reserved-identifier)

namespace orv {

// The General MIDI software synthesizer: a FluidSynth instance with the first
// SoundFont found, tuned for dry, short clicks (no reverb, no chorus). It plays
// MIDI short messages into its voices and renders them offline, on the
// calling thread; it never opens an audio device of its own.
class SoundFontSynth {
public:
    // The SoundFonts tried, in order.
    static std::vector<std::string> defaultSoundFonts();

    // Loads the first SoundFont that loads.
    SoundFontSynth(const std::vector<std::string>& soundFonts, double sampleRate);
    // Without a SoundFont yet; load() gives it one.
    explicit SoundFontSynth(double sampleRate);
    ~SoundFontSynth();
    SoundFontSynth(const SoundFontSynth&) = delete;
    SoundFontSynth& operator=(const SoundFontSynth&) = delete;

    // Loads the first SoundFont of the list that loads; may run on another
    // thread than the one that plays. Returns loaded().
    bool load(const std::vector<std::string>& soundFonts);

    // False when no SoundFont could be loaded; the synth then plays nothing.
    bool loaded() const { return soundFontId_ >= 0; }
    const std::string& soundFont() const { return soundFontPath_; }

    void play(std::uint32_t shortMessage);
    // Renders frames of planar stereo audio into left and right.
    void render(float* left, float* right, int frames);

    _fluid_hashtable_t* settings() const { return settings_; }
    _fluid_synth_t* synth() const { return synth_; }

private:
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    int soundFontId_ = -1;
    std::string soundFontPath_;
};

// The files of the list that can be read.
std::vector<std::string> ReadableFiles(const std::vector<std::string>& paths);

} // namespace orv
