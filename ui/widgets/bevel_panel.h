// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QColor>
#include <QWidget>

namespace orv {

// A caption-less panel: a filled rectangle framed by an outer raised bevel and,
// optionally, an inner lowered one, each one pixel wide. Reports clicks on its
// own bare surface; clicks on the controls lying on it belong to them.
class BevelPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Bevel { RaisedLowered, RaisedOnly };

    BevelPanel(QWidget* parent, Bevel bevel, const QColor& color);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool onBareSurface(const QPoint& point) const;

    Bevel bevel_;
    QColor color_;
    bool pressed_ = false;
};

// A box frame drawn lowered, as around the logo picture.
class BevelFrame final : public QWidget {
    Q_OBJECT
public:
    explicit BevelFrame(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orv
