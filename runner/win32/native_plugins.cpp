/*
 * Walks a fixed table and hands each plugin's registration function the registrar the engine
 * returns for that plugin's name.
 */
#include "native_plugins.h"

namespace {

struct NativePlugin {
    const char* registrarName;
    void (*registerWithRegistrar)(PluginRegistrar* registrar);
};

// Table order is registration order.
constexpr NativePlugin kPlugins[] = {
    {"SecureStoragePlugin", &SecureStoragePluginRegisterWithRegistrar},
    {"VideoLibrariesPlugin", &VideoLibrariesPluginRegisterWithRegistrar},
    {"VideoOutputPlugin", &VideoOutputPluginRegisterWithRegistrar},
};

} // namespace

void RegisterNativePlugins(Engine& engine) {
    for (const NativePlugin& plugin : kPlugins)
        plugin.registerWithRegistrar(engine.GetRegistrarForPlugin(plugin.registrarName));
}
