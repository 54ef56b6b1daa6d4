// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// TMetronomForm, the program's one window, and the map of the program:
//  - core/: BeatEngine plays the beat and the swing off-beat from the three
//    window timers Ritmus, SwingDelay and SwingTimer and moves the bar
//    indicator UtemSav; tempo_entry reads and applies time signatures;
//    int_conversion reads typed numbers; UiTextTable holds the texts of
//    language.lng; MessageDialog and FileChooser are what the window asks the
//    user through;
//  - platform/: the kernel-timer window timer, Windows-1250 text, event sounds,
//    work away from the UI thread (every store operation runs so);
//  - audio/: ClickOutput turns clicks into General MIDI messages for the
//    MidiOutput handed in (the software synthesizer in the program, a
//    recording output in tests);
//  - store/: the saved configurations in the per-user registry (SQLite) and
//    the exchange file;
//  - ui/: this window. metronom_form.cpp holds its construction, wiring and
//    the window events; metronom_layout.cpp its controls; each feature's
//    handlers have a file of their own (form_beat.cpp: beat, tempo and time
//    signature; form_saved_configurations.cpp: save, load, delete, export,
//    import). Handlers are thin: they read controls, call the logic and
//    write controls; each runs through RunHandler, so an error is reported
//    and the program goes on.
// The tempo lives in one place, the position of the slider TempoBeall; its
// change handler carries it to the beat interval and the tempo field.
// Collaborators come in through FormServices; app/ wires the real ones.

#include "audio/click_output.h"
#include "core/beat_engine.h"
#include "core/error_report.h"
#include "core/file_chooser.h"
#include "core/hidden_browser.h"
#include "core/message_dialog.h"
#include "core/metronome_state.h"
#include "core/tap_clock.h"
#include "core/tempo_entry.h"
#include "core/ui_text_table.h"
#include "core/url_opener.h"
#include "core/window_timer.h"
#include "platform/away_from_ui.h"
#include "store/away_from_ui_registry.h"
#include "store/configuration_store.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QListView;
class QListWidget;
class QMenu;
class QPushButton;

namespace orv {

class BevelFrame;
class BevelPanel;
class CaptionLabel;
class IndicatorBar;
class KeyPressEdit;
class Picture;
class SavedNameList;
class ReportingSlider;
class SquareCheckBox;
class TapButton;
class TextList;
class UpDown;

struct FormServices {
    MidiOutput& midi;
    std::function<std::unique_ptr<WindowTimer>(unsigned intervalMs)> makeTimer;
    ErrorReporter& errors;
    MessageDialog& dialogs;
    FileChooser& files;
    // The store of saved configurations.
    Registry& registry;
    // The program version for the title, "" when unknown.
    std::function<std::string()> getAppVersion;
    // The folder of the program file, where language.lng lives.
    std::string programFolder;
    // Tap tempo's clock and the update check.
    TapClock& tapClock;
    HiddenBrowser& updateBrowser;
    std::string updateUrl;
    std::string downloadUrl;
    UrlOpener& urls;
    // The application's terminate request: the program ends after the
    // running event, with exit status 0.
    std::function<void()> quit;
};

class TMetronomForm final : public QWidget {
    Q_OBJECT
public:
    explicit TMetronomForm(FormServices services, QWidget* parent = nullptr);
    ~TMetronomForm() override;

    MetronomeState& state() { return state_; }
    const UiTextTable& texts() const { return texts_; }
    WindowTimer& Ritmus() { return *ritmus_; }
    WindowTimer& SwingDelay() { return *swingDelay_; }
    WindowTimer& SwingTimer() { return *swingTimer_; }
    BeatEngine& engine() { return *engine_; }

    // Window events.
    void FormCreate();
    void FormShow();
    void FormPaint();
    void FormClose();

    // Handlers of the controls.
    void SwingCheckClick();
    void TempoBeallChange();
    void TempoEditKeyPress(char& key);
    void Panel4Click();
    void UtemBeallClick();
    void UtemEditKeyPress(char& key);
    void MuveletLabelClick();

    // Saved configurations (form_saved_configurations.cpp). The start-up
    // listing reads the saved names off the UI thread, so that no store
    // delays the first paint; they come to the UI thread through a queued
    // call when they are ready and go into the list then, or, when they come
    // before the window's first paint, by a queued call after it.
    // WaitForSavedNames() waits for them in a local event loop and puts them
    // into the list at once; every operation on the store or the list runs
    // it first, so that no operation overlaps the reading and no change is
    // lost to a later fill.
    void ListSavedConfigurations();
    void WaitForSavedNames();
    void MentesLabelClick();
    void MentesEditKeyPress(char& key);
    void MentesEditChange();
    void MentesListaDblClick();
    void MentesListaKeyPress(char& key);
    void MentesListaKeyDown(int& key);
    void TorlesMenuClick();
    void KimentMenuClick();
    void BetoltMenuClick();

    // Tap tempo (form_tap_tempo.cpp).
    void MessungsButtonMouseDown();

    // Update check (form_update.cpp).
    void NyelvLabelClick();
    void UpdateBrowserDocumentComplete();

    // Changes made by code: the control takes the value and, when it changed,
    // its handler runs at once inside the running handler, so that a failure
    // belongs to the operation that made the change (the typed tempo ignores
    // it, a load reports it) and is never reported on its own.
    void SetTempoPosition(int position);
    void SetSwingChecked(bool checked);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createLogic();
    void createControls();
    void createLegendPanel();
    void createControlsBand();
    void createTapTempoPanel();
    void createFooter();
    void createSavedConfigurations();
    void setTabOrder();
    void attachHandlers();
    void attachSavedConfigurationHandlers();
    // Puts the names the start-up listing read into the list, if any wait.
    void fillListedNames();
    void attachTapTempoHandlers();
    void attachUpdateHandlers();
    // Returns the update link to idle and resumes the beat.
    void endUpdateCheck();
    void placeOnDesktop();
    void updateAccessibleNames();
    // UI text n as the widgets show it.
    QString uiText(int n) const;
    // Puts a time signature into effect and shows it in UtemEdit.
    void applyTimeSignature(const TimeSignature& signature);
    // Runs an event handler; any handler may move the beat's grid (tempo, time
    // signature, bar counter, volume), so the beat's forecast follows it.
    template <typename Handler> void handle(Handler&& handler) {
        RunHandler(services_.errors, handler);
        if (engine_)
            engine_->updateForecast();
    }

    FormServices services_;
    MetronomeState state_;
    UiTextTable texts_;
    std::unique_ptr<WindowTimer> ritmus_;
    std::unique_ptr<WindowTimer> swingTimer_;
    std::unique_ptr<WindowTimer> swingDelay_;
    std::unique_ptr<ClickOutput> clicks_;
    std::unique_ptr<BeatEngine> engine_;
    bool shown_ = false;
    bool painted_ = false;

    // Saved configurations: the store, whose every registry call made on the
    // UI thread runs off it, the saved list's names, the file name each file
    // dialog keeps for the length of one operation, and the start-up listing
    // (ended before the store and the list go).
    AwayFromUiRegistry storeRegistry_{services_.registry};
    ConfigurationStore store_{storeRegistry_};
    std::unique_ptr<SavedNameList> savedNames_;
    std::string exportFileName_;
    std::string importFileName_;
    std::unique_ptr<WorkAwayFromUi> listing_;
    std::optional<std::vector<std::string>> listedNames_;

    // Controls, by their names in the window.
    CaptionLabel* Label1 = nullptr;
    CaptionLabel* MuveletLabel = nullptr;
    QWidget* UpdateBrowser = nullptr;
    BevelPanel* Panel4 = nullptr;
    BevelPanel* Panel1 = nullptr;
    QListView* MentesLista = nullptr;
    BevelPanel* Panel6 = nullptr;
    TextList* NyelvLista = nullptr;
    BevelPanel* Panel5 = nullptr;
    BevelPanel* Panel3 = nullptr;

    CaptionLabel* HangLabel = nullptr;
    CaptionLabel* UtemLabel = nullptr;
    CaptionLabel* TempoLabel = nullptr;
    CaptionLabel* Label13 = nullptr;
    UpDown* UtemBeall = nullptr;
    ReportingSlider* TempoBeall = nullptr;
    ReportingSlider* HangBeall = nullptr;
    KeyPressEdit* TempoEdit = nullptr;
    SquareCheckBox* SwingCheck = nullptr;
    KeyPressEdit* UtemEdit = nullptr;

    Picture* Image1 = nullptr;
    CaptionLabel* Label2 = nullptr;
    CaptionLabel* Label3 = nullptr;
    CaptionLabel* Label5 = nullptr;
    CaptionLabel* Label6 = nullptr;
    CaptionLabel* Label7 = nullptr;
    CaptionLabel* Label8 = nullptr;
    CaptionLabel* Label9 = nullptr;
    CaptionLabel* Label10 = nullptr;
    BevelFrame* Bevel1 = nullptr;
    CaptionLabel* Label11 = nullptr;
    BevelPanel* Panel2 = nullptr;
    QListWidget* RegLista = nullptr;
    IndicatorBar* UtemSav = nullptr;

    CaptionLabel* Label12 = nullptr;
    CaptionLabel* MentesLabel = nullptr;
    CaptionLabel* Label4 = nullptr;
    KeyPressEdit* MentesEdit = nullptr;

    CaptionLabel* Label14 = nullptr;
    CaptionLabel* Label15 = nullptr;
    TapButton* MessungsButton = nullptr;

    CaptionLabel* RegLabel = nullptr;
    CaptionLabel* NyelvLabel = nullptr;

    QMenu* ImpExPopup = nullptr;
    QAction* TorlesMenu = nullptr;
    QAction* N1 = nullptr;
    QAction* KimentMenu = nullptr;
    QAction* BetoltMenu = nullptr;
};

} // namespace orv
