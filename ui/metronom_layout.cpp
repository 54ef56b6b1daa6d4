// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The window's controls with their design values: kind, parent, place, size,
// font, color and the texts they carry before the UI texts replace them.
// Positions are logical pixels at 96 dpi; Qt scales them with the screen.

#include "core/application.h"
#include "ui/metronom_form.h"
#include "ui/widgets/bevel_panel.h"
#include "ui/widgets/caption_label.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/key_press_edit.h"
#include "ui/widgets/picture.h"
#include "ui/widgets/reporting_slider.h"
#include "ui/widgets/square_check_box.h"
#include "ui/widgets/tap_button.h"
#include "ui/widgets/text_list.h"
#include "ui/widgets/up_down.h"

#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace orv {
namespace {

// The window cannot be resized, so the boxes below are figured for exactly this area. Panel6, for
// example, ends at 736 by 331.
constexpr QSize ClientSize(744, 336);
const QColor Legend(0xF1, 0xF1, 0xEB);
const QColor TapTempo(0xD0, 0xCA, 0x80);
const QColor IndicatorBack(0xFE, 0xFE, 0xFE);

using Sizing = CaptionLabel::Sizing;

// Returns the widget with its own type, so creation, naming and assignment fit in one expression.
// It serves the menu's actions too, since all it needs is setObjectName.
template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Changes one role in a copy of the widget's palette, for all color groups, and leaves the other
// colors as they were.
void SetTextColor(QWidget* w, QPalette::ColorRole role, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(role, color);
    w->setPalette(p);
}

// The color role has to be the one the widget draws its text with: WindowText for labels and
// panels, Text for entry fields and lists.
void UseFont(QWidget* w, FontRole role, QPalette::ColorRole colorRole = QPalette::WindowText) {
    w->setFont(ProgramFont(role));
    SetTextColor(w, colorRole, ProgramFontColor(role));
}

// Font and box are set before the caption, so the caption arrives at a label that already has
// both.
CaptionLabel* MakeLabel(QWidget* parent, const char* name, QRect box, FontRole font, Sizing sizing,
                        const QString& text, Qt::Alignment alignment = Qt::AlignLeft,
                        CaptionLabel::Kind kind = CaptionLabel::Kind::Text) {
    auto* label = Named(new CaptionLabel(parent, sizing, alignment, kind), name);
    UseFont(label, font);
    label->setGeometry(box);
    label->setCaption(text);
    return label;
}

CaptionLabel* MakeLink(QWidget* parent, const char* name, QRect box, const QString& text,
                       Qt::Alignment alignment) {
    return MakeLabel(parent, name, box, FontRole::K, Sizing::ToText, text, alignment,
                     CaptionLabel::Kind::Link);
}

// Panels also get a font, because Qt hands it down to children that set none themselves.
BevelPanel* MakePanel(QWidget* parent, const char* name, QRect box, const QColor& color,
                      BevelPanel::Bevel bevel = BevelPanel::Bevel::RaisedLowered) {
    auto* panel = Named(new BevelPanel(parent, bevel, color), name);
    UseFont(panel, FontRole::W);
    panel->setGeometry(box);
    return panel;
}

// Hidden explicitly, the list stays hidden when its parent is shown, until code shows it. Without
// focus it is also skipped by the Tab key.
template <typename List> List* MakeHiddenList(QWidget* parent, const char* name, QRect box) {
    auto* list = Named(new List(parent), name);
    list->setGeometry(box);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVisible(false);
    return list;
}

// Rows of the saved-configurations list are 16 pixels high.
class SixteenPixelRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width still comes from the text; only the height is replaced, whatever the font or style
    // would ask for.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
    }
};

// The range has to be set before the position, because setValue clamps to the current range: with
// QSlider's initial 0 to 99, a position of 120 would end up as 99.
ReportingSlider* MakeSlider(QWidget* parent, const char* name, QRect box, int minimum, int maximum,
                            int position) {
    auto* slider = Named(new ReportingSlider(parent), name);
    slider->setGeometry(box);
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setFocusPolicy(Qt::StrongFocus);
    return slider;
}

KeyPressEdit* MakeEntryField(QWidget* parent, const char* name, QRect box, int typingLimit,
                             const QString& text) {
    auto* edit = Named(new KeyPressEdit(parent), name);
    UseFont(edit, FontRole::E, QPalette::Text);
    edit->setGeometry(box);
    edit->setTypingLimit(typingLimit);
    edit->setFlatBorder();
    edit->setText(text);
    return edit;
}

} // namespace

// Creates each panel before the function that fills it, since the children need it as their
// parent. The order also decides stacking, as later siblings lie above earlier ones: Panel1 covers
// the top 169 pixels of Panel4, Panel5 covers Panel4 from 263 to 273, and Panel3 covers Panel5
// from 312 to 321. Moving a creation changes which edge is seen.
void TMetronomForm::createControls() {
    setObjectName(QStringLiteral("MetronomForm"));
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    // With CustomizeWindowHint only the listed parts of the title bar are requested, so there is
    // no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Square, at the sizes window managers show.
    setWindowIcon(IconOfPngs(
        {QStringLiteral(":/orvanto/icon-16.png"), QStringLiteral(":/orvanto/icon-32.png"),
         QStringLiteral(":/orvanto/icon-64.png"), QStringLiteral(":/orvanto/icon-128.png")}));
    setFixedSize(ClientSize);
    UseFont(this, FontRole::W);
    setAutoFillBackground(true);
    // Read after UseFont, so the font color set there is kept. The window background becomes the
    // button color, the same one Panel4 is given below.
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);

    // Labels lie beneath the windowed controls of the same parent.
    Label1 = MakeLabel(this, "Label1", {480, 8, 233, 16}, FontRole::H, Sizing::Fixed,
                       QStringLiteral("Saved configurations:"));
    // Overlaps the right end of Label1, from 693 to 713, so it is created later to lie above it.
    MuveletLabel =
        MakeLink(this, "MuveletLabel", {693, 9, 42, 13}, QStringLiteral("Actions"), Qt::AlignRight);
    UpdateBrowser = Named(new QWidget(this), "UpdateBrowser");
    UpdateBrowser->setGeometry(496, 150, 60, 54);
    UpdateBrowser->setFocusPolicy(Qt::NoFocus);

    Panel4 = MakePanel(this, "Panel4", {0, 0, 473, 273}, palette().color(QPalette::Button));
    createControlsBand();
    Panel1 = MakePanel(this, "Panel1", {0, 0, 473, 169}, Legend);
    createLegendPanel();
    createSavedConfigurations();
    // Its place is inside MentesLista, so it has to be created after that list to appear above it
    // when shown.
    NyelvLista = MakeHiddenList<TextList>(this, "NyelvLista", {656, 72, 49, 97});
    Panel5 = MakePanel(this, "Panel5", {0, 263, 473, 58}, TapTempo);
    createTapTempoPanel();
    Panel3 = MakePanel(this, "Panel3", {0, 312, 473, 25}, Legend);
    createFooter();

    ImpExPopup = Named(new QMenu(this), "ImpExPopup");
    // The "(Del)" is plain caption text; no shortcut is bound to the action here.
    TorlesMenu =
        Named(ImpExPopup->addAction(QStringLiteral("Delete selected saved configuration (Del)")),
              "TorlesMenu");
    // The design's "-" caption marks a separator line; the line carries no text.
    N1 = Named(ImpExPopup->addSeparator(), "N1");
    KimentMenu =
        Named(ImpExPopup->addAction(QStringLiteral("Export saved configurations")), "KimentMenu");
    BetoltMenu =
        Named(ImpExPopup->addAction(QStringLiteral("Import saved configurations")), "BetoltMenu");

    NyelvLista->showTexts(texts_);

    setTabOrder();
}

// Panel4 starts at the window's corner, so these positions are window positions as well. The
// controls begin at 173 because Panel1 covers everything above 169.
void TMetronomForm::createControlsBand() {
    HangLabel = MakeLabel(Panel4, "HangLabel", {247, 236, 91, 16}, FontRole::C, Sizing::Fixed,
                          QStringLiteral("Hangero:"), Qt::AlignRight);
    // The Ü needs QStringLiteral; read as Latin-1, its two UTF-8 bytes would become two
    // characters.
    UtemLabel = MakeLabel(Panel4, "UtemLabel", {16, 236, 38, 16}, FontRole::C, Sizing::ToText,
                          QStringLiteral("Ütem:"));
    TempoLabel = MakeLabel(Panel4, "TempoLabel", {200, 173, 47, 16}, FontRole::C, Sizing::ToText,
                           QStringLiteral("Tempo:"));
    Label13 = MakeLabel(Panel4, "Label13", {168, 236, 49, 16}, FontRole::C, Sizing::Fixed,
                        QStringLiteral("Swing:"), Qt::AlignRight);

    UtemBeall = Named(new UpDown(Panel4, 1, 4, 3), "UtemBeall");
    UtemBeall->setGeometry(120, 233, 17, 25);
    // The start position and the text of TempoEdit below are both 120 and have to be changed
    // together. A tick every 4 steps divides the range of 280 into 70 intervals.
    TempoBeall = MakeSlider(Panel4, "TempoBeall", {8, 192, 457, 33}, 20, 300, 120);
    TempoBeall->setTickPosition(QSlider::TicksAbove);
    TempoBeall->setTickInterval(4);
    HangBeall = MakeSlider(Panel4, "HangBeall", {344, 232, 121, 25}, 0, 60, 30);
    HangBeall->setTickPosition(QSlider::NoTicks);
    TempoEdit = MakeEntryField(Panel4, "TempoEdit", {256, 173, 28, 18}, 3, QStringLiteral("120"));
    SwingCheck = Named(new SquareCheckBox(Panel4), "SwingCheck");
    SwingCheck->setGeometry(224, 236, 17, 17);
    // Reaches 4 pixels over UtemBeall (80 + 44 = 124 against 120) and lies above it, being created
    // later.
    UtemEdit = MakeEntryField(Panel4, "UtemEdit", {80, 235, 44, 20}, 5, QStringLiteral("4/4"));
}

void TMetronomForm::createLegendPanel() {
    Image1 = Named(
        new Picture({QStringLiteral(":/orvanto/logo.png"), QStringLiteral(":/orvanto/logo@2x.png"),
                     QStringLiteral(":/orvanto/logo@3x.png")},
                    Panel1),
        "Image1");
    Image1->setGeometry(16, 16, 121, 137);
    // Each row holds a reference to the member pointer, so the loop can store the new label
    // through it although the table is const. The labels form two columns, at 160 and 296, with
    // rows 24 pixels apart. The width is 0 because these labels are sized to their text.
    const struct {
        CaptionLabel*& label;
        const char* name;
        int x, y;
        const char* text;
    } legend[] = {
        {Label2, "Label2", 160, 56, "Grave: 30 - 40"},
        {Label3, "Label3", 160, 80, "Largo: 42 - 66"},
        {Label5, "Label5", 160, 104, "Adagio: 58 - 97"},
        {Label6, "Label6", 160, 128, "Lento: 52 - 108"},
        {Label7, "Label7", 296, 56, "Antante: 56 - 88"},
        {Label8, "Label8", 296, 80, "Moderato: 66 - 126"},
        {Label9, "Label9", 296, 104, "Allegro: 84 - 144"},
        {Label10, "Label10", 296, 128, "Presto: 100 - 152"},
    };
    for (const auto& l : legend)
        l.label = MakeLabel(Panel1, l.name, {l.x, l.y, 0, 16}, FontRole::L, Sizing::ToText,
                            QString::fromLatin1(l.text));
    // Shares the box of Image1 and has to be created after it, or the picture would cover the
    // frame.
    Bevel1 = Named(new BevelFrame(Panel1), "Bevel1");
    Bevel1->setGeometry(16, 16, 121, 137);
    Label11 = MakeLabel(Panel1, "Label11", {160, 19, 230, 16}, FontRole::H, Sizing::ToText,
                        QStringLiteral("Common tempo definitions in music:"));

    Panel2 = MakePanel(Panel1, "Panel2", {446, 16, 17, 137}, IndicatorBack,
                       BevelPanel::Bevel::RaisedOnly);
    UtemSav = Named(new IndicatorBar(Panel2), "UtemSav");
    // Fills Panel2 completely; the two sizes have to change together.
    UtemSav->setGeometry(0, 0, 17, 137);
    UtemSav->setFocusPolicy(Qt::NoFocus);
    RegLista = MakeHiddenList<QListWidget>(Panel1, "RegLista", {290, 70, 121, 97});
}

// Sets up only the view and the panel for saving below it; no model is attached here.
void TMetronomForm::createSavedConfigurations() {
    MentesLista = Named(new QListView(this), "MentesLista");
    MentesLista->setGeometry(479, 28, 257, 214);
    UseFont(MentesLista, FontRole::G, QPalette::Text);
    // Its rows come from SavedNameList, sorted in the user's locale, ignoring
    // case; they are never edited.
    MentesLista->setSelectionMode(QAbstractItemView::SingleSelection);
    MentesLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and use that size for the rest, which fits because
    // SixteenPixelRows gives the same height for each.
    MentesLista->setUniformItemSizes(true);
    // A list of millions of rows is laid out a batch at a time between
    // events, not in one long stall; a list that fits one batch is laid out
    // at once.
    MentesLista->setLayoutMode(QListView::Batched);
    // A list of 100000 rows takes four batches, the last one partly filled.
    MentesLista->setBatchSize(32768);
    // The view does not take ownership of its delegate, so the delegate gets the list as its
    // parent and is destroyed with it.
    MentesLista->setItemDelegate(new SixteenPixelRows(MentesLista));

    Panel6 = MakePanel(this, "Panel6", {479, 250, 257, 81}, Legend);
    Label12 = MakeLabel(Panel6, "Label12", {0, 39, 53, 13}, FontRole::S, Sizing::Fixed,
                        QStringLiteral("Name:"), Qt::AlignHCenter);
    MentesLabel =
        MakeLink(Panel6, "MentesLabel", {220, 60, 28, 13}, QStringLiteral("Save"), Qt::AlignRight);
    Label4 = MakeLabel(Panel6, "Label4", {7, 9, 180, 16}, FontRole::H, Sizing::ToText,
                       QStringLiteral("Save current configuration:"));
    // Made without MakeEntryField, so this field gets no typing limit, flat border or entry font
    // here.
    MentesEdit = Named(new KeyPressEdit(Panel6), "MentesEdit");
    MentesEdit->setGeometry(48, 36, 201, 21);
}

// Positions count from Panel5, so the button at 8 stands at 271 in the window. Panel3 covers the
// lowest 9 of the panel's 58 pixels, which leaves 49 for the contents.
void TMetronomForm::createTapTempoPanel() {
    Label14 = MakeLabel(Panel5, "Label14", {8, 8, 305, 13}, FontRole::B, Sizing::ToText,
                        QStringLiteral("Messen Sie das Tempo eines gehörten Musikstückes!"));
    Label15 = MakeLabel(
        Panel5, "Label15", {8, 27, 317, 13}, FontRole::W, Sizing::ToText,
        QStringLiteral("Klicken Sie viermal auf diese Taste rechts, im Tempo des Stückes ."));
    MessungsButton = Named(new TapButton(QStringLiteral("Tempomessung"), Panel5), "MessungsButton");
    MessungsButton->setGeometry(344, 8, 119, 35);
}

// RegLabel is the one label here that takes its caption from uiText while being built, so the
// texts have to be ready before createControls runs.
void TMetronomForm::createFooter() {
    RegLabel = MakeLabel(Panel3, "RegLabel", {134, 6, 329, 13}, FontRole::S, Sizing::Fixed,
                         uiText(13), Qt::AlignRight);
    NyelvLabel = MakeLink(Panel3, "NyelvLabel", {14, 6, 100, 13},
                          QStringLiteral("Frissítés letöltése"), Qt::AlignLeft);
}

// Runs last, since the chain needs controls from several of the create functions. The eight
// controls are linked by seven calls, each joining a control to its successor. The calls name
// QWidget because this method hides the inherited one.
void TMetronomForm::setTabOrder() {
    QWidget* const chain[] = {MentesLista, TempoBeall, TempoEdit,  HangBeall,
                              SwingCheck,  UtemEdit,   MentesEdit, MessungsButton};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    MentesLista->setFocus();
}

} // namespace orv
