#pragma once

class QQmlEngine;

namespace lumivo {

class AppSettings;

// Everything an engine needs before it loads any of our QML: the module's import path,
// the image provider, and the language (the toolkit's own translations and our text
// table), which follows the settings from then on. The root view and the page tests
// share it.
void prepareQmlEngine(QQmlEngine& engine, AppSettings& settings);

} // namespace lumivo
