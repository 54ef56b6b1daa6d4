#include "metronom_form.h"

#include "indicator_bar.h"
#include "message_box_error_reporter.h"
#include "reporting_slider.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>

namespace orv {

TMetronomForm::TMetronomForm(FormServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    createControls();
    attachHandlers();
    handle([this] { FormCreate(); });
}

TMetronomForm::~TMetronomForm() = default;

void TMetronomForm::createControls() {
    setObjectName(QStringLiteral("MetronomForm"));
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    setFixedSize(744, 336);

    ritmus_ = services_.makeTimer(500);
    swingTimer_ = services_.makeTimer(500);
    swingDelay_ = services_.makeTimer(500);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(446, 16, 17, 137);
    UtemSav = new IndicatorBar(Panel2);
    UtemSav->setObjectName(QStringLiteral("UtemSav"));
    UtemSav->setGeometry(0, 0, 17, 137);

    TempoBeall = new ReportingSlider(this);
    TempoBeall->setObjectName(QStringLiteral("TempoBeall"));
    TempoBeall->setGeometry(8, 192, 457, 33);
    TempoBeall->setRange(20, 300);
    TempoBeall->setValue(120);

    HangBeall = new ReportingSlider(this);
    HangBeall->setObjectName(QStringLiteral("HangBeall"));
    HangBeall->setGeometry(344, 232, 121, 25);
    HangBeall->setRange(0, 60);
    HangBeall->setValue(30);

    SwingCheck = new QCheckBox(this);
    SwingCheck->setObjectName(QStringLiteral("SwingCheck"));
    SwingCheck->setGeometry(224, 236, 17, 17);

    clicks_ = std::make_unique<ClickOutput>(services_.midi, state_.MidiOut,
                                            [this] { return HangBeall->position(); });
    engine_ = std::make_unique<BeatEngine>(state_, BeatTimers{*ritmus_, *swingDelay_, *swingTimer_},
                                           *clicks_, *UtemSav);
}

void TMetronomForm::attachHandlers() {
    ritmus_->setOnTimer([this] { handle([this] { engine_->RitmusTimer(); }); });
    swingDelay_->setOnTimer([this] { handle([this] { engine_->SwingDelayTimer(); }); });
    swingTimer_->setOnTimer([this] { handle([this] { engine_->SwingTimerTimer(); }); });
    connect(SwingCheck, &QCheckBox::toggled, this,
            [this] { handle([this] { SwingCheckClick(); }); });
}

void TMetronomForm::FormCreate() {
    clicks_->open();
    state_.BeatsPerBar = 4;
    state_.NoteValue = 4;
    state_.TapCount = 0;
}

void TMetronomForm::FormShow() {
    state_.AppVersion = services_.getAppVersion();
    state_.BeatCounter = 0;
    UtemSav->setPosition(0);
    state_.NoteValue = 4;
    state_.BeatsPerBar = 3;
    UtemSav->setMaximum(IndicatorMaximumFor(3));
    setWindowTitle(QString::fromLatin1(ApplicationTitle) + QStringLiteral(" v") +
                   QString::fromLatin1(state_.AppVersion));
    state_.StartPending = true;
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

void TMetronomForm::SwingCheckClick() {
    engine_->SwingCheckClick(SwingCheck->isChecked());
}

void TMetronomForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    handle([this] { FormShow(); });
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
