// What the clicks sound like: the click messages played into the real
// software synthesizer and rendered offline (bit-identical run to run).

#include "audio/click_output.h"
#include "audio/click_renderer.h"
#include "audio/soundfont_synth.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <fluidsynth.h>
#include <vector>

using namespace orv;

namespace {

constexpr double SampleRate = 48000.0;
constexpr int FramesPerMs = 48;

// The synthesizer as a MIDI output, so that the click output drives it exactly
// as it drives the program's audio output.
class SynthMidiOutput final : public MidiOutput {
public:
    explicit SynthMidiOutput(SoundFontSynth& synth)
        : synth_(synth) {}
    MidiHandle open() override { return synth_.loaded() ? 1 : 0; }
    bool shortMsg(MidiHandle handle, std::uint32_t message) override {
        if (handle != 1)
            return false;
        synth_.play(message);
        return true;
    }
    void close(MidiHandle) override {}

private:
    SoundFontSynth& synth_;
};

using Samples = std::vector<float>;

// One synthesizer with the woodblock selected, rendering what the clicks play.
class LiveClicks {
public:
    LiveClicks()
        : synth_(SoundFontSynth::defaultSoundFonts(), SampleRate)
        , midi_(synth_)
        , clicks_(midi_, handle_, [this] { return volume; }) {
        clicks_.open();
    }

    bool loaded() const { return synth_.loaded(); }
    void click(Click kind) { clicks_.click(kind, 0); }

    // The next ms milliseconds of sound, left channel.
    Samples render(int ms) {
        Samples left(static_cast<std::size_t>(ms * FramesPerMs)), right(left.size());
        synth_.render(left.data(), right.data(), static_cast<int>(left.size()));
        return left;
    }

    // Cents by which each key raises the pitch of the woodblock's voice: the
    // SoundFont's scale tuning, 100 in most, 50 in TimGM6mb.
    double centsPerKey() {
        click(Click::Normal);
        fluid_voice_t* voices[4] = {};
        fluid_synth_get_voicelist(synth_.synth(), voices, 4, -1);
        return voices[0] ? fluid_voice_gen_get(voices[0], GEN_SCALETUNE) : 0.0;
    }

    int volume = 30;

private:
    SoundFontSynth synth_;
    SynthMidiOutput midi_;
    MidiHandle handle_ = 0;
    ClickOutput clicks_;
};

bool SoundFontInstalled() {
    return !ReadableFiles(SoundFontSynth::defaultSoundFonts()).empty();
}

// A missing SoundFont is a missing package (timgm6mb-soundfont): the test
// fails and names it.
#define FAIL_WITHOUT_SOUNDFONT()                                                                   \
    if (!SoundFontInstalled())                                                                     \
        QFAIL(                                                                                     \
            "No General MIDI SoundFont installed (looked for /usr/share/sounds/sf2/TimGM6mb.sf2, " \
            "default-GM.sf2, FluidR3_GM.sf2); install timgm6mb-soundfont.");

double Rms(const Samples& s) {
    double sum = 0;
    for (float x : s)
        sum += double{x} * x;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

double Peak(const Samples& s) {
    double peak = 0;
    for (float x : s)
        peak = std::max(peak, std::fabs(double{x}));
    return peak;
}

double Decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The fundamental frequency of a short tone, from the highest local maximum of
// its normalised autocorrelation between 80 Hz and 4 kHz, refined by a
// parabola through the neighbouring lags.
double Fundamental(const Samples& s) {
    const int minLag = static_cast<int>(SampleRate / 4000.0);
    const int maxLag = static_cast<int>(SampleRate / 80.0);
    std::vector<double> r(static_cast<std::size_t>(maxLag + 2), 0.0);
    const int n = static_cast<int>(s.size());
    for (int lag = minLag - 1; lag <= maxLag + 1 && lag < n; ++lag) {
        double sum = 0, e1 = 0, e2 = 0;
        for (int i = 0; i + lag < n; ++i) {
            const double a = s[static_cast<std::size_t>(i)],
                         b = s[static_cast<std::size_t>(i + lag)];
            sum += a * b;
            e1 += a * a;
            e2 += b * b;
        }
        r[static_cast<std::size_t>(lag)] = e1 > 0 && e2 > 0 ? sum / std::sqrt(e1 * e2) : 0.0;
    }
    int best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const auto i = static_cast<std::size_t>(lag);
        if (r[i] > r[i - 1] && r[i] >= r[i + 1] &&
            (best == 0 || r[i] > r[static_cast<std::size_t>(best)]))
            best = lag;
    }
    if (best == 0)
        return 0.0;
    const auto b = static_cast<std::size_t>(best);
    const double y0 = r[b - 1], y1 = r[b], y2 = r[b + 1];
    const double shift = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2);
    return SampleRate / (best + shift);
}

// One click rendered alone on a fresh synthesizer: its first 50 ms.
Samples RenderClick(Click kind, int volume) {
    LiveClicks renderer;
    renderer.volume = volume;
    renderer.click(kind);
    return renderer.render(50);
}

} // namespace

class TestSynthRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clicksAreShortAndAudible_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("volume");
        QTest::newRow("accent, volume 30") << int(Click::Accent) << 30;
        QTest::newRow("normal, volume 30") << int(Click::Normal) << 30;
        QTest::newRow("accent, volume 60") << int(Click::Accent) << 60;
        QTest::newRow("normal, volume 60") << int(Click::Normal) << 60;
        QTest::newRow("off-beat, volume 30") << int(Click::OffBeat) << 30;
    }

    void clicksAreShortAndAudible() {
        QFETCH(int, kind);
        QFETCH(int, volume);
        FAIL_WITHOUT_SOUNDFONT();

        const Samples sound = RenderClick(static_cast<Click>(kind), volume);

        // Silence renders as exact zeros; these clicks are within 60 dB of full scale.
        QVERIFY2(Peak(sound) > 1e-3, qPrintable(QString::number(Peak(sound))));
        QVERIFY2(Decibels(Rms(sound)) > -70.0, qPrintable(QString::number(Decibels(Rms(sound)))));
        // A click, not a sustained note: it has died away 150 ms later.
        LiveClicks renderer;
        renderer.volume = volume;
        renderer.click(static_cast<Click>(kind));
        renderer.render(150);
        QCOMPARE(Peak(renderer.render(50)), 0.0);
    }

    // Loud enough beside an instrument at the start volume, and never clipped.
    void clicksAreLoudWithoutClipping() {
        FAIL_WITHOUT_SOUNDFONT();
        QVERIFY2(Decibels(Peak(RenderClick(Click::Normal, 30))) > -26.0,
                 qPrintable(QString::number(Decibels(Peak(RenderClick(Click::Normal, 30))))));
        for (Click kind : {Click::Accent, Click::Normal}) {
            const double peak = Peak(RenderClick(kind, 60));
            QVERIFY2(peak < 0.5, qPrintable(QString::number(peak)));
        }
    }

    void accentSoundsLowerThanNormal() {
        FAIL_WITHOUT_SOUNDFONT();
        LiveClicks probe;
        QVERIFY(probe.loaded());
        const double cents = probe.centsPerKey();
        QVERIFY2(cents > 0, "the woodblock's pitch does not follow the key");

        const double accent = Fundamental(RenderClick(Click::Accent, 30));
        const double normal = Fundamental(RenderClick(Click::Normal, 30));

        // Note 70 is five keys above note 65: a perfect fourth (ratio 1.335) at
        // 100 cents per key; TimGM6mb's woodblock moves 50 cents per key (1.155).
        const double expected = std::pow(2.0, 5.0 * cents / 1200.0);
        const double ratio = normal / accent;
        QVERIFY2(std::fabs(ratio / expected - 1.0) < 0.02,
                 qPrintable(QStringLiteral("accent %1 Hz, normal %2 Hz, ratio %3, expected %4")
                                .arg(accent)
                                .arg(normal)
                                .arg(ratio)
                                .arg(expected)));
    }

    void offBeatIsQuieterThanNormalAtTheSameVolume() {
        FAIL_WITHOUT_SOUNDFONT();

        const Samples normal = RenderClick(Click::Normal, 30);
        const Samples offBeat = RenderClick(Click::OffBeat, 30);

        const double drop = Decibels(Rms(normal) / Rms(offBeat));
        QVERIFY2(drop > 6.0, qPrintable(QStringLiteral("off-beat only %1 dB quieter").arg(drop)));
        QVERIFY2(std::fabs(Fundamental(offBeat) / Fundamental(normal) - 1.0) < 0.01,
                 "the off-beat is not the normal note");
    }

    // The notes the program plays are rendered once, alone, and kept: each is
    // sample for sample what the synthesizer itself plays for that note, from
    // its note-on until its voices end, and it is a click of its own pitch.
    void renderedNotesAreTheSynthesizersOwnSound_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("velocity");
        QTest::newRow("accent") << int(Click::Accent) << 0x41 << 60;
        QTest::newRow("normal") << int(Click::Normal) << 0x46 << 60;
        QTest::newRow("off-beat") << int(Click::OffBeat) << 0x46 << 30;
    }
    void renderedNotesAreTheSynthesizersOwnSound() {
        QFETCH(int, kind);
        QFETCH(int, note);
        QFETCH(int, velocity);
        FAIL_WITHOUT_SOUNDFONT();
        orv::ClickRenderer renderer(SoundFontSynth::defaultSoundFonts());
        const auto sound = renderer.render({ClickOutput::WoodBlock, note, velocity});
        QVERIFY(sound);
        QCOMPARE(sound->channels, 1); // a centred woodblock: both sides equal

        // As the synthesizer plays the note every time after its very first note.
        LiveClicks live;
        live.click(static_cast<Click>(kind));
        live.render(300);
        live.click(static_cast<Click>(kind));
        const Samples played = live.render(static_cast<int>(sound->frames() / FramesPerMs) + 1);
        for (std::int64_t i = 0; i < sound->frames(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (sound->samples[at] != played[at])
                QFAIL(qPrintable(QStringLiteral("frame %1: %2, the synthesizer plays %3")
                                     .arg(i)
                                     .arg(sound->samples[at])
                                     .arg(played[at])));
        }
        // Nothing is cut off: the synthesizer plays silence after it.
        QCOMPARE(Peak(Samples(played.begin() + sound->frames(), played.end())), 0.0);
        QVERIFY(Peak(sound->samples) > 1e-3);
        QVERIFY2(sound->frames() < 48000 / 5, "a click lasts well under 200 ms");

        // Rendered again later, after other notes, it is the same.
        renderer.render({ClickOutput::WoodBlock, 0x41, 100});
        QVERIFY(renderer.render({ClickOutput::WoodBlock, note, velocity})->samples ==
                sound->samples);
    }

    void renderedAccentAndNormalDifferInPitch() {
        FAIL_WITHOUT_SOUNDFONT();
        orv::ClickRenderer renderer(SoundFontSynth::defaultSoundFonts());
        auto first50ms = [&](int note) {
            const auto sound = renderer.render({ClickOutput::WoodBlock, note, 60});
            return Samples(sound->samples.begin(), sound->samples.begin() + 50 * FramesPerMs);
        };
        const double ratio = Fundamental(first50ms(0x46)) / Fundamental(first50ms(0x41));
        QVERIFY2(ratio > 1.1 && ratio < 1.4, qPrintable(QString::number(ratio)));
    }

    void velocityZeroRendersNothing() {
        FAIL_WITHOUT_SOUNDFONT();
        orv::ClickRenderer renderer(SoundFontSynth::defaultSoundFonts());
        QVERIFY(!renderer.render({ClickOutput::WoodBlock, 0x46, 0}));
        QVERIFY(renderer.render({ClickOutput::WoodBlock, 0x46, 1}));
        orv::ClickRenderer none({"/nonexistent/none.sf2"});
        QVERIFY(!none.render({ClickOutput::WoodBlock, 0x46, 60}));
    }

    void volumeZeroOffBeatAddsNoSound() {
        FAIL_WITHOUT_SOUNDFONT();
        LiveClicks silent;
        silent.volume = 0;
        silent.click(Click::OffBeat);
        QCOMPARE(Peak(silent.render(200)), 0.0);

        // Over a sounding normal click it is that note's note-off: it may end
        // the click early but never makes it louder.
        LiveClicks plain, withOffBeat;
        plain.click(Click::Normal);
        withOffBeat.click(Click::Normal);
        QVERIFY(plain.render(20) == withOffBeat.render(20));
        withOffBeat.volume = 0;
        withOffBeat.click(Click::OffBeat);
        QVERIFY(Rms(withOffBeat.render(200)) <= Rms(plain.render(200)));
    }
};

QTEST_APPLESS_MAIN(TestSynthRender)
#include "test_synth_render.moc"
