// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/midi_output.h"
#include "platform/monotonic_tap_clock.h"
#include "store/sqlite_registry.h"
#include "support/recording_errors.h"
#include "support/recording_url_opener.h"
#include "support/scripted_file_chooser.h"
#include "support/scripted_message_dialog.h"
#include "ui/metronom_form.h"
#include "update/network_hidden_browser.h"

#include <functional>
#include <memory>
#include <string>

class QAbstractItemView;
class QLineEdit;

namespace bench {

// A MIDI output that accepts everything and plays nothing.
class SilentMidiOutput final : public orv::MidiOutput {
public:
    orv::MidiHandle open() override { return 1; }
    bool shortMsg(orv::MidiHandle handle, std::uint32_t) override { return handle == 1; }
    void close(orv::MidiHandle) override {}
};

// The program's window as the stall bench drives it: TMetronomForm with the
// program's own window timers, tap clock and hidden browser and a real
// registry file; the dialogs are the scripted doubles of the tests (every
// question answered Yes, every file dialog from a script); sound goes to a
// silent output unless another is handed in.
class StallWindow {
public:
    struct Setup {
        std::string registryPath;
        std::string programFolder; // holds language.lng
        std::string updateUrl = "http://127.0.0.1:9/metronom_update.php";
        orv::MidiOutput* midi = nullptr;
    };

    explicit StallWindow(Setup setup);
    ~StallWindow();
    StallWindow(const StallWindow&) = delete;
    StallWindow& operator=(const StallWindow&) = delete;

    // Builds the window and shows it; painted() runs once, after its first
    // paint.
    void create(std::function<void()> painted = {});
    // create(), then waits in the event loop until the first paint.
    void createAndWaitPainted();
    orv::TMetronomForm& form() { return *form_; }
    bool created() const { return form_ != nullptr; }

    // Answers for the operation to come: every question Yes; each file
    // dialog the next of paths.
    void script(const std::vector<std::string>& paths);
    // Runs a handler as the window runs its own: an error goes to the
    // window's error report.
    void run(const std::function<void()>& handler);
    // Calls asked, from the event loop, after the next message or question
    // has been answered and the handler that showed it has gone on.
    void whenAsked(std::function<void()> asked);

    QLineEdit* nameField() const;
    QAbstractItemView* savedList() const;
    QWidget* updateLink() const;
    int listedCount() const;
    void select(int row) const;

    orv::SqliteRegistry& registry() { return registry_; }
    // The names the store holds, read through a registry of its own.
    std::size_t storedCount() const;

    // What the user saw since the last script(): the list's size, the
    // messages and the error reports, shortened.
    std::string seen() const;

private:
    Setup setup_;
    SilentMidiOutput silent_;
    orv::test::RecordingErrors errors_;
    orv::test::ScriptedMessageDialog dialogs_;
    orv::test::ScriptedFileChooser files_;
    orv::SqliteRegistry registry_;
    orv::MonotonicTapClock tapClock_;
    orv::NetworkHiddenBrowser updateBrowser_;
    orv::test::RecordingUrlOpener urls_;
    std::unique_ptr<orv::TMetronomForm> form_;
    std::size_t seenDialogs_ = 0;
    std::size_t seenErrors_ = 0;
};

} // namespace bench
