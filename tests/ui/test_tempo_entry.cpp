// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Tempo and time-signature entry through the real widgets: typed text and
// Enter, the tempo and volume sliders, the preset arrows and the panel click.

#include "support/form_fixture.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/reporting_slider.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

using namespace orv;
using namespace orv::test;

namespace {

// Runs the window's tempo, volume and time-signature controls against a fixture whose clock moves
// only when a test advances it. Each test, and each data row, gets a fresh form from init(), acts
// on it through key and mouse events or the form's own methods, and then compares several views of
// the result: widget text and position, the form's state, the beat interval and the notes recorded
// with their times. The expected times follow from the starting state, 120 BPM (500 ms) in 3/4
// with the first beat at 500 ms.
QColor TextColor(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Text);
}

// Counts key events that reach a widget's parent, i.e. that the field did not consume.
class KeySpy final : public QObject {
public:
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // Auto-repeated presses count too, releases do not.
        if (e->type() == QEvent::KeyPress)
            ++keys;
        // False lets the event travel on, so watching changes nothing about who handles it.
        return false;
    }
};

// A point in the slider's channel near its right end, right of the handle.
QPoint ChannelNearTheEnd(const QSlider* slider) {
    // QSlider::initStyleOption() is protected, so the option is filled by hand. initFrom() covers
    // only what all widgets share, such as rectangle, state and palette; range, position and ticks
    // must be copied or the style would lay out a different slider.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_All;
    const QRect groove =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    // Four pixels inside the right end keeps the point on the groove. This suits a horizontal
    // slider whose handle stands well away from that end, as at 120 in a range up to 300.
    return {groove.right() - 4, groove.center().y()};
}

} // namespace

class TempoEntryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;
    // These pointers belong to the form inside f and are valid only between init() and cleanup().
    // A test that replaces f must look them up again.
    QLineEdit* TempoEdit = nullptr;
    QLineEdit* UtemEdit = nullptr;
    ReportingSlider* TempoBeall = nullptr;
    ReportingSlider* HangBeall = nullptr;
    IndicatorBar* UtemSav = nullptr;
    QWidget* UtemBeall = nullptr;

    // Replaces the content and confirms it with Enter. Clearing comes first because typed keys add
    // to the text already there; with empty text, Enter meets an empty field.
    void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void tickSwing() { QTest::mouseClick(f->control<QCheckBox>("SwingCheck"), Qt::LeftButton); }
    // Takes the object name of the arrow's tool button, "Up" or "Down", and clicks the real button
    // instead of calling the form's handler.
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
        // The interval is 60000 / BPM with the fraction cut off: 60000 / 90 = 666.67 gives 666,
        // and 60000 / 95 = 631.58 gives 631.
        QTest::newRow("90") << "90" << 90 << 666u;
        QTest::newRow("blank before 95") << " 95" << 95 << 631u;
        // A leading $ marks hexadecimal: C8 is 12 * 16 + 8 = 200.
        QTest::newRow("$C8") << "$C8" << 200 << 300u;
        // Numbers outside 20 to 300 are moved to the nearer end: 500 becomes 300 (200 ms), while 5
        // and -7 become 20 (3000 ms).
        QTest::newRow("500") << "500" << 300 << 200u;
        QTest::newRow("5") << "5" << 20 << 3000u;
        QTest::newRow("-7") << "-7" << 20 << 3000u;
        // A blank after the number makes the entry unreadable, though one before it is accepted.
        // Unreadable entries keep the tempo in effect, 120.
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
        // The field is rewritten from the slider, so "$C8" ends as 200, "500" as 300 and "abc" as
        // 120.
        QCOMPARE(TempoEdit->text(), QString::number(slider));
        QCOMPARE(TextColor(TempoEdit), QColor(0x80, 0, 0));
    }

    // The new interval counts from the moment of entry: 700 + 666 = 1366, then 2032. A countdown
    // left alone would have sounded at 1000.
    void aTempoChangeRestartsTheBeatCountdown() {
        f->clock.advance(700); // beat at 500, next due at 1000
        type(TempoEdit, QStringLiteral("90"));
        f->clock.advance(1400);
        QCOMPARE(f->noteTimes(), (std::vector<std::int64_t>{500, 1366, 2032}));
    }

    // Both keys make the slider report while it stays at 300. A restart at 150 ms would move the
    // next beat to 350; the beats at 200 and 400 show that none happened.
    void aReportWithoutAChangeDoesNotRestartTheCountdown() {
        f->form->SetTempoPosition(300); // countdown restarts at 0 with 200 ms
        f->clock.advance(150);
        TempoBeall->setFocus();
        QTest::keyClick(TempoBeall, Qt::Key_Right); // at the end: reports, no change
        QTest::keyClick(TempoBeall, Qt::Key_End);
        QCOMPARE(TempoBeall->position(), 300);
        f->clock.advance(250);
        QCOMPARE(f->noteTimes(), (std::vector<std::int64_t>{200, 400}));
    }

    // A user's movement reports after each step and once more when it ends,
    // also when the position stays; code that sets the position never reports.
    void aUserMoveReportsEachStepAndItsEnd_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("reports");
        QTest::newRow("arrow key") << 120 << "Right" << 121 << 2;
        QTest::newRow("page key") << 120 << "PageUp" << 125 << 2;
        QTest::newRow("arrow key at the end") << 300 << "Right" << 300 << 2;
        // One press and two repeats make three steps, 120 to 123, and the release adds the closing
        // report: 3 + 1 = 4.
        QTest::newRow("held arrow key, 3 repeats") << 120 << "held Right" << 123 << 4;
        // How far a channel click moves the handle is not fixed here; -1 tells the test to require
        // only a position above the start.
        QTest::newRow("click in the channel") << 120 << "click channel" << -1 << 2;
        QTest::newRow("code, other value") << 120 << "code 200" << 200 << 0;
        QTest::newRow("code, same value") << 120 << "code 120" << 120 << 0;
    }
    void aUserMoveReportsEachStepAndItsEnd() {
        QFETCH(int, start);
        QFETCH(QString, move);
        QFETCH(int, position);
        QFETCH(int, reports);
        f->form->SetTempoPosition(start);
        int reported = 0;
        // The lambda refers to a local variable, so the slider must not report after this function
        // returns. cleanup() drops the fixture before the next row.
        connect(TempoBeall, &ReportingSlider::changeReported, this, [&] { ++reported; });
        TempoBeall->setFocus();
        if (move == QStringLiteral("Right")) {
            QTest::keyClick(TempoBeall, Qt::Key_Right);
        } else if (move == QStringLiteral("PageUp")) {
            QTest::keyClick(TempoBeall, Qt::Key_PageUp);
        } else if (move == QStringLiteral("held Right")) {
            QTest::keyPress(TempoBeall, Qt::Key_Right);
            for (int i = 0; i < 2; ++i) {
                // The last argument marks the event as an auto-repeat. Using keyClick() here would
                // add a release after each press and so end the movement each time.
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(TempoBeall, &repeat);
            }
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(TempoBeall, &release);
        } else if (move == QStringLiteral("click channel")) {
            QTest::mouseClick(TempoBeall, Qt::LeftButton, {}, ChannelNearTheEnd(TempoBeall));
        } else {
            // mid(5) cuts off "code " and leaves the number, so "code 200" sets 200.
            f->form->SetTempoPosition(move.mid(5).toInt());
        }
        QCOMPARE(reported, reports);
        if (position >= 0)
            QCOMPARE(TempoBeall->position(), position);
        else
            QVERIFY(TempoBeall->position() > start);
        // Holds for the code rows too: the field follows the position even when the slider reports
        // nothing.
        QCOMPARE(TempoEdit->text(), QString::number(TempoBeall->position()));
    }

    // Starting from volume 30, one step left gives 29. The swing's off-beats come 332 ms after a
    // beat, at 832 and, while still pending, at 1332.
    void theVolumeSliderTurnsARunningSwingBackToArmedAndRewritesTheTempoField() {
        tickSwing();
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
        // The message holds, from the low byte up, status 0x91, note 0x46 and velocity 0x1D, which
        // is 29. The note 0x46 is the off-beat's; an accented beat has 0x41.
        QCOMPARE(f->midi.sent[5].message, std::uint32_t{0x1D4691});
    }

    // Confirming 120 over 120 is no change of tempo, so unlike a move of the volume slider it
    // leaves the swing phase alone.
    void enterWithAnUnchangedTempoKeepsARunningSwingRunning() {
        tickSwing();
        f->clock.advance(1100);
        type(TempoEdit, QStringLiteral("120"));
        QCOMPARE(f->form->state().SwingPhase, int{SwingRunning});
    }

    // A failure while the typed tempo is applied is ignored; the same failure
    // from the slider itself is reported.
    void aTimerRefusedForATypedTempoIsIgnored() {
        // From here on the clock grants no timer, so applying a new interval fails. The slider and
        // the field still show 90 afterwards.
        f->clock.refuseTimers = true;
        type(TempoEdit, QStringLiteral("90"));
        QVERIFY(f->errors.reports.empty());
        QCOMPARE(TempoBeall->position(), 90);
        QCOMPARE(TempoEdit->text(), QStringLiteral("90"));
        TempoBeall->setFocus();
        QTest::keyClick(TempoBeall, Qt::Key_Right);
        // Only the first report is compared, because a key click makes the slider report twice,
        // for the step and for its end.
        QCOMPARE(f->errors.reports.front(), std::string("Not enough timers available."));
    }

    // The check box answers a click anywhere in its 17 x 17 square, also
    // beside the smaller box the style draws.
    void theSwingSquareAnswersClicksEverywhere_data() {
        QTest::addColumn<QPoint>("at");
        // In a 17 x 17 square the pixels run from 0 to 16, so these points are the outermost ones
        // that still belong to the box.
        QTest::newRow("top left") << QPoint(0, 0);
        QTest::newRow("bottom right") << QPoint(16, 16);
        QTest::newRow("right edge, middle") << QPoint(16, 8);
    }
    void theSwingSquareAnswersClicksEverywhere() {
        QFETCH(QPoint, at);
        auto* SwingCheck = f->control<QCheckBox>("SwingCheck");
        // The rows' points mean corners and edges only at this size, so the geometry is checked
        // before the click.
        QCOMPARE(SwingCheck->geometry(), QRect(224, 236, 17, 17));
        QTest::mouseClick(SwingCheck, Qt::LeftButton, {}, at);
        QVERIFY(SwingCheck->isChecked());
        QCOMPARE(f->form->state().SwingPhase, int{SwingArmed});
    }

    void thePanelClickShowsTheTempoInEffect() {
        TempoEdit->setText(QStringLiteral("66"));
        auto* Panel4 = f->control("Panel4");
        QTest::mouseClick(Panel4, Qt::LeftButton, {}, QPoint(100, 180));
        // The unconfirmed 66 gives way to the tempo in effect and is not applied.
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
        // The indicator's maximum is one less than the beats in a bar, 7 - 1 = 6, but at least 1,
        // as the 1/1 row shows.
        QTest::newRow("7/8") << "7/8" << 7 << 8 << "7/8" << 6;
        QTest::newRow("blanks around 5/16") << " 5/16 " << 5 << 16 << "5/16" << 4;
        QTest::newRow("12/64") << "12/64" << 12 << 64 << "12/64" << 11;
        QTest::newRow("1/1") << "1/1" << 1 << 1 << "1/1" << 1;
        // A note value of 5 or 3 is replaced by 4 while the beat count is kept, so 3/5 becomes
        // 3/4.
        QTest::newRow("3/5") << "3/5" << 3 << 4 << "3/4" << 2;
        QTest::newRow("+3/5") << "+3/5" << 3 << 4 << "3/4" << 2;
        QTest::newRow("+3/08") << "+3/08" << 3 << 8 << "3/8" << 2;
        QTest::newRow("blank after slash") << "3/ 8" << 3 << 8 << "3/8" << 2;
        QTest::newRow("$A/4") << "$A/4" << 10 << 4 << "10/4" << 9;
        // A readable count below 1 is raised to 1 and the note value stays: 0/8 becomes 1/8, and
        // -2/4 becomes 1/4.
        QTest::newRow("0/8") << "0/8" << 1 << 8 << "1/8" << 1;
        QTest::newRow("0/3") << "0/3" << 1 << 4 << "1/4" << 1;
        QTest::newRow("-2/4") << "-2/4" << 1 << 4 << "1/4" << 1;
        QTest::newRow("999/1") << "999/1" << 999 << 1 << "999/1" << 998;
        // If either part cannot be read, neither is used and the result is 1/4: "3 /8" gives 1/4,
        // not 3/8. A blank is accepted after the slash but not before it.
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
            // Only " 5/16 " is this long, with six characters. Typed key by key it would lose its
            // last blank, and the row would no longer cover a blank at the end.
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
        // The tempo field already holds three characters, "120", and takes no fourth. The entries
        // in typedTempo() all fit within three.
        QTest::keyClicks(TempoEdit, QStringLiteral("9"));
        QCOMPARE(TempoEdit->text(), QStringLiteral("120"));
    }

    // Beats sound at 500 and 1000, so the one at 1500 would be the third of its bar. Entering 3/4
    // again makes it the first: 0x3C4191 carries the accent's note, 0x41.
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
        // Entering 7/8 widens the indicator's range but leaves its position at 1 until something
        // else sets it.
        QCOMPARE(UtemSav->position(), 1);
        pressArrow("Down");
        QCOMPARE(UtemSav->position(), 0);
        // The arrows keep a position of their own, 3 at the start, which a typed signature does
        // not move. Down therefore goes from 3 to 2, whatever the 7/8 in the field.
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
        // The arrows still stand at 4, so the first step down gives 3/4 although the field shows
        // 5/8.
        const std::pair<const char*, QString> steps[] = {{"Down", QStringLiteral("3/4")},
                                                         {"Down", QStringLiteral("2/4")},
                                                         {"Down", QStringLiteral("1/4")}};
        for (const auto& [arrow, text] : steps) {
            pressArrow(arrow);
            QCOMPARE(UtemEdit->text(), text);
        }
        QCOMPARE(UtemSav->maximum(), 1);
        // At the bottom, applying 1/4 again would leave the same text, so the field cannot show
        // whether Down did anything. The counter is set to 1 by hand as a mark that must survive
        // the click.
        f->form->state().BeatCounter = 1;
        pressArrow("Down");
        QCOMPARE(f->form->state().BeatCounter, 1);
    }

    void enterIsConsumedByBothFields() {
        KeySpy spy;
        // The filters sit on both the panel and the form, so a key the field lets through is seen
        // on its way up. Destroying the spy removes them.
        f->control("Panel4")->installEventFilter(&spy);
        f->form->installEventFilter(&spy);
        QTest::keyClick(TempoEdit, Qt::Key_Return);
        QTest::keyClick(UtemEdit, Qt::Key_Enter);
        QCOMPARE(spy.keys, 0);
        // The counter-check: Escape is not consumed by the field, which proves that the zero above
        // is not just a deaf spy. One key may pass both filters, hence "more than 0" and no exact
        // count.
        QTest::keyClick(TempoEdit, Qt::Key_Escape);
        QVERIFY(spy.keys > 0);
    }
};

QTEST_MAIN(TempoEntryTest)
#include "test_tempo_entry.moc"
