#pragma once

// The page backdrop beside the two gradient rectangles it is drawn like, compared at
// places across the window: for its test with each renderer.

#include "../ui/quick_view.h"

#include <QImage>
#include <QTest>

#include <cstdlib>

namespace lumivo::test {

inline const QByteArray kBackdropScene = R"(
import QtQuick
import Lumivo
Item {
    PageBackdrop {
        objectName: "backdrop"
        width: parent.width / 2; height: parent.height
        topColor: "#141A2E"
        bottomColor: "#05060B"
        washColor: Qt.rgba(0.16, 0.2, 0.36, 0.35)
    }
    Item {
        x: parent.width / 2; width: parent.width / 2; height: parent.height
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#141A2E" }
                GradientStop { position: 1.0; color: "#05060B" }
            }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(0.16, 0.2, 0.36, 0.35) }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }
}
)";

inline void addBackdropSizes() {
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("then");
    QTest::newRow("as shown") << QSize(640, 360) << QSize(640, 360);
    QTest::newRow("window made larger") << QSize(400, 200) << QSize(1280, 720);
    QTest::newRow("window made smaller") << QSize(1280, 720) << QSize(480, 300);
}

// The backdrop's colours are the rectangles' (within a step or two of rounding and of
// its bands) at the first size and after the window was resized.
inline void checkBackdrop() {
    QFETCH(QSize, first);
    QFETCH(QSize, then);
    QuickView view(kBackdropScene, first);
    QVERIFY(view.show());
    QVERIFY(view.find(QStringLiteral("backdrop")));
    if (then != first) {
        view.window().resize(then);
        QTRY_COMPARE(view.root()->size(), QSizeF(then));
    }
    // On a real display the render thread takes the window's new size with a frame that
    // follows the resize: a grab can come before it.
    QImage shot;
    QTRY_COMPARE((shot = view.window().grabWindow()).size(), then);
    shot = shot.convertToFormat(QImage::Format_RGB32);
    const int half = shot.width() / 2;
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
               std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    for (const QPointF at : {QPointF(0, 0), QPointF(0.5, 0.5), QPointF(0.99, 0.99),
                             QPointF(0.1, 0.9), QPointF(0.9, 0.1), QPointF(0.3, 0.7)}) {
        const int x = int(at.x() * (half - 1));
        const int y = int(at.y() * (shot.height() - 1));
        const QRgb drawn = shot.pixel(x, y);
        const QRgb layered = shot.pixel(half + x, y);
        QVERIFY2(near(drawn, layered), qPrintable(QStringLiteral("at %1,%2: %3 against %4")
                                                      .arg(x)
                                                      .arg(y)
                                                      .arg(drawn, 0, 16)
                                                      .arg(layered, 0, 16)));
    }
}

} // namespace lumivo::test
