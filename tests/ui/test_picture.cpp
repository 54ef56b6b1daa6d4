// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The window's picture (the logo) at the screen's pixel density: of the
// images given at 1, 2 and 3 times its size, the one that suits the density
// is drawn, filling the widget's rectangle. Each image here is one colour, so
// that the colour on the screen tells which was drawn. ctest runs this at
// several scale factors (QT_SCALE_FACTOR).

#include "ui/widgets/picture.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace orv;

namespace {

constexpr QSize Logical(30, 40);
const QColor Colours[] = {Qt::red, Qt::green, Qt::blue};

} // namespace

class PictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QStringList scales_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        for (int scale = 1; scale <= 3; ++scale) {
            QImage image(Logical * scale, QImage::Format_ARGB32);
            image.fill(Colours[scale - 1]);
            scales_ << folder_.filePath(QStringLiteral("picture@%1x.png").arg(scale));
            QVERIFY(image.save(scales_.last(), "PNG"));
        }
    }

    void drawsTheScaleThatSuitsTheScreen() {
        QWidget window;
        window.resize(100, 100);
        Picture picture(scales_, &window);
        picture.setGeometry(10, 10, Logical.width(), Logical.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qreal density = window.devicePixelRatioF();
        const auto wanted = std::clamp(static_cast<int>(std::ceil(density - 0.01)), 1, 3);
        const QImage shown = picture.grab().toImage();
        QCOMPARE(shown.size(), (QSizeF(Logical) * density).toSize());
        // Inside, away from the edges that smooth scaling blends.
        for (const QPoint at : {QPoint(3, 3), QPoint(shown.width() / 2, shown.height() / 2),
                                QPoint(shown.width() - 4, shown.height() - 4)}) {
            QCOMPARE(shown.pixelColor(at), Colours[wanted - 1]);
        }
    }

    // Proportions kept, centred: a wider rectangle leaves its sides clear.
    void keepsItsProportions() {
        QWidget window;
        window.resize(200, 100);
        Picture picture(scales_, &window);
        picture.setGeometry(0, 0, 2 * Logical.width() + 20, Logical.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = picture.grab().toImage();
        const qreal density = window.devicePixelRatioF();
        const int middle = shown.height() / 2;
        QCOMPARE(shown.pixelColor(shown.width() / 2, middle).alpha(), 255);
        QCOMPARE(shown.pixelColor(static_cast<int>(2 * density), middle).alpha(), 0);
        QCOMPARE(
            shown.pixelColor(shown.width() - static_cast<int>(2 * density) - 1, middle).alpha(), 0);
    }

    // An image that cannot be read draws nothing, and nothing fails.
    void aMissingImageDrawsNothing() {
        Picture picture({QStringLiteral("/nonexistent/picture.png")}, nullptr);
        picture.resize(Logical);
        const QImage shown = picture.grab().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2).alpha(), 0);
        QVERIFY(ReadPng(QStringLiteral("/nonexistent/picture.png")).isNull());
    }
};

QTEST_MAIN(PictureTest)
#include "test_picture.moc"
