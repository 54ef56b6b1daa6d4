// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/sound_stream.h"

#include <algorithm>

namespace orv::testing {

// A source of silence for a stream opened only to see it open or close.
struct SilentSource final : SoundStream::Source {
    void fill(std::int64_t, float* out, int frames) override {
        std::fill(out, out + std::ptrdiff_t{frames} * SoundStream::Channels, 0.0f);
    }
    void fillS16(std::int64_t, std::int16_t* out, int frames) override {
        std::fill(out, out + std::ptrdiff_t{frames} * SoundStream::Channels, std::int16_t{0});
    }
    void mayRewrite() override {}
    void skipped(std::int64_t, std::int64_t) override {}
    void discontinuity() override {}
};

} // namespace orv::testing
