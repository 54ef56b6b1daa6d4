// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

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
    if (open_)
        return 0;
    const std::vector<std::string> soundFonts = ReadableFiles(options_.soundFonts);
    if (soundFonts.empty())
        return 0;
    cache_ = std::make_unique<ClickSoundCache>(soundFonts, options_.cacheBytes);
    cache_->preload();
    programs_.fill(0);
    droppedWhileSearching_ = 0;
    {
        std::lock_guard lock(searchMutex_);
        search_ = Search::Searching;
        stopSearch_ = false;
    }
    searcher_ = std::thread([this] { searchStreams(); });
    open_ = true;
    return Handle;
}

// The search thread: each stream is made, opened and, when it does not open,
// destroyed outside the lock, so that the owner never waits on a server.
void SampledSynthMidiOutput::searchStreams() {
    for (const auto& make : options_.streams) {
        {
            std::lock_guard lock(searchMutex_);
            if (stopSearch_)
                break;
        }
        std::unique_ptr<SoundStream> stream = make();
        auto player = std::make_unique<ClickPlayer>(*stream, options_.latencyNs);
        {
            std::lock_guard lock(searchMutex_);
            if (stopSearch_)
                break;
            trying_ = stream.get();
        }
        const SoundStream::Opened opened = stream->open(*player);
        std::lock_guard lock(searchMutex_);
        trying_ = nullptr;
        if (opened == SoundStream::Opened::Yes) {
            stream_ = std::move(stream);
            player_ = std::move(player);
            search_ = Search::Found;
            searchEnded_.notify_all();
            return;
        }
        if (opened == SoundStream::Opened::ServerFailed)
            break;
    }
    std::lock_guard lock(searchMutex_);
    search_ = Search::Silent;
    searchEnded_.notify_all();
}

SampledSynthMidiOutput::Search SampledSynthMidiOutput::search() {
    std::lock_guard lock(searchMutex_);
    return search_;
}

SoundStream* SampledSynthMidiOutput::stream() {
    std::lock_guard lock(searchMutex_);
    return stream_.get();
}

ClickPlayer* SampledSynthMidiOutput::player() {
    std::lock_guard lock(searchMutex_);
    return player_.get();
}

bool SampledSynthMidiOutput::shortMsg(MidiHandle handle, std::uint32_t message) {
    if (handle != Handle || !open_)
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
    ClickPlayer* const player = this->player();
    if (!player) {
        if (search() == Search::Silent)
            return;
        // Rendered meanwhile, so that the note is ready once a stream plays.
        ++droppedWhileSearching_;
        cache_->prefetch(key);
    } else if (auto sound = cache_->find(key)) {
        player->play(time, std::move(sound));
    } else {
        cache_->renderThen(key, [player, time](ClickSoundCache::Sound rendered) {
            if (rendered)
                player->play(time, std::move(rendered));
        });
    }
    for (const int step : {-2, -1, 1, 2}) {
        if (velocity + step >= 1 && velocity + step <= 127)
            cache_->prefetch({key.program, note, velocity + step});
    }
}

ClickPlayer::Counts SampledSynthMidiOutput::counts() {
    ClickPlayer* const player = this->player();
    ClickPlayer::Counts counts = player ? player->counts() : ClickPlayer::Counts{};
    counts.dropped += droppedWhileSearching_;
    return counts;
}

void SampledSynthMidiOutput::settle() {
    {
        std::unique_lock lock(searchMutex_);
        searchEnded_.wait(lock, [this] { return search_ != Search::Searching; });
    }
    if (cache_)
        cache_->waitIdle();
}

void SampledSynthMidiOutput::close(MidiHandle handle) {
    if (handle != Handle || !open_)
        return;
    {
        std::lock_guard lock(searchMutex_);
        stopSearch_ = true;
        if (trying_)
            trying_->interrupt();
    }
    searcher_.join();
    cache_.reset();
    if (stream_)
        stream_->close();
    std::lock_guard lock(searchMutex_);
    stream_.reset();
    player_.reset();
    search_ = Search::Closed;
    open_ = false;
}

} // namespace orv
