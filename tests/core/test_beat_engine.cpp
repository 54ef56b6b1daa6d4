// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The beat, the bar indicator and the swing off-beat, in virtual time: each test
// reads like "at 120 BPM in 3/4 the clicks come at 500, 1000, 1500 ms".

#include "core/beat_engine.h"
#include "support/virtual_clock.h"

#include <QTest>
#include <algorithm>
#include <vector>

using namespace orv;
using Millis = VirtualClock::Millis;

namespace {

struct Heard {
    Millis time;
    Click kind;
    int indicatorAtClick; // where the indicator stood when the click went out
    bool operator==(const Heard&) const = default;
};

class Indicator final : public BarIndicator {
public:
    int position() const override { return range.position(); }
    void setPosition(int p) override {
        range.setPosition(p);
        history.push_back(range.position());
    }
    int maximum() const override { return range.maximum(); }
    void setMaximum(int m) override { range.setMaximum(m); }
    ClampedRange range{3, 0};
    std::vector<int> history;
};

constexpr std::int64_t Ms = 1'000'000;

class Recorder final : public ClickSink {
public:
    Recorder(VirtualClock& c, Indicator& i)
        : clock(c)
        , indicator(i) {}
    void click(Click kind, std::int64_t dueNs) override {
        heard.push_back({clock.now(), kind, indicator.position()});
        if (dueNs != clock.now() * 1'000'000)
            offTheirTick.push_back(clock.now());
        if (std::find(coming.begin(), coming.end(), ComingClick{kind, dueNs}) == coming.end())
            unforeseen.push_back(clock.now());
        sent.push_back({kind, dueNs});
    }
    void forecast(std::span<const ComingClick> next) override {
        coming.assign(next.begin(), next.end());
    }
    std::vector<Millis> times(Click kind) const {
        std::vector<Millis> t;
        for (const auto& h : heard)
            if (h.kind == kind)
                t.push_back(h.time);
        return t;
    }
    std::vector<Millis> beatTimes() const {
        std::vector<Millis> t;
        for (const auto& h : heard)
            if (h.kind != Click::OffBeat)
                t.push_back(h.time);
        return t;
    }
    VirtualClock& clock;
    Indicator& indicator;
    std::vector<Heard> heard;
    std::vector<ComingClick> coming;  // the last forecast
    std::vector<Millis> unforeseen;   // clicks the forecast before them did not hold
    std::vector<Millis> offTheirTick; // clicks sent with another time than their tick's
    std::vector<ComingClick> sent;
};

// The metronome as it stands after start-up, with the beat not yet running.
struct Metronome {
    VirtualClock clock;
    std::unique_ptr<WindowTimer> ritmus = clock.createTimer(500);
    std::unique_ptr<WindowTimer> swingDelay = clock.createTimer(500);
    std::unique_ptr<WindowTimer> swingTimer = clock.createTimer(500);
    MetronomeState state;
    Indicator indicator;
    Recorder clicks{clock, indicator};
    BeatEngine engine{state, {*ritmus, *swingDelay, *swingTimer}, clicks, indicator};

    explicit Metronome(int beatsPerBar = 3, unsigned interval = 500) {
        state.BeatsPerBar = beatsPerBar;
        state.NoteValue = 4;
        if (beatsPerBar >= 1)
            indicator.range.setMaximum(static_cast<int>(IndicatorMaximumFor(beatsPerBar)));
        ritmus->setInterval(interval);
        ritmus->setOnTimer([this](std::int64_t dueNs) { engine.RitmusTimer(dueNs); });
        swingDelay->setOnTimer([this] { engine.SwingDelayTimer(); });
        swingTimer->setOnTimer([this](std::int64_t dueNs) { engine.SwingTimerTimer(dueNs); });
    }
    // As the window's handlers do: a change, then the forecast brought up to date.
    void start() {
        change([this] { ritmus->setEnabled(true); });
    }
    template <typename F> void change(F f) {
        f();
        engine.updateForecast();
    }
};

std::vector<Millis> Every(Millis first, Millis step, int count) {
    std::vector<Millis> t;
    for (int i = 0; i < count; ++i)
        t.push_back(first + i * step);
    return t;
}

// Runs a script of space-separated steps on the metronome, each change made as
// the window's handlers make it: "s" start, "w"/"W" swing on/off, "p" pause,
// "r" resume, "t<ms>" new beat interval, "v" volume change, "c" bar counter
// to 0, "b<n>" beats per bar, "@<ms>" run to that time.
void Run(Metronome& m, const QByteArray& script) {
    for (const QByteArray& step : script.split(' ')) {
        const int n = step.mid(1).toInt();
        switch (step.at(0)) {
        case '@':
            m.clock.advanceTo(n);
            break;
        case 's':
            m.start();
            break;
        case 'w':
            m.engine.SwingCheckClick(true);
            break;
        case 'W':
            m.engine.SwingCheckClick(false);
            break;
        case 'p':
            m.engine.PauseBeat();
            break;
        case 'r':
            m.engine.ResumeBeat();
            break;
        case 'v':
            m.engine.TempoOrVolumeChanged();
            break;
        case 't':
            m.change([&] {
                m.engine.TempoOrVolumeChanged();
                m.ritmus->setInterval(static_cast<unsigned>(n));
            });
            break;
        case 'c':
            m.change([&] { m.state.BeatCounter = 0; });
            break;
        case 'b':
            m.change([&] { m.state.BeatsPerBar = n; });
            break;
        default:
            QFAIL(("unknown step " + step).constData());
        }
    }
}

} // namespace

class BeatEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsAccentTheirFirstBeat_data() {
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<std::vector<Click>>("kinds");
        QTest::addColumn<std::vector<int>>("indicator");
        using enum Click;
        QTest::newRow("3/4") << 3
                             << std::vector{Accent, Normal, Normal, Accent, Normal, Normal, Accent}
                             << std::vector{0, 1, 2, 0, 1, 2, 0};
        QTest::newRow("4/4") << 4
                             << std::vector{Accent, Normal, Normal, Normal, Accent, Normal, Normal}
                             << std::vector{0, 1, 2, 3, 0, 1, 2};
        QTest::newRow("2/4") << 2
                             << std::vector{Accent, Normal, Accent, Normal, Accent, Normal, Accent}
                             << std::vector{0, 1, 0, 1, 0, 1, 0};
        QTest::newRow("1/4: no accent")
            << 1 << std::vector{Normal, Normal, Normal, Normal, Normal, Normal, Normal}
            << std::vector{0, 1, 0, 1, 0, 1, 0};
        QTest::newRow("7/8") << 7
                             << std::vector{Accent, Normal, Normal, Normal, Normal, Normal, Normal}
                             << std::vector{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("2147483647 beats")
            << 2147483647 << std::vector{Accent, Normal, Normal, Normal, Normal, Normal, Normal}
            << std::vector{0, 1, 2, 3, 4, 5, 6};
    }
    void barsAccentTheirFirstBeat() {
        QFETCH(int, beatsPerBar);
        QFETCH(std::vector<Click>, kinds);
        QFETCH(std::vector<int>, indicator);
        Metronome m(beatsPerBar);
        m.start();
        m.clock.advance(3500);
        QCOMPARE(m.clicks.beatTimes(), Every(500, 500, 7));
        std::vector<Click> heardKinds;
        for (const auto& h : m.clicks.heard)
            heardKinds.push_back(h.kind);
        QCOMPARE(heardKinds, kinds);
        QCOMPARE(m.indicator.history, indicator);
    }

    void theClickGoesOutBeforeTheIndicatorMoves() {
        Metronome m(3);
        m.start();
        m.clock.advance(1500);
        // Before the first beat the indicator stood at 0; each click sees the previous beat's
        // place.
        QCOMPARE(m.clicks.heard[1].indicatorAtClick, 0);
        QCOMPARE(m.clicks.heard[2].indicatorAtClick, 1);
    }

    void aBarWithNoBeatsIsSilentAndStill_data() {
        QTest::addColumn<int>("beatsPerBar");
        QTest::newRow("0") << 0;
        QTest::newRow("-3") << -3;
        QTest::newRow("lowest") << -2147483647 - 1;
    }
    void aBarWithNoBeatsIsSilentAndStill() {
        QFETCH(int, beatsPerBar);
        Metronome m(beatsPerBar);
        m.indicator.range.setMaximum(3);
        m.indicator.range.setPosition(2);
        m.state.BeatCounter = 1;
        m.start();
        m.clock.advance(2000);
        QVERIFY(m.clicks.heard.empty());
        QCOMPARE(m.indicator.position(), 2);
        QCOMPARE(m.state.BeatCounter, 1);

        // The beat still arms the swing, so off-beats sound in a silent bar.
        m.engine.SwingCheckClick(true);
        m.clock.advance(1000);
        QCOMPARE(m.clicks.times(Click::OffBeat), (std::vector<Millis>{2832}));
        QVERIFY(m.clicks.beatTimes().empty());
    }

    void aCounterPastTheBarStartsANewBar() {
        Metronome m(3);
        m.state.BeatCounter = 9;
        m.start();
        m.clock.advance(500);
        QCOMPARE(m.clicks.heard.front().kind, Click::Accent);
        QCOMPARE(m.state.BeatCounter, 1);
    }

    void swingSwitchedOnSoundsTwoThirdsIntoEachBeat() {
        Metronome m(3);
        m.start();
        m.clock.advance(200);
        m.engine.SwingCheckClick(true);
        QCOMPARE(m.state.SwingPhase, int{SwingArmed});
        m.clock.advance(2300);
        // The beat at 500 places the off-beat: 331 ms, then the shortest timer delay (1 ms).
        QCOMPARE(m.clicks.times(Click::OffBeat), Every(832, 500, 4));
        QCOMPARE(m.state.SwingPhase, int{SwingRunning});
        QCOMPARE(m.clicks.beatTimes(), Every(500, 500, 5));
    }

    void swingDelayFollowsTheTempo_data() {
        QTest::addColumn<int>("tempo");
        QTest::addColumn<unsigned>("interval");
        QTest::addColumn<unsigned>("delay");
        QTest::newRow("20") << 20 << 3000u << 1999u;
        QTest::newRow("60") << 60 << 1000u << 665u;
        QTest::newRow("90") << 90 << 666u << 443u;
        QTest::newRow("120") << 120 << 500u << 331u;
        QTest::newRow("300") << 300 << 200u << 131u;
    }
    void swingDelayFollowsTheTempo() {
        QFETCH(int, tempo);
        QFETCH(unsigned, interval);
        QFETCH(unsigned, delay);
        QCOMPARE(60000u / static_cast<unsigned>(tempo), interval);
        QCOMPARE(SwingDelayFor(interval), delay);
        Metronome m(4, interval);
        m.engine.SwingCheckClick(true);
        m.start();
        m.clock.advance(4 * Millis{interval});
        const Millis firstOffBeat = interval + delay + 1;
        QCOMPARE(m.clicks.times(Click::OffBeat), Every(firstOffBeat, interval, 3));
    }

    void aVolumeChangeWhileSwingRunsDropsTheDueOffBeatAndPlacesItAfresh() {
        Metronome m(3);
        m.engine.SwingCheckClick(true);
        m.start();
        m.clock.advanceTo(1100); // off-beats at 832; beats at 500, 1000; next off-beat due at 1332
        m.engine.TempoOrVolumeChanged();
        QCOMPARE(m.state.SwingPhase, int{SwingArmed});
        QVERIFY(!m.swingTimer->enabled());
        m.clock.advanceTo(2000);
        // 1332 is dropped; the beat at 1500 arms again, giving 1500 + 331 + 1.
        QCOMPARE(m.clicks.times(Click::OffBeat), (std::vector<Millis>{832, 1832}));
        QCOMPARE(m.clicks.beatTimes(), Every(500, 500, 4));
    }

    void aTempoChangeWhileSwingIsArmedOrOffChangesNothingForSwing() {
        Metronome m(3);
        m.engine.TempoOrVolumeChanged();
        QCOMPARE(m.state.SwingPhase, int{SwingOff});
        m.engine.SwingCheckClick(true);
        m.engine.TempoOrVolumeChanged();
        QCOMPARE(m.state.SwingPhase, int{SwingArmed});
    }

    void swingSwitchedOffStopsBothSwingTimers() {
        Metronome m(3);
        m.engine.SwingCheckClick(true);
        m.start();
        m.clock.advanceTo(600); // armed at 500, delay counting
        m.engine.SwingCheckClick(false);
        QCOMPARE(m.state.SwingPhase, int{SwingOff});
        QVERIFY(!m.swingDelay->enabled());
        QVERIFY(!m.swingTimer->enabled());
        m.clock.advanceTo(3000);
        QVERIFY(m.clicks.times(Click::OffBeat).empty());
    }

    void pauseWhileTheSwingDelayCountsDown() {
        Metronome m(3);
        m.engine.SwingCheckClick(true);
        m.start();
        m.clock.advanceTo(600); // the beat at 500 armed the delay, due at 831
        m.engine.PauseBeat();
        QVERIFY(!m.ritmus->enabled());
        QVERIFY(m.swingDelay->enabled());
        m.clock.advanceTo(2000);
        // The delay fires during the pause; off-beats go on every 500 ms with no beat.
        QCOMPARE(m.state.SwingPhase, int{SwingRunning});
        QCOMPARE(m.clicks.times(Click::OffBeat), (std::vector<Millis>{832, 1332, 1832}));
        QCOMPARE(m.clicks.beatTimes(), (std::vector<Millis>{500}));

        m.engine.ResumeBeat();
        QCOMPARE(m.state.SwingPhase, int{SwingArmed});
        QVERIFY(m.swingTimer->enabled());
        m.clock.advanceTo(4000);
        // The beat one full interval after the resume re-arms the running off-beat
        // clock with interval 1: from then on each off-beat falls just after its beat.
        QCOMPARE(m.clicks.beatTimes(), (std::vector<Millis>{500, 2500, 3000, 3500, 4000}));
        QCOMPARE(m.clicks.times(Click::OffBeat),
                 (std::vector<Millis>{832, 1332, 1832, 2332, 2501, 3001, 3501}));
    }

    void pauseWhileSwingRunsSilencesBothClicks() {
        Metronome m(3);
        m.engine.SwingCheckClick(true);
        m.start();
        m.clock.advanceTo(1100); // running: off-beat at 832, next due 1332
        m.engine.PauseBeat();
        m.clock.advanceTo(3000);
        QCOMPARE(m.clicks.beatTimes(), (std::vector<Millis>{500, 1000}));
        QCOMPARE(m.clicks.times(Click::OffBeat), (std::vector<Millis>{832}));

        m.engine.ResumeBeat();
        QCOMPARE(m.state.SwingPhase, int{SwingArmed});
        m.clock.advanceTo(4000);
        // The next beat, one interval after the resume, places the off-beat afresh.
        QCOMPARE(m.clicks.beatTimes(), (std::vector<Millis>{500, 1000, 3500, 4000}));
        QCOMPARE(m.clicks.times(Click::OffBeat), (std::vector<Millis>{832, 3832}));
        // The bar went on where it was: 500 accent, 1000 normal, 3500 normal, 4000 accent.
        QCOMPARE(m.clicks.heard.back().kind, Click::Accent);
    }

    // Every click, beat or off-beat, was in the forecast made before it, with
    // its kind and its tick's time, whatever changed the grid on the way; and
    // goes out with the nominal time of its tick.
    void everyClickWasForecast_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("3/4") << QByteArray("s @3000");
        QTest::newRow("swing switched on") << QByteArray("s @200 w @4000");
        QTest::newRow("pause in the swing delay") << QByteArray("w s @600 p @2000 r @4000");
        QTest::newRow("pause while swing runs") << QByteArray("w s @1100 p @3000 r @4000");
        QTest::newRow("tempo changes") << QByteArray("w s @1100 t300 @2000 t1000 @5000");
        QTest::newRow("volume change while swing runs") << QByteArray("w s @1100 v @3000");
        QTest::newRow("time signature changes") << QByteArray("s @1200 c b4 @2600 b1 @4000");
        QTest::newRow("bar without beats, swing on") << QByteArray("b0 w s @3000");
        QTest::newRow("swing off in its delay") << QByteArray("w s @600 W @3000");
    }
    void everyClickWasForecast() {
        QFETCH(QByteArray, script);
        Metronome m(3);
        Run(m, script);
        QVERIFY(m.clicks.heard.size() >= 5);
        QCOMPARE(m.clicks.unforeseen, std::vector<Millis>{});
        QCOMPARE(m.clicks.offTheirTick, std::vector<Millis>{});
    }

    // The forecast holds each running click timer's ticks from its next one
    // through ForecastNs (1.5 s) after it, and follows each change at once.
    void theForecastFollowsEachChange() {
        using enum Click;
        using Coming = std::vector<ComingClick>;
        Metronome m(3);
        QCOMPARE(m.clicks.coming, Coming{}); // not started: nothing has told it yet
        Run(m, "s");
        QCOMPARE(m.clicks.coming, (Coming{{Accent, 500 * Ms},
                                          {Normal, 1000 * Ms},
                                          {Normal, 1500 * Ms},
                                          {Accent, 2000 * Ms}}));
        Run(m, "@600");
        QCOMPARE(m.clicks.coming, (Coming{{Normal, 1000 * Ms},
                                          {Normal, 1500 * Ms},
                                          {Accent, 2000 * Ms},
                                          {Normal, 2500 * Ms}}));
        Run(m, "c");
        QCOMPARE(m.clicks.coming, (Coming{{Accent, 1000 * Ms},
                                          {Normal, 1500 * Ms},
                                          {Normal, 2000 * Ms},
                                          {Accent, 2500 * Ms}}));
        Run(m, "p");
        QCOMPARE(m.clicks.coming, Coming{});
        Run(m, "r w @1100"); // the swing delay counts, and is not a click
        QCOMPARE(m.clicks.coming, (Coming{{Normal, 1600 * Ms},
                                          {Normal, 2100 * Ms},
                                          {Accent, 2600 * Ms},
                                          {Normal, 3100 * Ms}}));
        // The first off-beat (interval 1) restarts its timer when it runs: only
        // that one is known.
        Run(m, "@1431");
        QCOMPARE(m.clicks.coming, (Coming{{OffBeat, 1432 * Ms},
                                          {Normal, 1600 * Ms},
                                          {Normal, 2100 * Ms},
                                          {Accent, 2600 * Ms},
                                          {Normal, 3100 * Ms}}));
        Run(m, "@1432");
        QCOMPARE(m.clicks.coming, (Coming{{Normal, 1600 * Ms},
                                          {OffBeat, 1932 * Ms},
                                          {Normal, 2100 * Ms},
                                          {OffBeat, 2432 * Ms},
                                          {Accent, 2600 * Ms},
                                          {OffBeat, 2932 * Ms},
                                          {Normal, 3100 * Ms},
                                          {OffBeat, 3432 * Ms}}));
        Run(m, "t250"); // swing back to armed
        QCOMPARE(m.clicks.coming, (Coming{{Normal, 1682 * Ms},
                                          {Normal, 1932 * Ms},
                                          {Accent, 2182 * Ms},
                                          {Normal, 2432 * Ms},
                                          {Normal, 2682 * Ms},
                                          {Accent, 2932 * Ms},
                                          {Normal, 3182 * Ms}}));
        Run(m, "b0");
        QCOMPARE(m.clicks.coming, Coming{});
    }

    // While nothing changes, a forecast holds exactly the clicks sent over
    // its reach: their kinds (the bar's accents a bar ahead too) and times.
    void aForecastHoldsWhileNothingChanges_data() {
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<unsigned>("interval");
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("3/4, 120 BPM") << 3 << 500u << QByteArray("s @1700");
        QTest::newRow("2/4, 300 BPM, swing") << 2 << 200u << QByteArray("w s @1100");
        QTest::newRow("1 beat per bar, swing") << 1 << 400u << QByteArray("w s @2100");
        QTest::newRow("7/8, 100 BPM, swing") << 7 << 600u << QByteArray("w s @4000");
        QTest::newRow("counter beyond a shortened bar") << 4 << 300u << QByteArray("s @1000 b2");
        QTest::newRow("20 BPM") << 4 << 3000u << QByteArray("s @3500");
    }
    void aForecastHoldsWhileNothingChanges() {
        QFETCH(int, beatsPerBar);
        QFETCH(unsigned, interval);
        QFETCH(QByteArray, script);
        Metronome m(beatsPerBar, interval);
        Run(m, script);
        const std::vector<ComingClick> forecast = m.clicks.coming;
        QVERIFY(!forecast.empty());
        const std::size_t sentBefore = m.clicks.sent.size();
        m.clock.advanceTo(m.clock.now() + 2 * ForecastNs / Ms + 3000);
        std::vector<ComingClick> sent;
        for (std::size_t i = sentBefore; i < m.clicks.sent.size(); ++i) {
            if (m.clicks.sent[i].dueNs <= forecast.back().dueNs)
                sent.push_back(m.clicks.sent[i]);
        }
        QCOMPARE(forecast, sent);
        // Each timer's ticks reach as far as the forecast does.
        for (const bool offBeats : {false, true}) {
            std::vector<std::int64_t> dues;
            for (const ComingClick& c : forecast) {
                if ((c.kind == Click::OffBeat) == offBeats)
                    dues.push_back(c.dueNs);
            }
            if (dues.empty())
                continue;
            QVERIFY(dues.back() - dues.front() <= ForecastNs);
            QVERIFY(dues.back() - dues.front() + interval * Ms > ForecastNs);
        }
    }

    // At 300 BPM with swing both timers fill the forecast: eight ticks each,
    // through 1.5 s after each one's next, the bar's accents in place.
    void theForecastIsFullAt300Bpm() {
        using enum Click;
        Metronome m(4, 200);
        Run(m, "w s @1000");
        QCOMPARE(m.clicks.times(OffBeat), (std::vector<Millis>{332, 532, 732, 932}));
        QCOMPARE(m.clicks.coming.size(), MaxComingClicks);
        QCOMPARE(m.clicks.coming, (std::vector<ComingClick>{{OffBeat, 1132 * Ms},
                                                            {Normal, 1200 * Ms},
                                                            {OffBeat, 1332 * Ms},
                                                            {Normal, 1400 * Ms},
                                                            {OffBeat, 1532 * Ms},
                                                            {Normal, 1600 * Ms},
                                                            {OffBeat, 1732 * Ms},
                                                            {Accent, 1800 * Ms},
                                                            {OffBeat, 1932 * Ms},
                                                            {Normal, 2000 * Ms},
                                                            {OffBeat, 2132 * Ms},
                                                            {Normal, 2200 * Ms},
                                                            {OffBeat, 2332 * Ms},
                                                            {Normal, 2400 * Ms},
                                                            {OffBeat, 2532 * Ms},
                                                            {Accent, 2600 * Ms}}));
    }

    void beatPauseResumesOnEveryPath() {
        Metronome m(3);
        m.start();
        try {
            BeatPause pause(m.engine);
            QVERIFY(!m.ritmus->enabled());
            throw std::runtime_error("ended early");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(m.ritmus->enabled());
    }
};

QTEST_APPLESS_MAIN(BeatEngineTest)
#include "test_beat_engine.moc"
