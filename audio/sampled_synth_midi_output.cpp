// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/sampled_synth_midi_output.h"

#include "platform/logging.h"
#include "platform/monotonic_clock.h"

namespace orv {

SampledSynthMidiOutput::SampledSynthMidiOutput(Options options)
    : options_(std::move(options)) {}

SampledSynthMidiOutput::~SampledSynthMidiOutput() {
    close(Handle);
}

MidiHandle SampledSynthMidiOutput::open() {
    if (open_)
        return 0;
    const std::vector<std::string> soundFonts = ReadableFiles(options_.soundFonts);
    if (soundFonts.empty()) {
        QStringList tried;
        for (const std::string& path : options_.soundFonts)
            tried << QString::fromStdString(path);
        qCWarning(LogAudio) << "no readable SoundFont; the clicks stay silent. Tried:" << tried;
        return 0;
    }
    cache_ = std::make_unique<ClickSoundCache>(options_.rendering(soundFonts), options_.cacheBytes);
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
    if (!stopSearch_)
        qCWarning(LogAudio) << "no sound server or device took the stream; the clicks stay silent";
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
    return shortMsgAt(handle, message, options_.clock());
}

bool SampledSynthMidiOutput::shortMsgAt(MidiHandle handle, std::uint32_t message,
                                        std::int64_t dueNs) {
    if (handle != Handle || !open_)
        return false;
    const auto [status, channel, data1, data2] = SplitShortMessage(message);
    if (status == 0xC0)
        programs_[static_cast<std::size_t>(channel)] = data1;
    else if (const auto key = sounding(message))
        noteOn(*key, dueNs);
    return true;
}

std::optional<ClickKey> SampledSynthMidiOutput::sounding(std::uint32_t message) const {
    const auto [status, channel, data1, data2] = SplitShortMessage(message);
    if (status != 0x90 || data2 == 0 || channel == Percussion)
        return std::nullopt;
    return ClickKey{programs_[static_cast<std::size_t>(channel)], data1, data2};
}

void SampledSynthMidiOutput::forecast(MidiHandle handle, std::span<const TimedMessage> messages) {
    if (handle != Handle || !open_)
        return;
    ClickPlayer* const player = this->player();
    if (!player)
        return;
    std::array<ClickPlayer::ForecastNote, MaxForecast> notes;
    std::array<ClickPlayer::ForecastNote, MaxForecast> unrendered;
    std::size_t count = 0;
    std::size_t waiting = 0;
    for (const TimedMessage& m : messages.first(std::min(messages.size(), MaxForecast))) {
        const auto key = sounding(m.message);
        if (!key)
            continue;
        if (auto sound = cache_->find(*key))
            notes[count++] = {m.dueNs, *key, std::move(sound)};
        else
            unrendered[waiting++] = {m.dueNs, *key, nullptr};
    }
    const std::uint64_t generation = player->forecast(std::span(notes.data(), count));
    // A note not rendered yet joins the forecast once it is, if that still holds.
    for (const auto& note : std::span(unrendered.data(), waiting)) {
        cache_->renderThen(note.key, [player, generation, note](ClickSoundCache::Sound sound) {
            if (sound)
                player->addToForecast(generation, {note.timeNs, note.key, std::move(sound)});
        });
    }
}

void SampledSynthMidiOutput::noteOn(const ClickKey& key, std::int64_t time) {
    ClickPlayer* const player = this->player();
    if (!player) {
        if (search() == Search::Silent)
            return;
        // Rendered meanwhile, so that the note is ready once a stream plays.
        if (droppedWhileSearching_++ == 0)
            qCWarning(LogAudio) << "notes dropped while the search for a sound stream runs";
        cache_->prefetch(key);
    } else if (auto sound = cache_->find(key)) {
        player->play(time, std::move(sound), key);
    } else {
        cache_->renderThen(key, [player, time, key](ClickSoundCache::Sound rendered) {
            if (rendered)
                player->play(time, std::move(rendered), key);
        });
    }
    for (const int step : {-2, -1, 1, 2}) {
        if (key.velocity + step >= 1 && key.velocity + step <= 127)
            cache_->prefetch({key.program, key.note, key.velocity + step});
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
