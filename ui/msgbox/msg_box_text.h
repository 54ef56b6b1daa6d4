// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QStringList>
#include <QWidget>

namespace orv {

// The message of the dialog, sized to its text as a self-sizing label: plain
// text, never markup, a line for each line break (CR LF, CR or LF), no word
// wrap, tabs expanded, "&" marking an access key (shown underlined, "&&" shows
// "&"). Lines stand a design line height apart, the same as the window's labels.
// Screen readers find it as static text named with the text as shown.
class MsgBoxText final : public QWidget {
    Q_OBJECT
public:
    explicit MsgBoxText(QWidget* parent);

    // Sets the text and sizes the label to it; the font must be set first.
    void setText(const QString& text);
    const QStringList& lines() const { return lines_; }
    // The text as it is drawn: lines joined by "\n", access-key marks removed.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineHeight() const;

    QStringList lines_;
};

} // namespace orv
