// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Handlers of the saved configurations: save, load, delete, export and import.
// Every store operation and file access runs off the UI thread (RunAwayFromUi,
// and the store's registry for Load, which sets controls between its reads
// and writes) while the UI thread waits in a local event loop.

#include "core/message_dialog.h"
#include "platform/away_from_ui.h"
#include "platform/text_codec.h"
#include "store/exchange_file.h"
#include "ui/metronom_form.h"
#include "ui/saved_name_list.h"
#include "ui/widgets/caption_label.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/key_press_edit.h"
#include "ui/widgets/reporting_slider.h"
#include "ui/widgets/square_check_box.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QListView>
#include <algorithm>
#include <exception>

namespace orv {
namespace {

// The key code of the Delete key as the list's key-down handler receives it.
constexpr int DeleteKey = 46;
// A name wider than this many pixels in the name field's font is refused.
constexpr int MaxNameWidth = 192;
// Every message and question of the saved configurations carries UI text 25
// as its caption.
constexpr int CaptionText = 25;
// UI texts of the messages.
constexpr int EmptyNameText = 14;
constexpr int NameExistsText = 15;
constexpr int NothingSelectedText = 16;
constexpr int DeleteQuestionText = 17;
constexpr int NothingToExportText = 18;
constexpr int CannotWriteText = 19;
constexpr int NotExchangeFileText = 20;
constexpr int OverwriteQuestionText = 21;

// The settings of the two file dialogs, fixed in the program.
const FileDialogSettings& ExportDialog() {
    static const FileDialogSettings settings{
        .title = "\xDCtembe\xE1ll\xEDt\xE1sok kiment\xE9se", // Windows-1250
        .filterLabel = "Orvanto (*.zelk)",
        .filterPattern = "*.zelk",
        .defaultSuffix = "zelk",
        .confirmOverwrite = true,
    };
    return settings;
}

const FileDialogSettings& ImportDialog() {
    static const FileDialogSettings settings{
        .title = "",
        .filterLabel = "Orvanto (*.zelk)",
        .filterPattern = "*.zelk",
        .defaultSuffix = "zelk",
        .confirmOverwrite = false,
    };
    return settings;
}

// Shows UI text n (plus a suffix) under the caption; the caption is read
// first, so a short language file fails on index 25 before the message.
int Show(MessageDialog& dialogs, const UiTextTable& texts, int n, std::int32_t style,
         const std::string& suffix = {}) {
    const std::string caption(texts.Text(CaptionText));
    const std::string text = std::string(texts.Text(n)) + suffix;
    return dialogs.show(text, caption, style);
}

// Runs an action when the scope ends, however it ends.
template <typename Action> class AtScopeEnd {
public:
    explicit AtScopeEnd(Action action)
        : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Action action_;
};

// Hands the events of one object to a function before the object sees them;
// the function returns true to swallow an event.
class EventHook final : public QObject {
public:
    EventHook(QObject* watched, std::function<bool(QEvent*)> hook)
        : QObject(watched)
        , hook_(std::move(hook)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

private:
    std::function<bool(QEvent*)> hook_;
};

} // namespace

void TMetronomForm::attachSavedConfigurationHandlers() {
    savedNames_ = std::make_unique<SavedNameList>(*MentesLista);
    connect(MentesLabel, &CaptionLabel::clicked, this,
            [this] { handle([this] { MentesLabelClick(); }); });
    MentesEdit->setOnKeyPress([this](char& key) { handle([&] { MentesEditKeyPress(key); }); });
    connect(MentesEdit, &QLineEdit::textChanged, this,
            [this] { handle([this] { MentesEditChange(); }); });
    connect(TorlesMenu, &QAction::triggered, this,
            [this] { handle([this] { TorlesMenuClick(); }); });
    connect(KimentMenu, &QAction::triggered, this,
            [this] { handle([this] { KimentMenuClick(); }); });
    connect(BetoltMenu, &QAction::triggered, this,
            [this] { handle([this] { BetoltMenuClick(); }); });
    new EventHook(MentesLista, [this](QEvent* event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        int down = press->key() == Qt::Key_Delete ? DeleteKey : 0;
        handle([&] { MentesListaKeyDown(down); });
        const bool enter = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter;
        if (!enter)
            return false;
        char key = EnterKey;
        handle([&] { MentesListaKeyPress(key); });
        return key == 0;
    });
    // The first click of a double-click has already selected the item under it.
    new EventHook(MentesLista->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonDblClick)
            handle([this] { MentesListaDblClick(); });
        return false;
    });
}

void TMetronomForm::ListSavedConfigurations() {
    WaitForSavedNames();
    auto names = std::make_shared<std::vector<std::string>>();
    auto read = [this, names] { *names = store_.Names(); };
    auto arrived = [this, names](const std::exception_ptr& error) {
        handle([&] {
            if (error)
                std::rethrow_exception(error);
            listedNames_ = std::move(*names);
            if (painted_)
                fillListedNames();
        });
    };
    listing_ = std::make_unique<WorkAwayFromUi>(std::move(read), std::move(arrived));
}

void TMetronomForm::WaitForSavedNames() {
    if (listing_)
        listing_->wait();
    fillListedNames();
}

void TMetronomForm::fillListedNames() {
    if (!listedNames_)
        return;
    const std::vector<std::string> names = std::move(*listedNames_);
    listedNames_.reset();
    savedNames_->fill(names);
}

// --- Save, load, delete --------------------------------------------------------

void TMetronomForm::MentesLabelClick() {
    const BeatPause pause(engine());
    WaitForSavedNames();
    const std::string name = ToCp1250(MentesEdit->text()).value_or(state_.LastGoodName);
    const Configuration current{state_.BeatsPerBar, state_.NoteValue, TempoBeall->position(),
                                SwingCheck->isChecked()};
    switch (RunAwayFromUi([&] { return store_.Save(name, current); })) {
    case ConfigurationStore::SaveResult::EmptyName:
        Show(services_.dialogs, texts_, EmptyNameText, MessageDialog::Ok);
        break;
    case ConfigurationStore::SaveResult::NameExists:
        Show(services_.dialogs, texts_, NameExistsText, MessageDialog::Ok);
        break;
    case ConfigurationStore::SaveResult::Saved:
        savedNames_->add(name);
        MentesEdit->setText(QString());
        break;
    }
}

void TMetronomForm::MentesEditKeyPress(char& key) {
    if (key != EnterKey)
        return;
    key = 0;
    MentesLabelClick();
}

// A name that would be too wide for the field, that holds a character
// Windows-1250 cannot store, or a control character (codes below 32 and 127;
// the C1 controls are not in the code page), is undone whole: an exchange
// file carries one name per line, and a line break, a zero byte or another
// control character in a name would come back as a different name or none.
void TMetronomForm::MentesEditChange() {
    const QString text = MentesEdit->text();
    const auto bytes = ToCp1250(text);
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 32 || c == '\x7F'; };
    if (bytes && std::none_of(bytes->begin(), bytes->end(), control) &&
        QFontMetrics(MsSansSerifFont(11)).horizontalAdvance(text) <= MaxNameWidth) {
        state_.LastGoodName = *bytes;
        return;
    }
    MentesEdit->setText(FromCp1250(state_.LastGoodName));
    MentesEdit->setCursorPosition(static_cast<int>(MentesEdit->text().size()));
    MentesEdit->deselect();
}

// The stored configuration goes into the controls in the order the fields
// are read: the bar restarts, then the time signature, the tempo and swing.
// Each change runs the control's handler, as a change by the user would. The
// first field that fails ends the load with its error, after what came before
// it took effect; a bar of fewer than one beat fails at the indicator, before a
// bad note value does.
void TMetronomForm::MentesListaDblClick() {
    WaitForSavedNames();
    const std::string name = savedNames_->nameAt(savedNames_->selectedIndex());
    const StoredConfiguration loaded = store_.Load(name);
    state_.BeatCounter = 0;
    if (!loaded.beatsPerBar)
        std::rethrow_exception(loaded.failure);
    const std::int32_t beats = *loaded.beatsPerBar;
    const std::int32_t noteValue = loaded.noteValue.value_or(state_.NoteValue);
    const std::string field = std::to_string(beats) + "/" + std::to_string(noteValue);
    ApplyTimeSignature(state_, *UtemSav, TimeSignature{beats, noteValue, field});
    if (!loaded.noteValue)
        std::rethrow_exception(loaded.failure);
    UtemEdit->setText(QString::fromLatin1(field));
    if (!loaded.tempo)
        std::rethrow_exception(loaded.failure);
    SetTempoPosition(*loaded.tempo);
    if (loaded.swing)
        SetSwingChecked(*loaded.swing == 1);
    else
        store_.CompleteSwing(name, loaded);
}

void TMetronomForm::MentesListaKeyPress(char& key) {
    if (key != EnterKey)
        return;
    key = 0;
    MentesListaDblClick();
}

void TMetronomForm::MentesListaKeyDown(int& key) {
    if (key == DeleteKey && savedNames_->selectedIndex() >= 0)
        TorlesMenuClick();
}

void TMetronomForm::TorlesMenuClick() {
    const BeatPause pause(engine());
    WaitForSavedNames();
    const int index = savedNames_->selectedIndex();
    if (index < 0) {
        Show(services_.dialogs, texts_, NothingSelectedText, MessageDialog::Ok);
        return;
    }
    const std::string name = savedNames_->nameAt(index);
    if (Show(services_.dialogs, texts_, DeleteQuestionText, MessageDialog::YesNo,
             " " + name + " ?") != MessageDialog::ResultYes)
        return;
    // A removal that fails leaves the row: the store still holds the entry,
    // and the error report says so.
    RunAwayFromUi([&] { store_.Delete(name); });
    savedNames_->removeAt(index);
    if (savedNames_->count() > 0)
        savedNames_->select(index > 0 ? index - 1 : 0);
}

// --- Export and import ---------------------------------------------------------

// A file that can be replaced is replaced whole or not at all, so a failed
// export keeps what it held before (see WriteExchangeFile).
void TMetronomForm::KimentMenuClick() {
    const BeatPause pause(engine());
    WaitForSavedNames();
    if (savedNames_->count() == 0) {
        Show(services_.dialogs, texts_, NothingToExportText, MessageDialog::Ok);
        return;
    }
    if (const std::string chosen = services_.files.chooseSaveFile(ExportDialog(), exportFileName_);
        !chosen.empty())
        exportFileName_ = chosen;
    if (exportFileName_.empty())
        return;
    const AtScopeEnd forget([this] { exportFileName_.clear(); });
    const std::vector<std::string> names = savedNames_->names();
    const std::string target = exportFileName_;
    if (!RunAwayFromUi([&] { return WriteExchangeFile(target, store_.Export(names)); }))
        Show(services_.dialogs, texts_, CannotWriteText, MessageDialog::Ok);
}

void TMetronomForm::BetoltMenuClick() {
    const BeatPause pause(engine());
    WaitForSavedNames();
    if (const std::string chosen = services_.files.chooseOpenFile(ImportDialog(), importFileName_);
        !chosen.empty())
        importFileName_ = chosen;
    if (importFileName_.empty())
        return;
    const AtScopeEnd forget([this] { importFileName_.clear(); });
    const std::string source = importFileName_;
    auto bytes = RunAwayFromUi([&] {
        auto file = ReadImportFile(source);
        if (file && !IsExchangeFile(*file))
            file.reset();
        return file;
    });
    if (!bytes) {
        Show(services_.dialogs, texts_, NotExchangeFileText, MessageDialog::Ok);
        return;
    }
    const bool overwrite = Show(services_.dialogs, texts_, OverwriteQuestionText,
                                MessageDialog::YesNo) == MessageDialog::ResultYes;
    // The stored names join the list together, also when a write fails; the
    // file's bytes go first.
    PackedNames stored;
    std::exception_ptr failure;
    try {
        RunAwayFromUi([&] {
            store_.Import(*bytes, overwrite,
                          [&stored](const std::string& name) { stored.add(name); });
        });
    } catch (...) {
        failure = std::current_exception();
    }
    bytes.reset();
    savedNames_->add(std::move(stored));
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orv
