#pragma once

#include "fixture_server.h"
#include "page_harness.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QVariantMap>

// Pieces of QML on a page of the harness, and pictures for them, for the tests of the
// shared components.
namespace lumivo::test {

// A piece of QML (with `import QtQuick` and `import Lumivo` in front) shown on a fresh
// page of the harness, filling it. Null, with the errors printed, when it does not build.
inline QQuickItem* showOnPage(PageHarness& harness, const QByteArray& qml,
                              const QVariantMap& properties = {}) {
    QQuickItem* page = harness.push(QStringLiteral("LPage"));
    if (!page)
        return nullptr;
    QQmlComponent component(harness.view().engine());
    component.setData("import QtQuick\nimport Lumivo\n" + qml,
                      QUrl(QStringLiteral("qrc:/Lumivo/test/Scene.qml")));
    QObject* object = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning().noquote() << component.errorString();
        delete object;
        return nullptr;
    }
    item->setParent(page);
    item->setParentItem(page);
    item->setSize(page->size());
    const auto follow = [item, page] { item->setSize(page->size()); };
    QObject::connect(page, &QQuickItem::widthChanged, item, follow);
    QObject::connect(page, &QQuickItem::heightChanged, item, follow);
    harness.settle();
    // Unless something in it took the focus when shown (autofocus), the piece gets it.
    QQuickItem* focused = harness.focused();
    if (!focused || (focused != item && !item->isAncestorOf(focused)))
        item->forceActiveFocus();
    harness.settle();
    return item;
}

// The item named `name` in the item tree under `root` (view delegates included, which
// are not QObject children of their view).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A poster-like picture of `width` × `height` with `label` on it, as JPEG.
inline QByteArray posterPicture(int width, int height, int hue, const QString& label = {}) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor::fromHsv(hue % 360, 170, 210));
    g.setColorAt(1, QColor::fromHsv((hue + 140) % 360, 200, 70));
    p.fillRect(image.rect(), g);
    if (!label.isEmpty()) {
        QFont font;
        font.setPixelSize(height / 9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 230));
        p.drawText(image.rect().adjusted(width / 10, 0, -width / 10, -height / 8),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, label);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 88);
    return bytes;
}

// Serves /poster/<n>.jpg for any n (a different colour for each) and 404 elsewhere.
inline void servePosters(FixtureServer& server) {
    server.fallback([](const RecordedRequest& request) {
        static const QRegularExpression pattern(QStringLiteral("^/poster/(\\d+)\\.jpg$"));
        const auto match = pattern.match(request.path);
        if (!match.hasMatch())
            return FixtureRoute::text("no", "text/plain", 404);
        const int n = match.captured(1).toInt();
        return FixtureRoute::text(posterPicture(300, 450, n * 47), "image/jpeg");
    });
}

} // namespace lumivo::test
