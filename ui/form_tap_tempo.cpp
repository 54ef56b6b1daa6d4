// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Handlers of tap tempo: four presses on the measuring button set the tempo
// from the average of their three intervals, through the tempo slider, and
// start a new bar. The beat keeps running.

#include "core/tap_tempo.h"
#include "ui/metronom_form.h"
#include "ui/widgets/tap_button.h"

namespace orv {

void TMetronomForm::attachTapTempoHandlers() {
    connect(MessungsButton, &TapButton::mouseDown, this,
            [this] { handle([this] { MessungsButtonMouseDown(); }); });
}

void TMetronomForm::MessungsButtonMouseDown() {
    const int presses = TakeTapPress(state_, services_.tapClock.Now());
    // A missing caption text ends the press here, with the press taken.
    QString caption = uiText(48);
    if (presses != 0)
        caption += QStringLiteral(" (%1)").arg(presses);
    MessungsButton->setText(caption);
    if (presses != 0)
        return;
    if (const auto tempo = MeasuredTempo(state_)) {
        SetTempoPosition(*tempo);
        state_.BeatCounter = 0;
    }
}

} // namespace orv
