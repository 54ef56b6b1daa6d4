// Handlers of the beat, the tempo and the time signature, and the changes that
// code makes to the tempo slider and the swing check box.

#include "core/int_conversion.h"
#include "platform/logging.h"
#include "platform/text_codec.h"
#include "ui/metronom_form.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/key_press_edit.h"
#include "ui/widgets/reporting_slider.h"
#include "ui/widgets/square_check_box.h"
#include "ui/widgets/up_down.h"

#include <QCursor>
#include <QMenu>

namespace orv {
namespace {

void ShowInTempoColor(QWidget* field) {
    QPalette p = field->palette();
    p.setColor(QPalette::Text, ProgramFontColor(FontRole::E));
    field->setPalette(p);
}

} // namespace

void TMetronomForm::SwingCheckClick() {
    engine_->SwingCheckClick(SwingCheck->isChecked());
}

void TMetronomForm::TempoBeallChange() {
    engine_->TempoOrVolumeChanged();
    TempoEdit->setText(QString::number(TempoBeall->position()));
    ShowInTempoColor(TempoEdit);
    Ritmus().setInterval(BeatIntervalFor(TempoBeall->position()));
}

void TMetronomForm::TempoEditKeyPress(char& key) {
    if (key != EnterKey)
        return;
    key = 0;
    try {
        const auto text = ToCp1250(TempoEdit->text());
        SetTempoPosition(StrToInt(text.value_or(std::string("?"))));
    } catch (const std::exception& e) {
        // A typed tempo that is not a number, or a tempo the beat timer
        // refuses, changes nothing more and shows no message.
        qCWarning(LogUi, "typed tempo not applied: %s", e.what());
    }
    TempoEdit->setText(QString::number(TempoBeall->position()));
}

void TMetronomForm::Panel4Click() {
    TempoEdit->setText(QString::number(TempoBeall->position()));
    ShowInTempoColor(TempoEdit);
}

void TMetronomForm::applyTimeSignature(const TimeSignature& signature) {
    UtemEdit->setText(QString::fromStdString(ApplyTimeSignature(state_, *UtemSav, signature)));
}

void TMetronomForm::UtemBeallClick() {
    state_.BeatCounter = 0;
    UtemSav->setPosition(0);
    state_.NoteValue = 4;
    applyTimeSignature(TimeSignaturePreset(UtemBeall->position()));
}

void TMetronomForm::UtemEditKeyPress(char& key) {
    if (key != EnterKey)
        return;
    key = 0;
    // Text that Windows-1250 cannot hold is no time signature; it reads as 1/4.
    const std::string trimmed =
        TrimControlAndBlank(ToCp1250(UtemEdit->text()).value_or(std::string("?")));
    UtemEdit->setText(FromCp1250(trimmed));
    state_.BeatCounter = 0;
    applyTimeSignature(TypedTimeSignature(trimmed));
}

void TMetronomForm::MuveletLabelClick() {
    ImpExPopup->popup(QCursor::pos());
}

// --- Changes made by code ---------------------------------------------------

void TMetronomForm::SetTempoPosition(int position) {
    if (TempoBeall->setPosition(position))
        TempoBeallChange();
}

void TMetronomForm::SetSwingChecked(bool checked) {
    if (SwingCheck->isChecked() == checked)
        return;
    SwingCheck->setChecked(checked);
    SwingCheckClick();
}

} // namespace orv
