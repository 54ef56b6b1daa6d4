// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The yardstick for start-up: the least a Qt Widgets program does to show a
// window of the metronome's size with one line of text in it.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("A bare Qt window"));
    window.setAlignment(Qt::AlignCenter);
    window.setFixedSize(744, 336);
    window.show();
    return QApplication::exec();
}
