// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_rendering.h"
#include "audio/click_sound.h"
#include "audio/sound_stream.h"
#include "audio/soundfont_synth.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// Renders notes offline through the built-in synthesizer, at the sound
// streams' rate (SoundStream::Rate): the note alone, from its
// note-on until FluidSynth has no voice left, at most MaxSeconds. Rendering
// is deterministic, so a note sounds the same every time it is rendered.
// Not thread-safe: one thread renders. The SoundFont loads on the first render.
class ClickRenderer final : public ClickRendering {
public:
    static constexpr int MaxSeconds = 2;

    explicit ClickRenderer(std::vector<std::string> soundFonts);

    // Loads the SoundFont if not yet done; false when none loads.
    bool load() override;
    // The note's sound; nothing for velocity 0 (a note-off) or without a SoundFont.
    std::shared_ptr<const ClickSound> render(const ClickKey& key) override;

private:
    std::pair<std::vector<float>, std::vector<float>> renderVoices(const ClickKey& key);

    std::vector<std::string> soundFonts_;
    std::unique_ptr<SoundFontSynth> synth_;
    bool warm_ = false;
};

} // namespace orv
