#include "audio/pulse_sound_stream.h"

#include "audio/steady_clock.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

namespace orv {
namespace {

constexpr std::size_t FrameBytes = sizeof(float) * SoundStream::Channels;
constexpr std::int64_t ScratchFrames = SoundStream::Rate / 20;

std::uint32_t Bytes(int ms) {
    const auto frames = static_cast<std::uint64_t>(std::int64_t{SoundStream::Rate} * ms / 1000);
    return static_cast<std::uint32_t>(frames * FrameBytes);
}

std::int64_t FramesOfMicros(std::int64_t us) {
    return (us * SoundStream::Rate + 500'000) / 1'000'000;
}

} // namespace

PulseSoundStream::~PulseSoundStream() {
    close();
}

bool PulseSoundStream::open(Source& source) {
    if (loop_)
        return false;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvanto");
    if (!context_) {
        close();
        return false;
    }
    pa_context_set_state_callback(context_, &PulseSoundStream::contextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        close();
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(loop_);
    source_ = &source;
    const bool connected = state == PA_CONTEXT_READY && connectStream();
    pa_threaded_mainloop_unlock(loop_);
    if (!connected)
        close();
    return connected;
}

bool PulseSoundStream::connectStream() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, Rate, Channels};
    stream_ = pa_stream_new(context_, "Metronome", &format, nullptr);
    if (!stream_)
        return false;
    scratch_.assign(static_cast<std::size_t>(ScratchFrames * Channels), 0.0f);
    pa_stream_set_state_callback(stream_, &PulseSoundStream::streamChanged, this);
    pa_stream_set_write_callback(stream_, &PulseSoundStream::writeRequested, this);
    pa_stream_set_underflow_callback(stream_, &PulseSoundStream::underflowed, this);
    pa_stream_set_moved_callback(stream_, &PulseSoundStream::moved, this);
    pa_stream_set_suspended_callback(stream_, &PulseSoundStream::moved, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = Bytes(BufferMs);
    attr.prebuf = 0; // never stop for want of data: frames keep their times
    attr.minreq = Bytes(RequestMs);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    state_ = State::Opening;
    return true;
}

void PulseSoundStream::close() {
    if (!loop_)
        return;
    pa_threaded_mainloop_stop(loop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    source_ = nullptr;
    state_ = State::Closed;
    written_ = 0;
}

void PulseSoundStream::lock() {
    if (loop_)
        pa_threaded_mainloop_lock(loop_);
}

void PulseSoundStream::unlock() {
    if (loop_)
        pa_threaded_mainloop_unlock(loop_);
}

std::optional<SoundStream::Position> PulseSoundStream::position() {
    pa_usec_t heard = 0;
    const pa_timing_info* timing = nullptr;
    if (state_ != State::Ready || pa_stream_get_time(stream_, &heard) < 0 ||
        !(timing = pa_stream_get_timing_info(stream_)))
        return std::nullopt;
    const auto frame = FramesOfMicros(static_cast<std::int64_t>(heard));
    const auto read = FramesOfMicros(static_cast<std::int64_t>(heard + timing->sink_usec));
    // A sink still running far ahead from before the stream came (an idle
    // server starts with seconds of latency and lowers it to what the stream
    // asked for within a second or two) reports positions that will not last.
    if (timing->sink_usec > pa_usec_t{BufferMs} * 1000 || read > written_)
        return std::nullopt;
    return Position{SteadyNowNs(), frame};
}

std::optional<std::int64_t> PulseSoundStream::readIndex() {
    pa_usec_t heard = 0;
    if (state_ != State::Ready || pa_stream_get_time(stream_, &heard) < 0)
        return std::nullopt;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const auto sink = timing ? static_cast<std::int64_t>(timing->sink_usec) : 0;
    return FramesOfMicros(static_cast<std::int64_t>(heard) + sink);
}

std::int64_t PulseSoundStream::firstRewritable() {
    const auto read = readIndex();
    // Without a reported position nothing queued may be changed.
    return read ? *read + FramesOfMicros(std::int64_t{MarginMs} * 1000) : written_;
}

void PulseSoundStream::rewrite(std::int64_t from) {
    if (state_ == State::Ready && from < written_)
        write(from, written_ - from);
}

void PulseSoundStream::write(std::int64_t from, std::int64_t frames) {
    while (frames > 0) {
        const int n = static_cast<int>(std::min(frames, ScratchFrames));
        source_->fill(from, scratch_.data(), n);
        pa_stream_write(stream_, scratch_.data(), static_cast<std::size_t>(n) * FrameBytes, nullptr,
                        from * static_cast<std::int64_t>(FrameBytes), PA_SEEK_ABSOLUTE);
        from += n;
        frames -= n;
    }
}

void PulseSoundStream::discontinuity() {
    if (source_)
        source_->discontinuity();
}

void PulseSoundStream::contextChanged(pa_context* context, void* self) {
    auto* me = static_cast<PulseSoundStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && me->state_ != State::Closed)
        me->state_ = State::Failed;
    pa_threaded_mainloop_signal(me->loop_, 0);
}

void PulseSoundStream::streamChanged(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseSoundStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY)
        me->state_ = State::Ready;
    else if (!PA_STREAM_IS_GOOD(state))
        me->state_ = State::Failed;
}

void PulseSoundStream::writeRequested(pa_stream*, std::size_t bytes, void* self) {
    auto* me = static_cast<PulseSoundStream*>(self);
    if (me->state_ != State::Ready)
        return;
    const auto frames = static_cast<std::int64_t>(bytes / FrameBytes);
    me->write(me->written_, frames);
    me->written_ += frames;
}

void PulseSoundStream::underflowed(pa_stream*, void* self) {
    auto* me = static_cast<PulseSoundStream*>(self);
    ++me->underruns_;
    // The server went on counting frames: refill from where it reads now.
    if (const auto read = me->readIndex())
        me->written_ = std::max(me->written_, *read);
    me->discontinuity();
}

void PulseSoundStream::moved(pa_stream*, void* self) {
    static_cast<PulseSoundStream*>(self)->discontinuity();
}

} // namespace orv
