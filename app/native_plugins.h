#pragma once

namespace lumivo {

// What the window's side hands each native plugin as it registers. The runner's window
// is one; tests record its calls.
class PluginRegistrar {
public:
    using Registration = void (*)();

    virtual ~PluginRegistrar() = default;
    // Runs `registration`, the named plugin's own; by default nothing else.
    virtual void registerPlugin(const char* name, Registration registration);
};

// Registers the secure store, the video libraries and the video output, in that order.
// QML that imports Lumivo.Video loads only after this. Safe to call again.
void registerNativePlugins(PluginRegistrar& registrar);
// The same through the default registrar, for code that loads QML without the runner.
void registerNativePlugins();

} // namespace lumivo
