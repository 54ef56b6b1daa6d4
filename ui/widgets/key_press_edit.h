// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QLineEdit>
#include <functional>

namespace orv {

// The character a key-press handler receives for Enter.
inline constexpr char EnterKey = 13;

// A one-line edit field that hands each typed character to a key-press handler
// first, which may consume it by replacing it with NUL (Enter arrives as 13).
// Its length limit applies to typing only; text set by the program may be longer.
class KeyPressEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyPressEdit(QWidget* parent = nullptr);

    void setOnKeyPress(std::function<void(char& key)> handler) { onKeyPress_ = std::move(handler); }
    void setTypingLimit(int characters);
    // A flat one-pixel frame in place of the standard edit border.
    void setFlatBorder();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(char& key)> onKeyPress_;
    bool flat_ = false;
};

} // namespace orv
