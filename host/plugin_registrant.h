#pragma once
#include <engine.h>

#include <windows.h>

#include <vector>

// The three native plug-ins, loaded at run time from the data directory beside the executable and
// registered with the engine in the order printing, share, URL launcher. Their libraries stay loaded
// until unload(), which runs once the engine that they serve is gone.
class PluginRegistrant {
public:
    PluginRegistrant() = default;
    ~PluginRegistrant();
    PluginRegistrant(const PluginRegistrant&) = delete;
    PluginRegistrant& operator=(const PluginRegistrant&) = delete;

    // Loads each plug-in's library, resolves its registration function and calls it with the plug-in's
    // registrar. At the first plug-in that cannot be loaded or lacks its registration function, writes
    // the plug-in and the reason to standard error and returns false (the plug-ins before it stay
    // loaded until unload()). Libraries of an earlier registration are freed first.
    bool registerPlugins(plivora::Engine& engine);
    // Frees the plug-in libraries. The engine that they were registered with must be destroyed first.
    void unload();

private:
    std::vector<HMODULE> m_modules;
};
