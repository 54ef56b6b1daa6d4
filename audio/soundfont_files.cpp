// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The SoundFont list, apart from the synthesizer itself, so that a program
// that only looks for the files does not link FluidSynth.

#include "audio/soundfont_synth.h"

#include <unistd.h>

namespace orv {

std::vector<std::string> SoundFontSynth::defaultSoundFonts() {
    return {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
            "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

std::vector<std::string> ReadableFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> readable;
    for (const auto& path : paths) {
        if (access(path.c_str(), R_OK) == 0)
            readable.push_back(path);
    }
    return readable;
}

} // namespace orv
