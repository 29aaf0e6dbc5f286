#pragma once

#include <QStringList>

class QQuickView;

namespace lumivo {

// The app's entry point, run by the runner once its window exists: runs the start-up
// steps in their order and puts the root view into `view`. The arguments arrive as
// UTF-8 and are ignored. Returns false when the root view cannot be created.
bool appMain(QQuickView& view, const QStringList& arguments);

} // namespace lumivo
