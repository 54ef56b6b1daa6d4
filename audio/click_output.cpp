#include "audio/click_output.h"

#include <algorithm>

namespace orv {

ClickOutput::ClickOutput(MidiOutput& device, MidiHandle& handle, std::function<int()> volume)
    : device_(device)
    , handle_(handle)
    , volume_(std::move(volume)) {}

void ClickOutput::open() {
    handle_ = device_.open();
    device_.shortMsg(handle_, ShortMessage(ProgramChange, WoodBlock));
}

std::optional<std::uint32_t> ClickOutput::MessageFor(Click kind, int volume) {
    if (kind == Click::OffBeat)
        return ShortMessage(NoteOn, NormalNote, static_cast<std::uint8_t>(volume));
    if (volume <= 0)
        return std::nullopt;
    const auto note = kind == Click::Accent ? AccentNote : NormalNote;
    return ShortMessage(NoteOn, note, static_cast<std::uint8_t>(2 * volume));
}

void ClickOutput::click(Click kind, std::int64_t dueNs) {
    if (const auto message = MessageFor(kind, volume_()))
        device_.shortMsgAt(handle_, *message, dueNs);
}

void ClickOutput::forecast(std::span<const ComingClick> coming) {
    const int volume = volume_();
    std::array<TimedMessage, MaxComingClicks> messages{};
    std::size_t count = 0;
    for (const ComingClick& click : coming.first(std::min(coming.size(), MaxComingClicks))) {
        if (const auto message = MessageFor(click.kind, volume))
            messages[count++] = {*message, click.dueNs};
    }
    const std::span now(messages.data(), count);
    if (forecastSent_ && std::ranges::equal(now, std::span(forecast_.data(), forecastCount_)))
        return;
    forecast_ = messages;
    forecastCount_ = count;
    forecastSent_ = true;
    device_.forecast(handle_, now);
}

void ClickOutput::close() {
    device_.close(handle_);
}

} // namespace orv
