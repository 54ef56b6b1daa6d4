// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/sound_stream.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _snd_pcm; // NOLINT(bugprone-reserved-identifier): ALSA's own type name

namespace orv {

// Direct ALSA output, for a machine without a sound server: a thread of its
// own writes PeriodMs of audio at a time into a device buffer of BufferMs.
// ALSA cannot take back what was written, so nothing is rewritten: a note is
// mixed in when its frame comes up for writing, which the latency leaves
// time for as long as the buffer is shorter than it.
//
// Threads: open() and close() on the owner's thread; open() blocks while ALSA
// opens and sets up the device (milliseconds; through ALSA's plugin for a
// sound server, as long as that server makes it wait) and answers NoServer
// when there is none; close() blocks until the writing thread has ended. An unrecoverable
// write error makes the stream failed and silent.
class AlsaSoundStream final : public SoundStream {
public:
    static constexpr int BufferMs = 30;
    static constexpr int PeriodMs = 10;

    explicit AlsaSoundStream(std::string device = "default");
    ~AlsaSoundStream() override;
    AlsaSoundStream(const AlsaSoundStream&) = delete;
    AlsaSoundStream& operator=(const AlsaSoundStream&) = delete;

    Opened open(Source& source) override;
    void close() override;
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    State state() override { return state_; }
    std::optional<Position> position() override { return heard_; }
    std::int64_t writeIndex() override { return written_; }
    std::int64_t firstRewritable() override { return written_; }
    void rewrite(std::int64_t) override {}
    bool positionsTrusted() override { return true; }

private:
    void run();

    std::string device_;
    _snd_pcm* pcm_ = nullptr;
    Source* source_ = nullptr;
    std::mutex mutex_;
    State state_ = State::Closed;
    std::int64_t written_ = 0;
    std::optional<Position> heard_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace orv
