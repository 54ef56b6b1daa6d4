// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/alsa_sound_stream.h"

#include "audio/steady_clock.h"

#include <alsa/asoundlib.h>

namespace orv {

AlsaSoundStream::AlsaSoundStream(std::string device)
    : device_(std::move(device)) {}

AlsaSoundStream::~AlsaSoundStream() {
    close();
}

SoundStream::Opened AlsaSoundStream::open(Source& source) {
    if (pcm_)
        return Opened::ServerFailed;
    if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        pcm_ = nullptr;
        return Opened::NoServer;
    }
    if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, Channels,
                           Rate, 1, BufferMs * 1000) < 0) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return Opened::NoServer;
    }
    source_ = &source;
    state_ = State::Ready;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return Opened::Yes;
}

void AlsaSoundStream::close() {
    if (!pcm_)
        return;
    stopping_ = true;
    thread_.join();
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    source_ = nullptr;
    state_ = State::Closed;
    written_ = 0;
    heard_.reset();
}

void AlsaSoundStream::run() {
    constexpr int Frames = Rate * PeriodMs / 1000;
    std::vector<float> period(static_cast<std::size_t>(Frames * Channels));
    while (!stopping_) {
        {
            std::lock_guard lock(mutex_);
            source_->fill(written_, period.data(), Frames);
        }
        snd_pcm_sframes_t done = snd_pcm_writei(pcm_, period.data(), Frames);
        if (done < 0) {
            done = snd_pcm_recover(pcm_, static_cast<int>(done), 1);
            std::lock_guard lock(mutex_);
            if (done < 0) {
                state_ = State::Failed;
                return;
            }
            source_->discontinuity();
            continue;
        }
        snd_pcm_sframes_t delay = 0;
        const bool known = snd_pcm_delay(pcm_, &delay) == 0;
        std::lock_guard lock(mutex_);
        written_ += done;
        if (known)
            heard_ = Position{SteadyNowNs(), written_ - delay};
        source_->mayRewrite();
    }
}

} // namespace orv
