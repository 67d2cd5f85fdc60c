#pragma once
#include "engine_description.h"

#include <plivora_engine.h>

#include <functional>
#include <string>

namespace plivora {

// An engine made from a start-up description. It runs once a view controller has started it.
class Engine {
public:
    explicit Engine(const EngineDescription& description);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool running() const;
    // The registrar of a plug-in; nullptr, with a message on stderr, while the engine is not running.
    PlivoraPluginRegistrarRef registrarForPlugin(const std::string& pluginName);
    // Runs `callback` once, after the next frame has been drawn (replaces a callback not yet run).
    void setNextFrameCallback(std::function<void()> callback);
    void reloadSystemFonts();

    // Hands the engine to its owner (the view controller); this object keeps using it.
    PlivoraEngineRef relinquish();
    PlivoraEngineRef ref() const { return m_engine; }

private:
    static void runNextFrameCallback(void* self);

    PlivoraEngineRef m_engine = nullptr;
    bool m_owned = true;
    std::function<void()> m_nextFrameCallback;
    bool m_nextFrameCallbackSet = false;
};

} // namespace plivora
