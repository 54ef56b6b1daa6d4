// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/shown_text.h"

#include "platform/text_codec.h"

#include <QWidget>

namespace orv {
namespace {

const QString ModifiedMark = QStringLiteral("[*]");
const QString DoubledMark = QStringLiteral("[*][*]");

} // namespace

QString ShownText(std::string_view bytes) {
    return FromCp1250(bytes.substr(0, MaxShownTextLength));
}

// A doubled "[*]" is shown as one literal "[*]".
void SetShownTitle(QWidget& window, const QString& title) {
    QString escaped = title;
    window.setWindowTitle(escaped.replace(ModifiedMark, DoubledMark));
}

QString ShownTitle(const QWidget& window) {
    QString title = window.windowTitle();
    return title.replace(DoubledMark, ModifiedMark);
}

} // namespace orv
