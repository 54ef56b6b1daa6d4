#pragma once

#include "audio/click_sound.h"
#include "audio/sound_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orv {

// Plays rendered notes on a sound stream, each starting on the frame that its
// time plus a fixed latency maps to: frame = anchor frame +
// round((time + latency - anchor time) x rate), where the anchor is a
// position the stream reported (which frame is heard at which moment). A
// note is placed by rewriting the queued audio from its frame on, so the queue
// can stay long (a quarter second) without delaying any note. Between notes the
// queue is plain silence.
//
// The mapping is anchored once and kept, so every note keeps the same
// latency to the sample. Reported positions wobble by a few hundred
// microseconds (and wildly while a server settles a new stream), so a
// position becomes the anchor only when one reported at least ConfirmNs
// earlier predicts it to within AgreeFrames. The mapping is anchored again
// (confirmed the same way) only when the stream reports a discontinuity and
// the position really moved by more than MovedFrames, or when it strays by
// more than DriftFrames (a device whose clock runs apart from the system's).
// Notes not yet played then move with it. On a stream whose positions are not
// trusted (PipeWire's PulseAudio service, whose reports jump while its audio
// does not), strays are not followed; a note that would start before the end
// of the queue shows the mapping too early, and the mapping moves later by
// that much (MaxShiftFrames in all), so that the grid stays one.
// A note whose frame has already passed the first rewritable frame (its render
// came too late) starts at that frame instead: late, but not lost; unless
// another note already starts within StackFrames of it (notes that waited
// together for the stream's first position), which it would sound doubled
// with: it is then dropped.
//
// Forecast notes: the beat is known ahead, so its coming notes are placed
// before they are sent (forecast()), marked unconfirmed. The send of the same
// note at the same time (play()) confirms it and adds nothing; a forecast
// that no longer holds one (a pause, a new tempo, volume or time signature)
// takes it back by rewriting, as long as its frame can still be rewritten. A
// forecast note played before its send came stays known for
// KeepUnconfirmedFrames after it ended, so that a late send never plays it a
// second time. A forecast note that can no longer reach its frame is not
// played: its send places it.
//
// Threads: play(), forecast() and counts() from any thread but the stream's
// (they take the stream's lock); fill() and discontinuity() are called by the stream
// with its lock held. Sounds are released only in play() and forecast(),
// never on the stream's thread.
class ClickPlayer final : public SoundStream::Source {
public:
    // Notes kept at once (sounding or queued); more are dropped.
    static constexpr std::size_t MaxNotes = 64;
    static constexpr std::int64_t ConfirmNs = 100'000'000;
    static constexpr std::int64_t AgreeFrames = SoundStream::Rate / 1000; // 1 ms
    static constexpr std::int64_t MovedFrames = SoundStream::Rate / 500;  // 2 ms
    static constexpr std::int64_t DriftFrames = SoundStream::Rate / 50;   // 20 ms
    // How far later the mapping may move, in all, on a stream whose
    // positions are not trusted.
    static constexpr std::int64_t MaxShiftFrames = SoundStream::Rate / 10; // 100 ms
    // Two onsets closer than this sound as one doubled click.
    static constexpr std::int64_t StackFrames = SoundStream::Rate / 50; // 20 ms
    // Longer than the longest beat (3 s at 20 BPM): a send later than that
    // comes after the next tick of its timer anyway.
    static constexpr std::int64_t KeepUnconfirmedFrames = std::int64_t{SoundStream::Rate} * 4;

    // A note of the beat's forecast: its nominal time and its sound.
    struct ForecastNote {
        std::int64_t timeNs = 0;
        ClickKey key;
        std::shared_ptr<const ClickSound> sound;
    };

    struct Counts {
        int late = 0;      // notes started after their frame
        int reanchors = 0; // times the mapping moved after the first anchor
        int dropped = 0;   // notes dropped for want of room or so as not to stack
    };

    ClickPlayer(SoundStream& stream, std::int64_t latencyNs);

    // Plays sound from the frame of timeNs + latency (steady clock, ns),
    // unless the forecast placed the note with this key at this time already.
    void play(std::int64_t timeNs, std::shared_ptr<const ClickSound> sound,
              const ClickKey& key = {});
    // The notes expected next; replaces the previous forecast. Returns the
    // forecast's generation, for a note whose sound comes later.
    std::uint64_t forecast(std::span<const ForecastNote> coming);
    // Adds a note to the forecast of that generation, unless a newer one
    // replaced it meanwhile.
    void addToForecast(std::uint64_t generation, const ForecastNote& note);
    Counts counts();

    void fill(std::int64_t first, float* out, int frames) override;
    void mayRewrite() override;
    void discontinuity() override;

private:
    struct Note {
        std::int64_t timeNs = 0;
        std::int64_t frame = 0;
        bool placed = false;
        std::shared_ptr<const ClickSound> sound;
        ClickKey key;
        bool unconfirmed = false; // forecast, not sent yet
        bool dropped = false;     // never played; released at the next prune()
    };

    // Whether a forecast note stands for this send; takes back one with
    // another velocity while it can be.
    bool confirm(std::int64_t timeNs, const ClickKey& key);
    // Marks the audio of a placed note for rewriting; false when it is
    // already played or about to be.
    bool retract(const Note& note);
    bool startsNear(std::int64_t frame, const Note* skip) const;
    // Places a note that missed its frame at earliest, or drops it; false
    // when dropped.
    bool placeLate(Note& note, std::int64_t earliest);
    // Where the audio of notes taken back starts (writeIndex when none was).
    std::int64_t takeRewrite(std::int64_t writeIndex, std::int64_t earliest);
    void addForecast(const ForecastNote& note);

    // An anchor to find or confirm, or a note to place.
    bool hasWork() const;
    void arrange(bool canRewrite);
    bool reanchor();
    static std::int64_t FrameAt(const SoundStream::Position& anchor, std::int64_t timeNs);
    void prune();

    SoundStream& stream_;
    const std::int64_t latencyNs_;
    std::vector<Note> notes_;
    std::optional<SoundStream::Position> anchor_;
    std::optional<SoundStream::Position> candidate_;
    bool moved_ = false;
    std::optional<std::int64_t> rewriteFrom_; // audio of notes taken back
    std::uint64_t forecastGeneration_ = 0;
    std::int64_t shiftedFrames_ = 0;
    Counts counts_;
};

} // namespace orv
