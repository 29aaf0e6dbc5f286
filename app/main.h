#pragma once

#include <QStringList>

class QQuickView;

namespace lumivo {

// The app's entry point, run by the runner once its window exists: runs the start-up
// steps in their order and puts the root view into `view`. The arguments arrive as
// UTF-8 and are ignored. Returns false when the root view cannot be created.
bool appMain(QQuickView& view, const QStringList& arguments);

// Takes the app out of `view` before the view goes, while every item still stands: the
// focus engine stops following the focus and the focus leaves the pages, the pages
// leave the navigator (their states close, so a player saves where it was), then the
// root view goes. Whoever destroys the view calls it first (the runner, the page tests);
// writes the pages leave queued on the catalog's background connection are finished
// when the application object ends.
void appEnd(QQuickView& view);

} // namespace lumivo
