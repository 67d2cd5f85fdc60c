#include "engine.h"

#include <iostream>
#include <vector>

namespace plivora {

Engine::Engine(const EngineDescription& description) {
    std::vector<const char*> argv;
    for (const auto& argument : description.entryPointArguments())
        argv.push_back(argument.c_str());
    PlivoraEngineProperties properties{};
    properties.assets_path = description.assetsPath().c_str();
    properties.icu_data_path = description.icuDataPath().c_str();
    properties.app_library_path = description.appLibraryPath().c_str();
    properties.entry_point = description.entryPoint().empty() ? nullptr : description.entryPoint().c_str();
    properties.entry_point_argc = static_cast<int>(argv.size());
    properties.entry_point_argv = argv.empty() ? nullptr : argv.data();
    m_engine = PlivoraEngineCreate(&properties);
}

Engine::~Engine() {
    if (m_engine && m_owned)
        PlivoraEngineDestroy(m_engine);
}

bool Engine::running() const {
    return m_engine && PlivoraEngineIsRunning(m_engine);
}

PlivoraPluginRegistrarRef Engine::registrarForPlugin(const std::string& pluginName) {
    if (!running()) {
        std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
                  << std::endl;
        return nullptr;
    }
    return PlivoraEngineGetPluginRegistrar(m_engine, pluginName.c_str());
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    m_nextFrameCallback = std::move(callback);
    if (!m_engine || m_nextFrameCallbackSet)
        return;
    m_nextFrameCallbackSet = true;
    PlivoraEngineSetNextFrameCallback(m_engine, &Engine::runNextFrameCallback, this);
}

void Engine::runNextFrameCallback(void* self) {
    auto* engine = static_cast<Engine*>(self);
    engine->m_nextFrameCallbackSet = false;
    std::function<void()> callback = std::move(engine->m_nextFrameCallback);
    engine->m_nextFrameCallback = nullptr;
    if (callback)
        callback();
}

void Engine::reloadSystemFonts() {
    if (m_engine)
        PlivoraEngineReloadSystemFonts(m_engine);
}

PlivoraEngineRef Engine::relinquish() {
    m_owned = false;
    return m_engine;
}

} // namespace plivora
