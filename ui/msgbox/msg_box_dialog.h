// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <optional>
#include <vector>

namespace orv {

// A button of the message dialog: clicking it closes the dialog with its modal
// result; a cancel button is the one Escape clicks.
class MsgBoxButton final : public QPushButton {
    Q_OBJECT
public:
    MsgBoxButton(QWidget* parent, const QString& caption, int modalResult, bool cancel);

    int modalResult() const { return modalResult_; }
    bool cancel() const { return cancel_; }
    // The access key marked in the caption with "&", or a null character.
    QChar accessKey() const;

protected:
    bool event(QEvent* event) override;

private:
    int modalResult_;
    bool cancel_;
};

// The message dialog's window and keys. Enter and Space click the focused
// button (the button's own keys); Escape clicks the first cancel button or
// nothing; an access key, with or without Alt, clicks the first button whose
// caption marks it. The window cannot be closed other than by a button.
class MsgBoxDialog final : public QDialog {
    Q_OBJECT
public:
    explicit MsgBoxDialog(QWidget* owner);

    MsgBoxButton* addButton(const QString& caption, int modalResult, bool cancel);
    const std::vector<MsgBoxButton*>& buttons() const { return buttons_; }

    // Clicks the first button whose access key is key; false when none has it.
    bool pressAccessKey(QChar key);
    // Pixels of this color are see-through once the dialog is shown.
    void setTransparentColor(const QColor& color) { transparentColor_ = color; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<MsgBoxButton*> buttons_;
    std::optional<QColor> transparentColor_;
};

} // namespace orv
