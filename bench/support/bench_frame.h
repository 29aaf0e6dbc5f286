#pragma once

// The app's frame in a window, as the program shows it, for the benchmarks that measure
// pages in it.

#include "ui/app_settings.h"
#include "ui/frame_animation_driver.h"
#include "ui/qml_setup.h"

#include <QColor>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

#include <QCoroTask>

#include <cstdio>

namespace lumivo::bench {

// Loads the settings, prepares the engine and the animations' driver and puts the frame
// into a 1280×720 view; the component must outlive the view. Null (with the reason
// printed) when the frame fails.
inline QQuickItem* loadFrame(QQuickView& view, QQmlComponent& component) {
    AppSettings* settings = QCoro::waitFor(AppSettings::load());
    prepareQmlEngine(*view.engine(), *settings);
    // As the program does: with the software renderer the animations advance per frame.
    FrameAnimationDriver::follow(&view);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(QColor(0x0B, 0x10, 0x1A));
    component.setData("import QtQuick\nimport Lumivo\nAppFrame {}\n",
                      QUrl(QStringLiteral("qrc:/Lumivo/bench/Frame.qml")));
    auto* frame = qobject_cast<QQuickItem*>(component.create());
    if (!frame) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    view.setContent(component.url(), &component, frame);
    return frame;
}

// The shown item named `name` below `root`, views' delegates included (they are the
// view's children as items only; a view keeps hidden delegates for reuse, under the names
// they had).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace lumivo::bench
