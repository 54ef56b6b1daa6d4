// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace orv {

// A PNG picture that fills its rectangle, keeping its proportions, centred,
// on a transparent background. It is given at 1, 2, 3... times its size; only
// the one that suits the screen's pixel density is read (the next larger,
// scaled down smoothly; the largest where the density is higher still).
class Picture final : public QWidget {
    Q_OBJECT
public:
    Picture(QStringList scales, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QStringList scales_;
    QPixmap image_;
    qsizetype imageScale_ = 0; // which of scales_ image_ holds; 0: none yet
};

// A PNG image, read by the PNG reader itself: Qt's image format plugins are
// not loaded to guess the format. Null when it cannot be read.
QPixmap ReadPng(const QString& file);

// An icon of the PNG images given, each at its own size.
QIcon IconOfPngs(std::initializer_list<QString> files);

} // namespace orv
