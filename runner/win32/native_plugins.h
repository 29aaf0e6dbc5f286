#pragma once

#include "engine.h"

// Each plugin library's one registration function.
void SecureStoragePluginRegisterWithRegistrar(PluginRegistrar* registrar);
void VideoLibrariesPluginRegisterWithRegistrar(PluginRegistrar* registrar);
void VideoOutputPluginRegisterWithRegistrar(PluginRegistrar* registrar);

// Registers the secure store, the video libraries and the video output with the
// engine, in that order, each through its own registrar.
void RegisterNativePlugins(Engine& engine);
