#include "audio/sampled_synth_midi_output.h"

#include "audio/alsa_sound_stream.h"
#include "audio/pulse_sound_stream.h"
#include "audio/steady_clock.h"
#include "core/window_timer.h"

namespace orv {

std::vector<SampledSynthMidiOutput::StreamFactory> SampledSynthMidiOutput::DefaultStreams() {
    return {[] { return std::make_unique<PulseSoundStream>(); },
            [] { return std::make_unique<AlsaSoundStream>(); }};
}

SampledSynthMidiOutput::SampledSynthMidiOutput()
    : SampledSynthMidiOutput(Options{}) {}

SampledSynthMidiOutput::SampledSynthMidiOutput(Options options)
    : options_(std::move(options)) {}

SampledSynthMidiOutput::~SampledSynthMidiOutput() {
    close(Handle);
}

MidiHandle SampledSynthMidiOutput::open() {
    if (stream_)
        return 0;
    const std::vector<std::string> soundFonts = ReadableFiles(options_.soundFonts);
    if (soundFonts.empty())
        return 0;
    for (const auto& make : options_.streams) {
        auto stream = make();
        auto player = std::make_unique<ClickPlayer>(*stream, options_.latencyNs);
        if (stream->open(*player)) {
            stream_ = std::move(stream);
            player_ = std::move(player);
            break;
        }
    }
    if (!stream_)
        return 0;
    cache_ = std::make_unique<ClickSoundCache>(soundFonts, options_.cacheBytes);
    cache_->preload();
    programs_.fill(0);
    return Handle;
}

bool SampledSynthMidiOutput::shortMsg(MidiHandle handle, std::uint32_t message) {
    if (handle != Handle || !stream_)
        return false;
    const auto [status, channel, data1, data2] = SplitShortMessage(message);
    if (status == 0xC0)
        programs_[static_cast<std::size_t>(channel)] = data1;
    else if (status == 0x90 && data2 > 0 && channel != Percussion)
        noteOn(channel, data1, data2);
    return true;
}

void SampledSynthMidiOutput::noteOn(int channel, int note, int velocity) {
    const std::int64_t time = WindowTimer::handlingTickDue().value_or(options_.clock());
    const ClickKey key{programs_[static_cast<std::size_t>(channel)], note, velocity};
    if (auto sound = cache_->find(key))
        player_->play(time, std::move(sound));
    else
        cache_->renderThen(key, [player = player_.get(), time](ClickSoundCache::Sound rendered) {
            if (rendered)
                player->play(time, std::move(rendered));
        });
    for (const int step : {-2, -1, 1, 2}) {
        if (velocity + step >= 1 && velocity + step <= 127)
            cache_->prefetch({key.program, note, velocity + step});
    }
}

void SampledSynthMidiOutput::settle() {
    if (cache_)
        cache_->waitIdle();
}

void SampledSynthMidiOutput::close(MidiHandle handle) {
    if (handle != Handle || !stream_)
        return;
    cache_.reset();
    stream_->close();
    stream_.reset();
    player_.reset();
}

} // namespace orv
