// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/picture.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orv {

Picture::Picture(QStringList scales, QWidget* parent)
    : QWidget(parent)
    , scales_(std::move(scales)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Picture::paintEvent(QPaintEvent*) {
    if (scales_.isEmpty())
        return;
    // A density a hair above a whole number (rounding) takes that number.
    const auto wanted = static_cast<qsizetype>(std::ceil(devicePixelRatioF() - 0.01));
    const qsizetype scale = std::clamp<qsizetype>(wanted, 1, scales_.size());
    if (scale != imageScale_) {
        image_ = ReadPng(scales_[scale - 1]);
        imageScale_ = scale;
    }
    if (image_.isNull())
        return;
    QSizeF size = image_.size();
    size.scale(rect().size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image_, QRectF(image_.rect()));
}

QPixmap ReadPng(const QString& file) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon IconOfPngs(std::initializer_list<QString> files) {
    QIcon icon;
    for (const QString& file : files)
        icon.addPixmap(ReadPng(file));
    return icon;
}

} // namespace orv
