// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// orvanto-clicks: the render helper. Orvanto starts it to render notes
// through FluidSynth in a process of its own (see
// audio/helper_click_rendering.h for the conversation): its arguments are the
// SoundFonts to try, in order; it reads requests on its standard input,
// answers on its standard output and ends at the end of its input.

#include "audio/click_renderer.h"
#include "platform/whole_io.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool InMidiRange(std::int32_t value) {
    return value >= 0 && value <= 127;
}

} // namespace

int main(int argc, char* argv[]) {
    // Orvanto gone: a write fails and the helper ends, without a signal.
    std::signal(SIGPIPE, SIG_IGN);
    orv::ClickRenderer renderer(std::vector<std::string>(argv + 1, argv + argc));
    renderer.load();
    std::array<std::int32_t, 3> request{};
    while (orv::ReadFully(STDIN_FILENO, request.data(), sizeof request)) {
        const auto [program, note, velocity] = request;
        std::shared_ptr<const orv::ClickSound> sound;
        if (InMidiRange(program) && InMidiRange(note) && InMidiRange(velocity))
            sound = renderer.render({program, note, velocity});
        if (sound && sound->samples.empty())
            sound.reset();
        const std::array<std::uint32_t, 2> header{
            sound ? static_cast<std::uint32_t>(sound->channels) : 0u,
            sound ? static_cast<std::uint32_t>(sound->frames()) : 0u};
        if (!orv::WriteFully(STDOUT_FILENO, header.data(), sizeof header) ||
            (sound && !orv::WriteFully(STDOUT_FILENO, sound->samples.data(), sound->bytes())))
            return 1;
    }
    return 0;
}
