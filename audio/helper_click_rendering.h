// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_rendering.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv {

// Notes rendered by the render helper (orvanto-clicks, see
// app/click_render_helper.cpp): a process of its own that loads the SoundFont
// and renders with ClickRenderer, so that the SoundFont's samples and the
// synthesizer never take this process's memory. The helper is started at the
// first render and ends at release() (or when this process ends: it reads the
// end of its input). Its answers are read within bounds: one or two channels,
// at most ClickRenderer::MaxSeconds of frames, within the timeout; a helper that
// breaks them is ended and counts as a failed render. After MaxFailures
// failed starts or renders in a row no more helpers are started.
//
// The conversation, over one local socket, in this machine's byte order:
// request: program, note, velocity (three 32-bit integers); answer: channels
// and frames (two 32-bit unsigned integers, both 0 for no sound), then
// frames x channels 32-bit floats, interleaved.
class HelperClickRendering final : public ClickRendering {
public:
    static constexpr std::chrono::milliseconds Timeout{10'000};
    static constexpr int MaxFailures = 3;

    HelperClickRendering(std::string helper, std::vector<std::string> soundFonts,
                         std::chrono::milliseconds timeout = Timeout);
    ~HelperClickRendering() override;
    HelperClickRendering(const HelperClickRendering&) = delete;
    HelperClickRendering& operator=(const HelperClickRendering&) = delete;

    bool load() override;
    std::shared_ptr<const ClickSound> render(const ClickKey& key) override;
    void release() override;

    // The helper's process while it runs (for tests), else -1.
    pid_t helperPid() const { return pid_; }

private:
    bool start();
    bool exchange(const ClickKey& key, ClickSound& sound);
    void fail();

    const std::string helper_;
    const std::vector<std::string> soundFonts_;
    const std::chrono::milliseconds timeout_;
    pid_t pid_ = -1;
    int socket_ = -1;
    int failures_ = 0;
};

} // namespace orv
