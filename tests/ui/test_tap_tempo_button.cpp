// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Tap tempo on the real window in virtual time: presses of any mouse button
// on the measuring button, its caption, and the tempo the fourth press sets
// through the tempo slider while the beat runs on.

#include "core/tap_tempo.h"
#include "support/form_fixture.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/reporting_slider.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

using namespace orv;
using namespace orv::test;

namespace {

struct Beat {
    std::int64_t time;
    bool accent;
    bool operator==(const Beat&) const = default;
};

std::vector<Beat> Beats(const FormFixture& f) {
    std::vector<Beat> beats;
    for (const auto& s : f.midi.sent)
        if ((s.message & 0xFF) == 0x91)
            beats.push_back({s.time, ((s.message >> 8) & 0xFF) == 0x41});
    return beats;
}

} // namespace

class TapTempoButtonTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;
    QPushButton* button = nullptr;

    void press(Qt::MouseButton which = Qt::LeftButton) {
        QTest::mousePress(button, which);
        QTest::mouseRelease(button, which);
    }
    // Four presses: now and after each interval.
    void measure(std::initializer_list<int> intervals) {
        press();
        for (const int ms : intervals) {
            f->clock.advance(ms);
            press();
        }
    }
    int tempo() const { return f->control<ReportingSlider>("TempoBeall")->position(); }
    QString caption() const { return button->text(); }

private Q_SLOTS:
    void initTestCase() { LoadProgramFonts(); }
    void init() {
        f = std::make_unique<FormFixture>();
        f->show();
        button = f->control<QPushButton>("MessungsButton");
    }
    void cleanup() { f.reset(); }

    void theCaptionCountsThePresses() {
        const QString text = QString::fromUtf8("Tempómérés"); // UI text 48
        QCOMPARE(caption(), text);
        QStringList captions;
        for (int i = 0; i < 5; ++i) {
            press();
            captions << caption();
            f->clock.advance(500);
        }
        QCOMPARE(captions,
                 (QStringList{text + QStringLiteral(" (1)"), text + QStringLiteral(" (2)"),
                              text + QStringLiteral(" (3)"), text, text + QStringLiteral(" (1)")}));
    }

    void fourPressesSetTheTempo_data() {
        QTest::addColumn<std::vector<int>>("intervals");
        QTest::addColumn<int>("tempo");
        QTest::newRow("320 ms") << std::vector<int>{320, 320, 320} << 188;
        QTest::newRow("960 ms") << std::vector<int>{960, 960, 960} << 62;
        QTest::newRow("100 ms, clamped") << std::vector<int>{100, 100, 100} << 300;
        QTest::newRow("4 s, clamped") << std::vector<int>{4000, 4000, 4000} << 20;
        QTest::newRow("480, 510, 495") << std::vector<int>{480, 510, 495} << 121;
        // No time-out: the long gap enters the average (3, clamped).
        QTest::newRow("a minute before the fourth") << std::vector<int>{500, 500, 60'000} << 20;
    }
    void fourPressesSetTheTempo() {
        QFETCH(std::vector<int>, intervals);
        QFETCH(int, tempo);
        press();
        for (const int ms : intervals) {
            QCOMPARE(this->tempo(), 120);
            f->clock.advance(ms);
            press();
        }
        QCOMPARE(this->tempo(), tempo);
        QCOMPARE(f->control<QLineEdit>("TempoEdit")->text(), QString::number(tempo));
        QCOMPARE(f->form->Ritmus().interval(), 60000u / static_cast<unsigned>(tempo));
        QCOMPARE(f->form->state().TapCount, 0.0);
        QVERIFY(f->errors.reports.empty());
    }

    // The beat keeps running; at the fourth press the countdown starts
    // afresh with the new interval and the next beat opens a bar.
    void aNewTempoRestartsTheBeatWithAnAccent() {
        f->clock.advance(100);
        measure({400, 400, 400}); // fourth press at 1300 ms: 150 BPM
        QCOMPARE(tempo(), 150);
        f->clock.advance(800);
        QCOMPARE(Beats(*f),
                 (std::vector<Beat>{{500, true}, {1000, false}, {1700, true}, {2100, false}}));
    }

    // The same tempo touches neither the slider's handler nor the timer: the
    // next beat comes at its usual time, as the first of a bar.
    void theSameTempoOnlyStartsANewBar() {
        f->clock.advance(100);
        measure({500, 500, 500}); // fourth press at 1600 ms
        f->control<QLineEdit>("TempoEdit")->setText(QStringLiteral("untouched"));
        f->clock.advance(900);
        QCOMPARE(Beats(*f),
                 (std::vector<Beat>{
                     {500, true}, {1000, false}, {1500, false}, {2000, true}, {2500, false}}));
        QCOMPARE(f->control<QLineEdit>("TempoEdit")->text(), QStringLiteral("untouched"));
    }

    void allFourPressesInOneMillisecondSetNothing() {
        f->clock.advance(700);
        measure({0, 0, 0});
        QCOMPARE(tempo(), 120);
        QCOMPARE(f->form->state().BeatCounter, 1);
        QCOMPARE(caption(), QString::fromUtf8("Tempómérés"));
        QCOMPARE(f->form->state().TapCount, 0.0);
    }

    void everyMouseButtonCounts() {
        press(Qt::RightButton);
        f->clock.advance(250);
        press(Qt::MiddleButton);
        f->clock.advance(250);
        press(Qt::LeftButton);
        f->clock.advance(250);
        press(Qt::RightButton);
        QCOMPARE(tempo(), 240);
    }

    // A double click brings a press, a release, then a double-click event
    // in place of the second press: both presses count.
    void theSecondPressOfADoubleClickCounts() {
        const QPoint at = button->rect().center();
        const QPointF global = button->mapToGlobal(QPointF(at));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const bool up = type == QEvent::MouseButtonRelease;
            QMouseEvent event(type, QPointF(at), global, Qt::LeftButton,
                              up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        QCOMPARE(f->form->state().TapCount, 2.0);
        QCOMPARE(caption(), QString::fromUtf8("Tempómérés (2)"));
    }

    // Nothing but a press of the button resets or touches a measurement:
    // with two presses taken, each other handler runs, and the next two
    // presses still complete the same measurement from its first press.
    void nothingElseResetsAMeasurement_data() {
        QTest::addColumn<QString>("action");
        for (const char* action :
             {"beat ticks", "load", "tempo slider", "typed tempo", "volume slider", "preset arrow",
              "typed time signature", "swing", "save", "delete, No", "panel click", "actions menu"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }
    void nothingElseResetsAMeasurement() {
        QFETCH(QString, action);
        f = std::make_unique<FormFixture>(
            ShippedLanguageFile(), nullptr, nullptr,
            std::vector<std::pair<std::string, std::string>>{{"Waltz", "3,4,96,1"}});
        f->show();
        button = f->control<QPushButton>("MessungsButton");
        press();
        f->clock.advance(400);
        press();
        const MetronomeState before = f->form->state();

        f->clock.advance(100);
        auto* list = f->control<QListView>("MentesLista");
        auto typeInto = [this](const char* field, const char* text) {
            auto* edit = f->control<QLineEdit>(field);
            edit->setText(QString::fromLatin1(text));
            QTest::keyClick(edit, Qt::Key_Return);
        };
        // The beat ticks at 500 ms unless paused; the first row has nothing else.
        if (action == QStringLiteral("load")) {
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(list, Qt::Key_Return);
        } else if (action == QStringLiteral("tempo slider")) {
            QTest::keyClick(f->control("TempoBeall"), Qt::Key_Right);
        } else if (action == QStringLiteral("typed tempo")) {
            typeInto("TempoEdit", "96");
        } else if (action == QStringLiteral("volume slider")) {
            QTest::keyClick(f->control("HangBeall"), Qt::Key_Right);
        } else if (action == QStringLiteral("preset arrow")) {
            f->form->UtemBeallClick();
        } else if (action == QStringLiteral("typed time signature")) {
            typeInto("UtemEdit", "7/8");
        } else if (action == QStringLiteral("swing")) {
            QTest::mouseClick(f->control("SwingCheck"), Qt::LeftButton);
        } else if (action == QStringLiteral("save")) {
            typeInto("MentesEdit", "New");
        } else if (action == QStringLiteral("delete, No")) {
            list->setCurrentIndex(list->model()->index(0, 0));
            f->dialogs.answers.push_back(MessageDialog::ResultNo);
            QTest::keyClick(list, Qt::Key_Delete);
        } else if (action == QStringLiteral("panel click")) {
            f->form->Panel4Click();
        } else if (action == QStringLiteral("actions menu")) {
            f->form->MuveletLabelClick();
            f->form->findChild<QMenu*>()->close();
        }
        QVERIFY(f->errors.reports.empty());
        f->clock.advance(100);
        const MetronomeState& after = f->form->state();
        QCOMPARE(after.TapCount, 2.0);
        QCOMPARE(caption(), QString::fromUtf8("Tempómérés (2)"));
        for (auto time : {&MetronomeState::TapTime1, &MetronomeState::TapTime2,
                          &MetronomeState::TapTime3, &MetronomeState::TapTime4})
            QCOMPARE(after.*time, before.*time);

        f->clock.advance(200); // 400 ms after the second press
        press();
        f->clock.advance(400);
        press();
        QCOMPARE(tempo(), 150);
        QCOMPARE(f->form->state().TapCount, 0.0);
    }

    void theKeyboardDoesNotPressIt() {
        f->form->activateWindow();
        button->setFocus();
        QVERIFY(button->hasFocus());
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(button, key);
        QCOMPARE(f->form->state().TapCount, 0.0);
        QCOMPARE(caption(), QString::fromUtf8("Tempómérés"));
    }

    // Without UI text 48 every press reports the missing line after taking
    // its time, and the fourth sets no tempo.
    void aMissingCaptionTextIsReportedAtEachPress() {
        f = std::make_unique<FormFixture>(FirstLines(48));
        f->show();
        button = f->control<QPushButton>("MessungsButton");
        f->errors.reports.clear();
        measure({250, 250, 250});
        QCOMPARE(f->errors.reports, std::vector<std::string>(4, "List index out of bounds (48)."));
        QCOMPARE(f->form->state().TapCount, 0.0);
        QCOMPARE(MsBetween(f->form->state().TapTime1, f->form->state().TapTime4), 750);
        QCOMPARE(tempo(), 120);
        press();
        QCOMPARE(f->form->state().TapCount, 1.0);
    }
};

QTEST_MAIN(TapTempoButtonTest)
#include "test_tap_tempo_button.moc"
