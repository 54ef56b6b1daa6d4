#pragma once

#include "audio/sound_stream.h"
#include "audio/stream_clock.h"

#include <atomic>
#include <memory>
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
// Its clock takes a point after each period written: the frame written last
// minus ALSA's delay is heard now. ALSA's own messages (a machine without a
// sound card prints a dozen on opening "default") go to the orvanto.audio
// logging category, never to the terminal.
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
    std::optional<std::int64_t> frameAt(std::int64_t timeNs) override {
        return clock_.frameAt(timeNs);
    }
    std::int64_t minimumLatencyNs() override { return std::int64_t{BufferMs} * 1'000'000; }
    std::int64_t writeIndex() override { return written_; }
    std::int64_t firstRewritable() override { return written_; }
    void rewrite(std::int64_t) override {}

    // Sends ALSA's error messages to the orvanto.audio logging category;
    // done by open(), once for the process.
    static void SilenceLibraryMessages();

private:
    struct PcmClose {
        void operator()(_snd_pcm* pcm) const;
    };

    void run();

    std::string device_;
    std::unique_ptr<_snd_pcm, PcmClose> pcm_;
    Source* source_ = nullptr;
    std::mutex mutex_;
    State state_ = State::Closed;
    std::int64_t written_ = 0;
    StreamClock clock_{StreamClock::Timestamped};
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace orv
