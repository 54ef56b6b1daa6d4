// Orvanto: a metronome. Program entry: builds the real collaborators and the
// main window, then runs the event loop until the window is closed.

#include "app_version.h"
#include "audio/sampled_synth_midi_output.h"
#include "ui/fonts.h"
#include "ui/message_box_error_reporter.h"
#include "ui/metronom_form.h"
#include "ui/precise_window_timer.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(orv::ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("orvanto"));
    QApplication::setQuitOnLastWindowClosed(false);

    orv::LoadProgramFonts();
    orv::SampledSynthMidiOutput midi;
    orv::MessageBoxErrorReporter errors;
    orv::TMetronomForm form(orv::FormServices{
        midi, orv::MakePreciseWindowTimer, errors, [] { return orv::GetAppVersion(); },
        QCoreApplication::applicationDirPath().toLocal8Bit().toStdString()});
    form.show();
    return QApplication::exec();
}
