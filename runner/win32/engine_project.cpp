/*
 * Builds the runtime file paths below a folder; the entry point and its arguments stay empty.
 */
#include "engine.h"

EngineProject EngineProject::FromFolder(const std::wstring& folder) {
    EngineProject project;
    project.assetsPath = folder + L"\\ui_assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.aotLibraryPath = folder + L"\\app.so";
    return project;
}
