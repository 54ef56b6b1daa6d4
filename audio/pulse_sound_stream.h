#pragma once

#include "audio/sound_stream.h"

#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace orv {

// A libpulse playback stream on the desktop's sound server (PulseAudio, or
// PipeWire through its PulseAudio service), with a long queue: BufferMs of
// audio stays queued, and the server asks for more every RequestMs, so a
// busy machine does not starve it. Asking for that split also asks the
// server for a short latency of its own, (BufferMs - 2 x RequestMs) / 2, about
// 10 ms: the audio between the server's read position and the speaker, which
// cannot be changed any more. Queued audio is rewritten with absolute writes
// from the read position plus MarginMs on.
//
// The server never stops the stream for want of data (no pre-buffering): after
// an underrun it keeps counting frames, reports the underrun (a
// discontinuity for the source), and the queue is refilled from its read
// position on. Moving to another device and suspending report a discontinuity
// too. While the server still runs far ahead from before the stream came (an
// idle server starts with seconds of latency), position() reports nothing.
//
// Threads: libpulse's threaded main loop runs the stream; its lock is the
// stream's lock. open() blocks until the server has accepted or refused the
// connection (no server: at once; a server: a few ms). close() blocks until
// the loop thread has ended. When the server fails or goes away later, the
// stream becomes failed and stays silent.
class PulseSoundStream final : public SoundStream {
public:
    static constexpr int BufferMs = 250;
    static constexpr int RequestMs = 115;
    static constexpr int MarginMs = 10;

    PulseSoundStream() = default;
    ~PulseSoundStream() override;
    PulseSoundStream(const PulseSoundStream&) = delete;
    PulseSoundStream& operator=(const PulseSoundStream&) = delete;

    bool open(Source& source) override;
    void close() override;
    void lock() override;
    void unlock() override;
    State state() override { return state_; }
    std::optional<Position> position() override;
    std::int64_t writeIndex() override { return written_; }
    std::int64_t firstRewritable() override;
    void rewrite(std::int64_t from) override;

    // locked. Underruns the server reported since open().
    int underruns() const { return underruns_; }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, std::size_t bytes, void* self);
    static void underflowed(pa_stream* stream, void* self);
    static void moved(pa_stream* stream, void* self);

    bool connectStream();
    std::optional<std::int64_t> readIndex();
    void write(std::int64_t from, std::int64_t frames);
    void discontinuity();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Source* source_ = nullptr;
    State state_ = State::Closed;
    std::int64_t written_ = 0;
    int underruns_ = 0;
    std::vector<float> scratch_;
};

} // namespace orv
