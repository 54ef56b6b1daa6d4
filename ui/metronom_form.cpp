#include "metronom_form.h"

#include "bevel_panel.h"
#include "caption_label.h"
#include "core/int_conversion.h"
#include "core/tempo_entry.h"
#include "fonts.h"
#include "indicator_bar.h"
#include "key_press_edit.h"
#include "mb.h"
#include "message_box_error_reporter.h"
#include "reporting_slider.h"
#include "text_codec.h"
#include "up_down.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSvgWidget>

namespace orv {
namespace {

void SetFieldColour(QWidget* field) {
    QPalette p = field->palette();
    p.setColor(QPalette::Text, ProgramFontColor(FontRole::E));
    field->setPalette(p);
}

} // namespace

TMetronomForm::TMetronomForm(FormServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    createControls();
    attachHandlers();
    handle([this] { FormCreate(); });
}

TMetronomForm::~TMetronomForm() = default;

void TMetronomForm::attachHandlers() {
    ritmus_->setOnTimer([this] { handle([this] { engine_->RitmusTimer(); }); });
    swingDelay_->setOnTimer([this] { handle([this] { engine_->SwingDelayTimer(); }); });
    swingTimer_->setOnTimer([this] { handle([this] { engine_->SwingTimerTimer(); }); });
    connect(SwingCheck, &QCheckBox::toggled, this,
            [this] { handle([this] { SwingCheckClick(); }); });
    for (auto* slider : {TempoBeall, HangBeall})
        connect(slider, &ReportingSlider::changeReported, this,
                [this] { handle([this] { TempoBeallChange(); }); });
    TempoEdit->setOnKeyPress([this](char& key) { handle([&] { TempoEditKeyPress(key); }); });
    UtemEdit->setOnKeyPress([this](char& key) { handle([&] { UtemEditKeyPress(key); }); });
    connect(Panel4, &BevelPanel::clicked, this, [this] { handle([this] { Panel4Click(); }); });
    connect(UtemBeall, &UpDown::clicked, this, [this] { handle([this] { UtemBeallClick(); }); });
    connect(MuveletLabel, &CaptionLabel::clicked, this,
            [this] { handle([this] { MuveletLabelClick(); }); });
}

QString TMetronomForm::uiText(int n) const {
    return FromCp1250(texts_.Text(n));
}

void TMetronomForm::showTextList() {
    NyelvLista->clear();
    for (int i = 0; i < texts_.Count(); ++i)
        NyelvLista->addItem(uiText(i));
}

void TMetronomForm::setIndicatorMaximum(int beatsPerBar) {
    UtemSav->setMaximum(IndicatorMaximumFor(beatsPerBar));
}

// --- Start-up and shutdown -------------------------------------------------

void TMetronomForm::FormCreate() {
    texts_.LoadFromFile(services_.programFolder + "/language.lng");
    showTextList();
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
    MsgBoxOkCaption = texts_.Text(22);
    MsgBoxYesCaption = texts_.Text(23);
    MsgBoxNoCaption = texts_.Text(24);
    MsgBoxButtonWidth = 86;
    // "[*]" would be taken as the place of a modified mark and vanish; doubled
    // it shows as written.
    QString title = uiText(25) + QStringLiteral(" v") + QString::fromLatin1(state_.AppVersion);
    setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    state_.StartPending = true;
    UtemLabel->setCaption(uiText(2));
    UtemBeall->move(UtemLabel->width() + 73, UtemBeall->y());
    UtemEdit->move(UtemLabel->width() + 25, UtemEdit->y());
    MessungsButton->setText(uiText(48));
    Label14->setCaption(uiText(49));
    Label15->setCaption(uiText(50));
}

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

// --- Beat, tempo and time signature ----------------------------------------

void TMetronomForm::SwingCheckClick() {
    engine_->SwingCheckClick(SwingCheck->isChecked());
}

void TMetronomForm::TempoBeallChange() {
    engine_->TempoOrVolumeChanged();
    TempoEdit->setText(QString::number(TempoBeall->position()));
    SetFieldColour(TempoEdit);
    Ritmus().setInterval(BeatIntervalFor(TempoBeall->position()));
}

void TMetronomForm::TempoEditKeyPress(char& key) {
    if (key != 13)
        return;
    key = 0;
    try {
        const auto text = ToCp1250(TempoEdit->text());
        TempoBeall->setPosition(StrToInt(text.value_or(std::string("?"))));
    } catch (const std::exception&) {
        // A typed tempo that is not a number changes nothing.
    }
    TempoEdit->setText(QString::number(TempoBeall->position()));
}

void TMetronomForm::Panel4Click() {
    TempoEdit->setText(QString::number(TempoBeall->position()));
    SetFieldColour(TempoEdit);
}

void TMetronomForm::UtemBeallClick() {
    state_.BeatCounter = 0;
    UtemSav->setPosition(0);
    state_.NoteValue = 4;
    const TimeSignature preset = TimeSignaturePreset(UtemBeall->position());
    state_.BeatsPerBar = preset.BeatsPerBar;
    UtemEdit->setText(QString::fromLatin1(preset.FieldText));
    setIndicatorMaximum(preset.BeatsPerBar);
}

void TMetronomForm::UtemEditKeyPress(char& key) {
    if (key != 13)
        return;
    key = 0;
    // Text that Windows-1250 cannot hold is no time signature; it reads as 1/4.
    const std::string trimmed =
        TrimControlAndBlank(ToCp1250(UtemEdit->text()).value_or(std::string("?")));
    UtemEdit->setText(FromCp1250(trimmed));
    state_.BeatCounter = 0;
    const TimeSignature typed = TypedTimeSignature(trimmed);
    state_.BeatsPerBar = typed.BeatsPerBar;
    state_.NoteValue = typed.NoteValue;
    setIndicatorMaximum(typed.BeatsPerBar);
    UtemEdit->setText(QString::fromLatin1(typed.FieldText));
}

void TMetronomForm::MuveletLabelClick() {
    ImpExPopup->popup(QCursor::pos());
}

// --- Window events ---------------------------------------------------------

void TMetronomForm::placeOnDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    const QSize window = frameGeometry().size().expandedTo(size());
    move(desktop.left() + std::max(0, (desktop.width() - window.width()) / 2),
         desktop.top() + std::max(0, (desktop.height() - window.height()) / 2));
}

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
}

void TMetronomForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    handle([this] { FormClose(); });
}

} // namespace orv
