// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/metronom_form.h"

#include "core/application.h"
#include "ui/msgbox/active_form.h"
#include "ui/msgbox/mb.h"
#include "ui/saved_name_list.h"
#include "ui/widgets/bevel_panel.h"
#include "ui/widgets/caption_label.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/key_press_edit.h"
#include "ui/widgets/picture.h"
#include "ui/widgets/reporting_slider.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/square_check_box.h"
#include "ui/widgets/tap_button.h"
#include "ui/widgets/text_list.h"
#include "ui/widgets/up_down.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace orv {
namespace {

// The time-signature field and the preset arrows stand this many pixels from
// the panel's left edge beyond the width of the time-signature label.
constexpr int UtemEditAfterLabel = 25;
constexpr int UtemBeallAfterLabel = 73;

// The program's window is a frame to assistive technology, as an
// application's main window is, not a plain client area.
QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
    auto* form = qobject_cast<TMetronomForm*>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

} // namespace

// The order matters: createLogic hands a control to the engine, so the controls must exist first,
// and attachHandlers needs both the controls and the timers. FormCreate runs last, through handle,
// so that a failed start-up step is reported instead of leaving the constructor as an exception.
TMetronomForm::TMetronomForm(FormServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    // Installed once per process, however many forms are built.
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(FormAccessibleFactory);
        return true;
    }();
    TrackActiveForm();
    createControls();
    createLogic();
    attachHandlers();
    handle([this] { FormCreate(); });
}

TMetronomForm::~TMetronomForm() = default;

// The window timers are created disabled; the click output reads the volume
// slider at each click.
void TMetronomForm::createLogic() {
    ritmus_ = services_.makeTimer(500);
    swingTimer_ = services_.makeTimer(500);
    swingDelay_ = services_.makeTimer(500);
    clicks_ = std::make_unique<ClickOutput>(services_.midi, state_.MidiOut,
                                            [this] { return HangBeall->position(); });
    // BeatTimers takes three references of the same type, so two swapped by mistake would still
    // compile. The engine refers to the timers and the click output; engine_ is declared after
    // them and is therefore destroyed before them.
    engine_ = std::make_unique<BeatEngine>(state_, BeatTimers{*ritmus_, *swingDelay_, *swingTimer_},
                                           *clicks_, *UtemSav);
}

void TMetronomForm::attachHandlers() {
    ritmus_->setOnTimer(
        [this](std::int64_t dueNs) { handle([this, dueNs] { engine_->RitmusTimer(dueNs); }); });
    swingDelay_->setOnTimer([this] { handle([this] { engine_->SwingDelayTimer(); }); });
    swingTimer_->setOnTimer(
        [this](std::int64_t dueNs) { handle([this, dueNs] { engine_->SwingTimerTimer(dueNs); }); });
    connect(SwingCheck, &QCheckBox::clicked, this,
            [this] { handle([this] { SwingCheckClick(); }); });
    // Both sliders share one handler, so a volume change also runs the tempo handler.
    for (auto* slider : {TempoBeall, HangBeall})
        connect(slider, &ReportingSlider::changeReported, this,
                [this] { handle([this] { TempoBeallChange(); }); });
    // The key goes by reference down to the handler, which can change it for the field. Capturing
    // by reference works because handle runs the lambda before it returns.
    TempoEdit->setOnKeyPress([this](char& key) { handle([&] { TempoEditKeyPress(key); }); });
    UtemEdit->setOnKeyPress([this](char& key) { handle([&] { UtemEditKeyPress(key); }); });
    connect(Panel4, &BevelPanel::clicked, this, [this] { handle([this] { Panel4Click(); }); });
    connect(UtemBeall, &UpDown::clicked, this, [this] { handle([this] { UtemBeallClick(); }); });
    connect(MuveletLabel, &CaptionLabel::clicked, this,
            [this] { handle([this] { MuveletLabelClick(); }); });
    attachSavedConfigurationHandlers();
    attachTapTempoHandlers();
    attachUpdateHandlers();
}

QString TMetronomForm::uiText(int n) const {
    return ShownText(texts_.Text(n));
}

// --- Start-up and shutdown -------------------------------------------------

void TMetronomForm::FormCreate() {
    // The texts come first because the language list is filled from them.
    texts_.LoadFromFile(services_.programFolder + "/language.lng");
    NyelvLista->showTexts(texts_);
    ListSavedConfigurations();
    clicks_->open();
    state_.BeatsPerBar = 4;
    state_.NoteValue = 4;
    state_.TapCount = 0;
}

void TMetronomForm::FormShow() {
    state_.AppVersion = services_.getAppVersion();
    Label11->setCaption(uiText(0));
    TempoLabel->setCaption(uiText(1));
    HangLabel->setCaption(uiText(3));
    Label4->setCaption(uiText(4));
    Label12->setCaption(uiText(5));
    MentesLabel->setCaption(uiText(6));
    MuveletLabel->setCaption(uiText(7));
    NyelvLabel->setCaption(uiText(8));
    TorlesMenu->setText(uiText(9));
    KimentMenu->setText(uiText(10));
    BetoltMenu->setText(uiText(11));
    Label1->setCaption(uiText(12));
    RegLabel->setCaption(uiText(13));
    UtemBeallClick();
    // These are stored as the table gives them, not through uiText, because the message box
    // converts its captions from Windows-1250 itself. A text that comes back empty is replaced
    // there by the built-in default.
    MsgBoxOkCaption = texts_.Text(22);
    MsgBoxYesCaption = texts_.Text(23);
    MsgBoxNoCaption = texts_.Text(24);
    MsgBoxButtonWidth = ProgramMsgBoxButtonWidth;
    SetShownTitle(*this,
                  uiText(25) + QStringLiteral(" v") + QString::fromLatin1(state_.AppVersion));
    // The beat does not start here; the next paint sees this flag and enables the timer.
    state_.StartPending = true;
    UtemLabel->setCaption(uiText(2));
    // Both positions are figured from the label's width after its caption is set: a label 60
    // pixels wide puts the arrows at 133 and the field at 85.
    UtemBeall->move(UtemLabel->width() + UtemBeallAfterLabel, UtemBeall->y());
    UtemEdit->move(UtemLabel->width() + UtemEditAfterLabel, UtemEdit->y());
    MessungsButton->setText(uiText(48));
    Label14->setCaption(uiText(49));
    Label15->setCaption(uiText(50));
}

// Called at every paint, but acts only while StartPending is set. The flag is cleared after the
// timer is enabled, so if enabling throws, the next paint tries again.
void TMetronomForm::FormPaint() {
    if (!state_.StartPending)
        return;
    Ritmus().setEnabled(true);
    state_.StartPending = false;
}

void TMetronomForm::FormClose() {
    clicks_->close();
    QCoreApplication::quit();
}

// --- Window events ---------------------------------------------------------

void TMetronomForm::placeOnDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    const QSize window = frameGeometry().size().expandedTo(size());
    // The offset is held at 0 or more, so a window larger than the desktop starts at its top left
    // corner. On a desktop of 1920 by 1080 that starts at 0, 0, a window of 640 by 480 goes to
    // 640, 300.
    move(desktop.left() + std::max(0, (desktop.width() - window.width()) / 2),
         desktop.top() + std::max(0, (desktop.height() - window.height()) / 2));
}

// Copies the label texts as they are now, so it has to run after FormShow has set the captions.
void TMetronomForm::updateAccessibleNames() {
    const struct {
        QWidget* control;
        const QLabel* label;
    } named[] = {{TempoBeall, TempoLabel}, {TempoEdit, TempoLabel}, {HangBeall, HangLabel},
                 {SwingCheck, Label13},    {UtemEdit, UtemLabel},   {UtemBeall, UtemLabel},
                 {UtemSav, UtemLabel},     {MentesLista, Label1},   {MentesEdit, Label12}};
    for (const auto& n : named)
        n.control->setAccessibleName(n.label->text());
    Image1->setAccessibleName(QString::fromLatin1(ApplicationTitle));
}

void TMetronomForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as when a minimised window is restored,
    // and must not set the window up again.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    placeOnDesktop();
    handle([this] { FormShow(); });
    updateAccessibleNames();
}

void TMetronomForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    handle([this] { FormPaint(); });
    // Saved names that came before the first paint go into the list after it.
    if (!painted_) {
        painted_ = true;
        // The queued call fills the list from the event loop, outside painting. With the form as
        // its context, the call is dropped if the form is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { handle([this] { fillListedNames(); }); }, Qt::QueuedConnection);
    }
}

void TMetronomForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    handle([this] { FormClose(); });
}

} // namespace orv
