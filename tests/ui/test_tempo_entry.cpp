// Tempo and time-signature entry through the real widgets: typed text and
// Enter, the tempo and volume sliders, the preset arrows and the panel click.

#include "helpers_form.h"
#include "ui/fonts.h"
#include "ui/indicator_bar.h"
#include "ui/reporting_slider.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

using namespace orv;
using namespace orv::test;

namespace {

QColor TextColour(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Text);
}

// Counts key events that reach a widget's parent, i.e. that the field did not consume.
class KeySpy final : public QObject {
public:
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress)
            ++keys;
        return false;
    }
};

} // namespace

class TempoEntryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;
    QLineEdit* TempoEdit = nullptr;
    QLineEdit* UtemEdit = nullptr;
    ReportingSlider* TempoBeall = nullptr;
    ReportingSlider* HangBeall = nullptr;
    IndicatorBar* UtemSav = nullptr;
    QWidget* UtemBeall = nullptr;

    void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void pressArrow(const char* which) {
        QTest::mouseClick(UtemBeall->findChild<QToolButton*>(QString::fromLatin1(which)),
                          Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() { LoadProgramFonts(); }

    void init() {
        f = std::make_unique<FormFixture>();
        f->show();
        TempoEdit = f->control<QLineEdit>("TempoEdit");
        UtemEdit = f->control<QLineEdit>("UtemEdit");
        TempoBeall = f->control<ReportingSlider>("TempoBeall");
        HangBeall = f->control<ReportingSlider>("HangBeall");
        UtemSav = f->control<IndicatorBar>("UtemSav");
        UtemBeall = f->control("UtemBeall");
    }
    void cleanup() { f.reset(); }

    void typedTempo_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("slider");
        QTest::addColumn<unsigned>("interval");
        QTest::newRow("90") << "90" << 90 << 666u;
        QTest::newRow("blank before 95") << " 95" << 95 << 631u;
        QTest::newRow("$C8") << "$C8" << 200 << 300u;
        QTest::newRow("500") << "500" << 300 << 200u;
        QTest::newRow("5") << "5" << 20 << 3000u;
        QTest::newRow("-7") << "-7" << 20 << 3000u;
        QTest::newRow("blank after 95") << "95 " << 120 << 500u;
        QTest::newRow("abc") << "abc" << 120 << 500u;
        QTest::newRow("nothing") << "" << 120 << 500u;
        QTest::newRow("120") << "120" << 120 << 500u;
    }
    void typedTempo() {
        QFETCH(QString, typed);
        QFETCH(int, slider);
        QFETCH(unsigned, interval);
        type(TempoEdit, typed);
        QCOMPARE(TempoBeall->position(), slider);
        QCOMPARE(f->form->Ritmus().interval(), interval);
        QCOMPARE(TempoEdit->text(), QString::number(slider));
        QCOMPARE(TextColour(TempoEdit), QColor(0x80, 0, 0));
    }

    void aTempoChangeRestartsTheBeatCountdown() {
        f->clock.advance(700); // beat at 500, next due at 1000
        type(TempoEdit, QStringLiteral("90"));
        f->clock.advance(1400);
        QCOMPARE(f->noteTimes(), (std::vector<std::int64_t>{500, 1366, 2032}));
    }

    void aReportWithoutAChangeDoesNotRestartTheCountdown() {
        TempoBeall->setPosition(300); // countdown restarts at 0 with 200 ms
        f->clock.advance(150);
        TempoBeall->setFocus();
        QTest::keyClick(TempoBeall, Qt::Key_Right); // at the end: reports, no change
        QTest::keyClick(TempoBeall, Qt::Key_End);
        QCOMPARE(TempoBeall->position(), 300);
        f->clock.advance(250);
        QCOMPARE(f->noteTimes(), (std::vector<std::int64_t>{200, 400}));
    }

    void aUserMoveReportsEvenWithoutAChange() {
        int reports = 0;
        connect(TempoBeall, &ReportingSlider::changeReported, this, [&] { ++reports; });
        TempoBeall->setFocus();
        QTest::keyClick(TempoBeall, Qt::Key_Right);
        QCOMPARE(TempoBeall->position(), 121);
        TempoBeall->setPosition(300);
        QTest::keyClick(TempoBeall, Qt::Key_Right);
        TempoBeall->setPosition(300); // code setting the same value: no report
        QCOMPARE(reports, 3);
        QCOMPARE(TempoEdit->text(), QStringLiteral("300"));
    }

    void theVolumeSliderTurnsARunningSwingBackToArmedAndRewritesTheTempoField() {
        f->control<QCheckBox>("SwingCheck")->setChecked(true);
        f->clock.advance(1100); // swing running, beats at 500 and 1000
        QCOMPARE(f->form->state().SwingPhase, int{SwingRunning});
        TempoEdit->setText(QStringLiteral("77")); // typed, never confirmed
        HangBeall->setFocus();
        QTest::keyClick(HangBeall, Qt::Key_Left);
        QCOMPARE(HangBeall->position(), 29);
        QCOMPARE(f->form->state().SwingPhase, int{SwingArmed});
        QCOMPARE(TempoEdit->text(), QStringLiteral("120"));
        QCOMPARE(f->form->Ritmus().interval(), 500u);
        f->clock.advanceTo(2000);
        // The beat goes on undisturbed; the off-beat due at 1332 is dropped and
        // placed afresh after the beat at 1500, at velocity 29.
        QCOMPARE(f->noteTimes(), (std::vector<std::int64_t>{500, 832, 1000, 1500, 1832, 2000}));
        QCOMPARE(f->midi.sent[5].message, std::uint32_t{0x1D4691});
    }

    void enterWithAnUnchangedTempoKeepsARunningSwingRunning() {
        f->control<QCheckBox>("SwingCheck")->setChecked(true);
        f->clock.advance(1100);
        type(TempoEdit, QStringLiteral("120"));
        QCOMPARE(f->form->state().SwingPhase, int{SwingRunning});
    }

    void thePanelClickShowsTheTempoInEffect() {
        TempoEdit->setText(QStringLiteral("66"));
        auto* Panel4 = f->control("Panel4");
        QTest::mouseClick(Panel4, Qt::LeftButton, {}, QPoint(100, 180));
        QCOMPARE(TempoEdit->text(), QStringLiteral("120"));
        TempoEdit->setText(QStringLiteral("66"));
        QTest::mouseClick(f->control("TempoLabel"), Qt::LeftButton); // a label's click is its own
        QCOMPARE(TempoEdit->text(), QStringLiteral("66"));
    }

    void typedTimeSignature_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("beatsPerBar");
        QTest::addColumn<int>("noteValue");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("maximum");
        QTest::newRow("7/8") << "7/8" << 7 << 8 << "7/8" << 6;
        QTest::newRow("blanks around 5/16") << " 5/16 " << 5 << 16 << "5/16" << 4;
        QTest::newRow("12/64") << "12/64" << 12 << 64 << "12/64" << 11;
        QTest::newRow("1/1") << "1/1" << 1 << 1 << "1/1" << 1;
        QTest::newRow("3/5") << "3/5" << 3 << 4 << "3/4" << 2;
        QTest::newRow("+3/5") << "+3/5" << 3 << 4 << "3/4" << 2;
        QTest::newRow("+3/08") << "+3/08" << 3 << 8 << "3/8" << 2;
        QTest::newRow("blank after slash") << "3/ 8" << 3 << 8 << "3/8" << 2;
        QTest::newRow("$A/4") << "$A/4" << 10 << 4 << "10/4" << 9;
        QTest::newRow("0/8") << "0/8" << 1 << 8 << "1/8" << 1;
        QTest::newRow("0/3") << "0/3" << 1 << 4 << "1/4" << 1;
        QTest::newRow("-2/4") << "-2/4" << 1 << 4 << "1/4" << 1;
        QTest::newRow("999/1") << "999/1" << 999 << 1 << "999/1" << 998;
        QTest::newRow("blank before slash") << "3 /8" << 1 << 4 << "1/4" << 1;
        QTest::newRow("no slash") << "3" << 1 << 4 << "1/4" << 1;
        QTest::newRow("/8") << "/8" << 1 << 4 << "1/4" << 1;
        QTest::newRow("nothing after slash") << "3/" << 1 << 4 << "1/4" << 1;
        QTest::newRow("2/4/8") << "2/4/8" << 1 << 4 << "1/4" << 1;
        QTest::newRow("a/b") << "a/b" << 1 << 4 << "1/4" << 1;
    }
    void typedTimeSignature() {
        QFETCH(QString, typed);
        QFETCH(int, beatsPerBar);
        QFETCH(int, noteValue);
        QFETCH(QString, field);
        QFETCH(int, maximum);
        // The field takes five typed characters; a longer entry is put there whole.
        if (typed.size() > 5) {
            UtemEdit->setText(typed);
            QTest::keyClick(UtemEdit, Qt::Key_Return);
        } else {
            type(UtemEdit, typed);
        }
        QCOMPARE(f->form->state().BeatsPerBar, beatsPerBar);
        QCOMPARE(f->form->state().NoteValue, noteValue);
        QCOMPARE(UtemEdit->text(), field);
        QCOMPARE(UtemSav->maximum(), maximum);
        QCOMPARE(f->form->state().BeatCounter, 0);
    }

    void theTimeSignatureFieldTakesFiveTypedCharacters() {
        UtemEdit->clear();
        QTest::keyClicks(UtemEdit, QStringLiteral("12/644"));
        QCOMPARE(UtemEdit->text(), QStringLiteral("12/64"));
        QTest::keyClicks(TempoEdit, QStringLiteral("9"));
        QCOMPARE(TempoEdit->text(), QStringLiteral("120"));
    }

    void confirmingTheTimeSignatureInEffectStartsANewBar() {
        f->clock.advance(1000); // accent, normal
        type(UtemEdit, QStringLiteral("3/4"));
        f->clock.advance(500);
        QCOMPARE(f->midi.sent.back().message, std::uint32_t{0x3C4191});
    }

    void thePresetEmptiesTheIndicatorAtOnceATypedSignatureLeavesIt() {
        f->clock.advance(1000);
        QCOMPARE(UtemSav->position(), 1);
        type(UtemEdit, QStringLiteral("7/8"));
        QCOMPARE(UtemSav->position(), 1);
        pressArrow("Down");
        QCOMPARE(UtemSav->position(), 0);
        QCOMPARE(UtemEdit->text(), QStringLiteral("2/4"));
        QCOMPARE(UtemSav->maximum(), 1);
    }

    void presetArrows() {
        // With the arrows at 3 and 7/8 typed, the up arrow gives 4/4.
        type(UtemEdit, QStringLiteral("7/8"));
        pressArrow("Up");
        QCOMPARE(UtemEdit->text(), QStringLiteral("4/4"));
        QCOMPARE(f->form->state().BeatsPerBar, 4);
        QCOMPARE(f->form->state().NoteValue, 4);
        QCOMPARE(UtemSav->maximum(), 3);
        // At the top the up arrow does nothing, not even the preset.
        type(UtemEdit, QStringLiteral("5/8"));
        pressArrow("Up");
        QCOMPARE(UtemEdit->text(), QStringLiteral("5/8"));
        const std::pair<const char*, QString> steps[] = {{"Down", QStringLiteral("3/4")},
                                                         {"Down", QStringLiteral("2/4")},
                                                         {"Down", QStringLiteral("1/4")}};
        for (const auto& [arrow, text] : steps) {
            pressArrow(arrow);
            QCOMPARE(UtemEdit->text(), text);
        }
        QCOMPARE(UtemSav->maximum(), 1);
        f->form->state().BeatCounter = 1;
        pressArrow("Down");
        QCOMPARE(f->form->state().BeatCounter, 1);
    }

    void enterIsConsumedByBothFields() {
        KeySpy spy;
        f->control("Panel4")->installEventFilter(&spy);
        f->form->installEventFilter(&spy);
        QTest::keyClick(TempoEdit, Qt::Key_Return);
        QTest::keyClick(UtemEdit, Qt::Key_Enter);
        QCOMPARE(spy.keys, 0);
        QTest::keyClick(TempoEdit, Qt::Key_Escape);
        QVERIFY(spy.keys > 0);
    }
};

QTEST_MAIN(TempoEntryTest)
#include "test_tempo_entry.moc"
