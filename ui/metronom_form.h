#pragma once

// TMetronomForm, the program's one window, and the map of the program:
//  - BeatEngine (core) plays the beat and the swing off-beat from the three
//    window timers Ritmus, SwingDelay and SwingTimer, and moves the bar
//    indicator UtemSav;
//  - ClickOutput (audio) turns clicks into General MIDI messages for the
//    MidiOutput handed in (the software synthesizer in the program, a recording
//    output in tests);
//  - the handlers below are thin: they read controls, call the logic and write
//    controls; each runs through RunHandler, so an error is reported and the
//    program goes on.
// Collaborators come in through FormServices; app/ wires the real ones.

#include "audio/click_output.h"
#include "core/beat_engine.h"
#include "core/error_report.h"
#include "core/metronome_state.h"
#include "core/window_timer.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QFrame;

namespace orv {

class IndicatorBar;
class ReportingSlider;

struct FormServices {
    MidiOutput& midi;
    std::function<std::unique_ptr<WindowTimer>(unsigned intervalMs)> makeTimer;
    ErrorReporter& errors;
    // The program version for the title, "" when unknown.
    std::function<std::string()> getAppVersion;
};

class TMetronomForm final : public QWidget {
    Q_OBJECT
public:
    explicit TMetronomForm(FormServices services, QWidget* parent = nullptr);
    ~TMetronomForm() override;

    MetronomeState& state() { return state_; }
    WindowTimer& Ritmus() { return *ritmus_; }
    WindowTimer& SwingDelay() { return *swingDelay_; }
    WindowTimer& SwingTimer() { return *swingTimer_; }
    BeatEngine& engine() { return *engine_; }

    // Window events.
    void FormCreate();
    void FormShow();
    void FormPaint();
    void FormClose();

    // Handlers.
    void SwingCheckClick();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void attachHandlers();
    template <typename Handler> void handle(Handler&& handler) {
        RunHandler(services_.errors, handler);
    }

    FormServices services_;
    MetronomeState state_;
    std::unique_ptr<WindowTimer> ritmus_;
    std::unique_ptr<WindowTimer> swingTimer_;
    std::unique_ptr<WindowTimer> swingDelay_;
    std::unique_ptr<ClickOutput> clicks_;
    std::unique_ptr<BeatEngine> engine_;
    bool shown_ = false;

    QFrame* Panel2 = nullptr;
    IndicatorBar* UtemSav = nullptr;
    ReportingSlider* TempoBeall = nullptr;
    ReportingSlider* HangBeall = nullptr;
    QCheckBox* SwingCheck = nullptr;
};

} // namespace orv
