#pragma once
#include <engine.h>

#include <windows.h>

// The three native plug-ins, loaded at run time from the data directory beside the executable and
// registered with the engine in the order printing, share, URL launcher. Their libraries stay loaded
// until the process ends: work that a plug-in started (a share waiting for the file manager, pages
// rendering on the thread pool) may finish after the engine is gone, and must still find its code.
class PluginRegistrant {
public:
    // Loads each plug-in's library, resolves its registration function and calls it with the plug-in's
    // registrar. At the first plug-in that cannot be loaded or lacks its registration function, writes
    // the plug-in and the reason to standard error and returns false.
    static bool registerPlugins(plivora::Engine& engine);
};
