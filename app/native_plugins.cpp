/*
 * Passes three registration functions in a fixed order to a registrar, which decides what to do
 * with each. The overload without arguments supplies the plain registrar, whose registerPlugin
 * ignores the name and calls the function.
 */
#include "native_plugins.h"

#include "playback/video_plugins.h"
#include "utils/secure_storage_plugin.h"

namespace lumivo {

void PluginRegistrar::registerPlugin(const char* name, Registration registration) {
    static_cast<void>(name);
    registration();
}

void registerNativePlugins(PluginRegistrar& registrar) {
    registrar.registerPlugin("SecureStoragePlugin", &registerSecureStoragePlugin);
    registrar.registerPlugin("VideoLibrariesPlugin", &registerVideoLibrariesPlugin);
    registrar.registerPlugin("VideoOutputPlugin", &registerVideoOutputPlugin);
}

void registerNativePlugins() {
    PluginRegistrar registrar;
    registerNativePlugins(registrar);
}

} // namespace lumivo
