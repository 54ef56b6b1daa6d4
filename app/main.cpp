// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Orvanto: a metronome. Program entry: builds the real collaborators and the
// main window, then runs the event loop until the window is closed. This is
// the one place where the program's real backends are chosen.

#include "app/app_version.h"
#include "app/click_rendering_choice.h"
#include "app/lazy_hidden_browser.h"
#include "app/module_sound_servers.h"
#include "app/platform_choice.h"
#include "audio/sampled_synth_midi_output.h"
#include "audio/tee_midi_output.h"
#include "core/application.h"
#include "platform/monotonic_tap_clock.h"
#include "platform/msg_sound.h"
#include "platform/precise_window_timer.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "ui/desktop_url_opener.h"
#include "ui/file_dialog_chooser.h"
#include "ui/metronom_form.h"
#include "ui/msgbox/mb.h"
#include "ui/msgbox/message_box_error_reporter.h"
#include "ui/msgbox/msg_box_message_dialog.h"
#include "ui/widgets/fonts.h"
#include "update/update_addresses.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[]) {
    // The program reads no command line: Qt sees only the program's name, so
    // that options such as -platform, -reverse, -qwindowtitle or -stylesheet
    // change nothing.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    const bool platformChosen = orv::PreferX11ThenWayland();
    QApplication app(qtArgc, qtArgv);
    if (platformChosen)
        orv::RestorePlatformChoice();
    QApplication::setApplicationName(QString::fromLatin1(orv::ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("orvanto"));
    QApplication::setQuitOnLastWindowClosed(false);

    orv::LoadProgramFonts();
    orv::CanberraMsgSound sounds;
    orv::SetMsgSound(&sounds);
    const std::string programFolder =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const std::string modules = programFolder + "/modules";
    // The clicks sound through the built-in synthesizer and, where PipeWire
    // runs, go out on a MIDI port of its graph for other programs too. Each
    // sound server's library loads from its module when it is tried.
    orv::SampledSynthMidiOutput synth(
        {.streams = orv::ModuleSoundStreams(modules), .rendering = orv::StoredHelperRendering()});
    orv::ModuleMidiPort midiPort(modules + "/orvanto-sound-pipewire.so",
                                 orv::SampledSynthMidiOutput::LatencyNs);
    orv::TeeMidiOutput midi(synth, midiPort);
    orv::MessageBoxErrorReporter errors;
    orv::MsgBoxMessageDialog dialogs;
    orv::FileDialogChooser files;
    orv::SqliteRegistry registry(orv::DefaultRegistryPath());
    orv::MonotonicTapClock tapClock;
    orv::LazyHiddenBrowser updateBrowser(modules + "/orvanto-update.so");
    orv::DesktopUrlOpener urls;
    orv::TMetronomForm form(orv::FormServices{
        .midi = midi,
        .makeTimer = orv::MakePreciseWindowTimer,
        .errors = errors,
        .dialogs = dialogs,
        .files = files,
        .registry = registry,
        .getAppVersion = [] { return orv::GetAppVersion(); },
        .programFolder = programFolder,
        .tapClock = tapClock,
        .updateBrowser = updateBrowser,
        .updateUrl = orv::UpdateServiceUrl(),
        .downloadUrl = orv::DownloadUrl(),
        .urls = urls,
        .quit = [] { QCoreApplication::exit(0); },
    });
    form.show();
    const int status = QApplication::exec();
    orv::SetMsgSound(nullptr);
    return status;
}
