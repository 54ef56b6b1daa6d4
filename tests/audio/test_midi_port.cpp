// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The MIDI port in a private PipeWire graph: the beat runs as in the program
// (BeatEngine on the kernel-timer window timers, ClickOutput, a tee to the
// port), a MIDI consumer of the test's own is linked to "Orvanto:click out"
// with pw-link, and every event it receives is checked: its bytes are the
// message sent, in the order sent, and its graph tick is the one the graph's
// own clock gives the tick's nominal time plus the latency, to the tick. A
// consumer linked in the middle of a run receives the program change first,
// then the next note. The port also comes back on a new daemon after its
// daemon went away, and without a daemon there is no port and the other
// output plays on. A package that is missing fails the test.

#include "audio/click_output.h"
#include "audio/pipewire_midi_port.h"
#include "audio/tee_midi_output.h"
#include "core/beat_engine.h"
#include "platform/monotonic_clock.h"
#include "platform/precise_window_timer.h"
#include "support/midi_consumer.h"
#include "support/private_sound_servers.h"
#include "support/recording_midi_output.h"

#include <QTest>

using namespace orv;
using namespace orv::testing;

namespace {

constexpr std::int64_t LatencyNs = 50'000'000;
constexpr std::int64_t NsPerMs = 1'000'000;
const QString Port = QStringLiteral("Orvanto:click out");
const std::vector<std::uint8_t> ProgramChange{0xC1, 0x73};

// The packages the test needs, by the files they install.
QStringList MissingPackages() {
    const std::pair<const char*, const char*> files[] = {
        {"/usr/bin/pipewire", "pipewire-bin"},
        {"/usr/bin/pw-link", "pipewire-bin"},
        {"/usr/share/pipewire/pipewire.conf", "pipewire"},
        {"/usr/bin/wireplumber", "wireplumber"},
        {"/usr/bin/dbus-daemon", "dbus-daemon"}};
    QStringList missing;
    for (const auto& [file, package] : files) {
        if (!QFileInfo::exists(QString::fromLatin1(file)) &&
            !missing.contains(QString::fromLatin1(package)))
            missing << QString::fromLatin1(package);
    }
    return missing;
}

std::vector<std::uint8_t> Bytes(std::uint32_t message) {
    return {static_cast<std::uint8_t>(message & 0xFF),
            static_cast<std::uint8_t>((message >> 8) & 0xFF),
            static_cast<std::uint8_t>((message >> 16) & 0xFF)};
}

QString Hex(const std::vector<std::uint8_t>& bytes) {
    QString text;
    for (const std::uint8_t byte : bytes)
        text += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0'));
    return text;
}

class StillIndicator final : public BarIndicator {
public:
    int position() const override { return range.position(); }
    void setPosition(int p) override { range.setPosition(p); }
    int maximum() const override { return range.maximum(); }
    void setMaximum(int m) override { range.setMaximum(m); }
    ClampedRange range{3, 0};
};

// The program's beat on the real window timers, its clicks through a tee to
// a recording output (the nominal time of each message) and the port.
class Beat {
public:
    Beat() {
        state_.BeatsPerBar = 4;
        state_.NoteValue = 4;
        ritmus_.setOnTimer([this](std::int64_t due) { engine_.RitmusTimer(due); });
        swingDelay_.setOnTimer([this] { engine_.SwingDelayTimer(); });
        swingTimer_.setOnTimer([this](std::int64_t due) { engine_.SwingTimerTimer(due); });
    }
    ~Beat() { clicks_.close(); }

    void open() { clicks_.open(); }
    void start(unsigned intervalMs, bool swing) {
        ritmus_.setInterval(intervalMs);
        engine_.SwingCheckClick(swing);
        ritmus_.setEnabled(true);
        engine_.updateForecast();
    }
    void stop() {
        engine_.PauseBeat();
        engine_.SwingCheckClick(false);
    }
    // The notes sent, with their nominal times.
    std::vector<RecordingMidiOutput::Sent> notes() const {
        std::vector<RecordingMidiOutput::Sent> notes;
        for (const auto& sent : recording_.sent) {
            if ((sent.message & 0xF0) == 0x90)
                notes.push_back(sent);
        }
        return notes;
    }
    const RecordingMidiOutput& recording() const { return recording_; }
    PipeWireMidiPort& port() { return port_; }

private:
    PreciseWindowTimer ritmus_{500};
    PreciseWindowTimer swingDelay_{500};
    PreciseWindowTimer swingTimer_{500};
    MetronomeState state_;
    StillIndicator indicator_;
    RecordingMidiOutput recording_{MonotonicNowNs};
    PipeWireMidiPort port_{{.latencyNs = LatencyNs}};
    TeeMidiOutput tee_{recording_, port_};
    ClickOutput clicks_{tee_, state_.MidiOut, [] { return 30; }};
    BeatEngine engine_{state_, {ritmus_, swingDelay_, swingTimer_}, clicks_, indicator_};
};

// A private PipeWire with its session manager, this process its client.
std::unique_ptr<PipeWireServer> StartServer() {
    auto server = std::make_unique<PipeWireServer>();
    if (!QTest::qWaitFor([&] { return server->ready(); }, 20'000))
        return nullptr;
    server->startSessionManager();
    if (!QTest::qWaitFor([&] { return server->sinkIsDefault(); }, 20'000))
        return nullptr;
    server->becomeClient();
    return server;
}

std::vector<MidiConsumer::Event> NotesOf(const std::vector<MidiConsumer::Event>& events) {
    std::vector<MidiConsumer::Event> notes;
    for (const auto& event : events) {
        if (!event.bytes.empty() && (event.bytes[0] & 0xF0) == 0x90)
            notes.push_back(event);
    }
    return notes;
}

// Every note received is the note sent at that place, on the graph tick of
// its nominal time plus the latency; or, where the graph did not run the
// port for that tick's cycle (a loaded machine), at the start of a later
// cycle, less than MaxLateNs late. Returns those late ones.
std::vector<bool> CheckNotes(const std::vector<MidiConsumer::Event>& events,
                             const std::vector<RecordingMidiOutput::Sent>& sent,
                             const std::vector<MidiConsumer::Cycle>& cycles) {
    std::vector<bool> late(events.size(), false);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& note = sent[i];
        if (events[i].bytes != Bytes(note.message)) {
            QTest::qFail(qPrintable(QStringLiteral("note %1:%2, sent%3")
                                        .arg(i)
                                        .arg(Hex(events[i].bytes), Hex(Bytes(note.message)))),
                         __FILE__, __LINE__);
            return late;
        }
        const auto tick = MidiConsumer::TickAt(cycles, *note.dueNs + LatencyNs);
        const bool onTick = tick && events[i].tick == *tick;
        late[i] = tick && !onTick &&
                  std::any_of(
                      cycles.begin(), cycles.end(),
                      [&](const MidiConsumer::Cycle& c) { return c.position == events[i].tick; }) &&
                  events[i].tick > *tick &&
                  events[i].tick - *tick < PipeWireMidiPort::MaxLateNs * Rate / 1'000'000'000;
        if (!onTick && !late[i]) {
            QTest::qFail(qPrintable(QStringLiteral("note %1 at tick %2, its time's tick %3 "
                                                   "(sent %4 us after its time)")
                                        .arg(i)
                                        .arg(events[i].tick)
                                        .arg(tick.value_or(-1))
                                        .arg((note.time - *note.dueNs) / 1000)),
                         __FILE__, __LINE__);
            return late;
        }
    }
    return late;
}

// The beat clicks on the window timer's grid, and the graph ticks of their
// events as far apart as their nominal times: to the tick at 48 kHz.
void CheckGrid(const std::vector<MidiConsumer::Event>& events,
               const std::vector<RecordingMidiOutput::Sent>& notes, const std::vector<bool>& late,
               std::int64_t intervalNs) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < notes.size() && i < events.size(); ++i) {
        const bool offBeat = (notes[i].message >> 16) == 30;
        if (offBeat || late[i])
            continue;
        if (!first) {
            first = i;
            continue;
        }
        const std::int64_t apart = *notes[i].dueNs - *notes[*first].dueNs;
        QCOMPARE(apart % intervalNs, std::int64_t{0});
        QCOMPARE(events[i].tick - events[*first].tick, apart / 1000 * Rate / 1'000'000);
    }
    QVERIFY(first.has_value());
}

} // namespace

class MidiPortTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        const QStringList missing = MissingPackages();
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("not installed: ") + missing.join(QLatin1Char(' '))));
    }

    // Without a daemon the port does not open and fails every message,
    // silently; the other output of the tee plays on.
    void withoutPipeWireThereIsNoPort() {
        QTemporaryDir empty;
        qputenv("PIPEWIRE_RUNTIME_DIR", empty.path().toLocal8Bit());
        qunsetenv("PIPEWIRE_REMOTE");
        PipeWireMidiPort port;
        RecordingMidiOutput synth;
        TeeMidiOutput tee(synth, port);
        const MidiHandle handle = tee.open();
        QVERIFY(handle != 0);
        QCOMPARE(port.state(), PipeWireMidiPort::State::Closed);
        QVERIFY(tee.shortMsg(handle, 0x73C1));
        QVERIFY(tee.shortMsgAt(handle, 0x3C4191, 1000));
        QVERIFY(!port.shortMsg(1, 0x3C4191));
        tee.close(handle);
        QCOMPARE(synth.sent.size(), std::size_t{2});
        QCOMPARE(synth.sent[1].message, 0x3C4191u);
        QCOMPARE(synth.sent[1].dueNs, std::int64_t{1000});
        QCOMPARE(synth.closes, 1);
    }

    // Each row: a tempo, with or without swing; a consumer linked before the
    // beat starts, and one linked while it runs.
    void everyClickOnItsTick_data() {
        QTest::addColumn<unsigned>("intervalMs");
        QTest::addColumn<bool>("swing");
        QTest::newRow("120 BPM") << 500u << false;
        QTest::newRow("300 BPM, swing") << 200u << true;
    }
    void everyClickOnItsTick() {
        QFETCH(unsigned, intervalMs);
        QFETCH(bool, swing);
        const auto server = StartServer();
        QVERIFY(server);
        Beat beat;
        beat.open();
        QTRY_COMPARE_WITH_TIMEOUT(beat.port().state(), PipeWireMidiPort::State::Ready, 20'000);

        MidiConsumer early("early-consumer");
        QVERIFY(QTest::qWaitFor([&] { return early.linkFrom(Port); }, 20'000));

        beat.start(intervalMs, swing);
        QTest::qWait(2000);
        MidiConsumer late("late-consumer");
        QVERIFY(QTest::qWaitFor([&] { return late.linkFrom(Port); }, 20'000));
        QTest::qWait(2000);
        beat.stop();
        QTest::qWait(300);
        const auto lateEvents = late.received();
        late.stop();
        const auto events = early.received();
        const auto cycles = early.cycles();
        early.stop();

        const auto notes = beat.notes();
        const PipeWireMidiPort::Counts counts = beat.port().counts();
        qInfo("%zu notes sent, %d events out, %d late, %d dropped, %d cycles skipped", notes.size(),
              counts.sent, counts.late, counts.dropped, counts.skipped);
        QVERIFY(notes.size() >= 6);

        // The early consumer: the program change, then every note; the
        // program change again when the late one was linked (a port's events
        // go to every consumer linked to it).
        QString around;
        for (const auto& event : events)
            around += QStringLiteral(" %1:%2").arg(event.tick).arg(event.bytes[0], 0, 16);
        around += QStringLiteral(" | late:");
        for (const auto& event : lateEvents)
            around += QStringLiteral(" %1:%2").arg(event.tick).arg(event.bytes[0], 0, 16);
        around += QStringLiteral(" | sent:");
        for (const auto& note : notes)
            around += QStringLiteral(" %1").arg(
                MidiConsumer::TickAt(cycles, *note.dueNs + LatencyNs).value_or(-1));
        QCOMPARE(events[0].bytes, ProgramChange);
        const auto earlyNotes = NotesOf(events);
        for (const auto& event : events)
            QVERIFY(event.bytes == ProgramChange || event.bytes[0] == 0x91);
        QCOMPARE(earlyNotes.size(), notes.size());
        const std::vector<bool> offTick = CheckNotes(earlyNotes, notes, cycles);
        if (QTest::currentTestFailed())
            return;
        CheckGrid(earlyNotes, notes, offTick, std::int64_t{intervalMs} * NsPerMs);

        // The late one: the program change (perhaps again before the next
        // note), then the next note and every note after it, on the same
        // ticks as the early one's.
        QVERIFY(lateEvents.size() >= 2);
        QCOMPARE(lateEvents[0].bytes, ProgramChange);
        for (const auto& event : lateEvents)
            QVERIFY(event.bytes == ProgramChange || event.bytes[0] == 0x91);
        const auto lateNotes = NotesOf(lateEvents);
        QVERIFY(!lateNotes.empty() && lateNotes.size() < earlyNotes.size());
        const std::size_t next = earlyNotes.size() - lateNotes.size();
        QVERIFY2(earlyNotes[next - 1].tick < lateEvents[0].tick,
                 qPrintable(QStringLiteral("a note between the program change and the late "
                                           "consumer's first note is missing:") +
                            around));
        QVERIFY(earlyNotes[next].tick >= lateEvents[0].tick);
        for (std::size_t i = 0; i < lateNotes.size(); ++i) {
            QCOMPARE(lateNotes[i].bytes, earlyNotes[next + i].bytes);
            QCOMPARE(lateNotes[i].tick, earlyNotes[next + i].tick);
        }
        // Nothing lost; every note was forecast, then sent: none went out
        // twice, and none after the pause. Late only for cycles skipped.
        const auto lateCount = std::count(offTick.begin(), offTick.end(), true);
        QCOMPARE(counts.late, static_cast<int>(lateCount));
        QVERIFY(counts.late <= counts.skipped);
        QCOMPARE(counts.dropped, 0);
    }

    // The daemon goes away and another starts: the port comes back on it,
    // and a consumer linked there gets the program change, then the notes.
    void comesBackWithTheDaemon() {
        auto first = StartServer();
        QVERIFY(first);
        Beat beat;
        beat.open();
        QTRY_COMPARE_WITH_TIMEOUT(beat.port().state(), PipeWireMidiPort::State::Ready, 20'000);
        first.reset();
        QTRY_COMPARE_WITH_TIMEOUT(beat.port().state(), PipeWireMidiPort::State::Lost, 20'000);
        const auto second = StartServer();
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(beat.port().state(), PipeWireMidiPort::State::Ready, 20'000);

        MidiConsumer consumer("consumer");
        QVERIFY(QTest::qWaitFor([&] { return consumer.linkFrom(Port); }, 20'000));
        beat.start(200, false);
        QTRY_VERIFY_WITH_TIMEOUT(NotesOf(consumer.received()).size() >= 3, 20'000);
        beat.stop();
        const auto events = consumer.received();
        consumer.stop();
        QCOMPARE(events[0].bytes, ProgramChange);
        QVERIFY(NotesOf(events).size() >= 3);
        for (const auto& event : events)
            QVERIFY(event.bytes == ProgramChange || event.bytes[0] == 0x91);
    }
};

QTEST_GUILESS_MAIN(MidiPortTest)
#include "test_midi_port.moc"
