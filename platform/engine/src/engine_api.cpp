// The engine's C interface over EngineInstance.
#include "engine_instance.h"
#include "view_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <iostream>
#include <memory>

using plivora::engine::EngineInstance;
using plivora::engine::PluginRegistrar;
using plivora::engine::ViewWidget;

// Owns the engine outright: deleting the controller deletes the engine and its view, so an engine
// handed to a controller must not also go through PlivoraEngineDestroy.
struct PlivoraViewControllerImpl {
    std::unique_ptr<EngineInstance> engine;
};

namespace {

// The engine owns the application object when the process has none yet.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and uses argv for its whole life, so both have static
    // storage; locals would dangle once this function returns.
    static int argc = 1;
    static char name[] = "Plivora";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    // Otherwise closing the last window would make Qt quit the event loop, on which the engine's
    // queued answers and frame timers depend.
    QApplication::setQuitOnLastWindowClosed(false);
    (void)app;
}

PluginRegistrar* registrarFrom(PlivoraPluginRegistrarRef ref) {
    return reinterpret_cast<PluginRegistrar*>(ref);
}

} // namespace

PlivoraEngineRef PlivoraEngineCreate(const PlivoraEngineProperties* properties) {
    if (!properties)
        return nullptr;
    ensureApplication();
    return (new EngineInstance(*properties))->ref();
}

bool PlivoraEngineDestroy(PlivoraEngineRef engine) {
    if (!engine)
        return false;
    delete EngineInstance::from(engine);
    return true;
}

bool PlivoraEngineIsRunning(PlivoraEngineRef engine) {
    return engine && EngineInstance::from(engine)->isRunning();
}

// Gives null while the engine is not running, so a registrar can be had only once
// PlivoraViewControllerCreate has started it. The same name gives the same registrar again.
PlivoraPluginRegistrarRef PlivoraEngineGetPluginRegistrar(PlivoraEngineRef engine, const char* pluginName) {
    if (!engine || !pluginName)
        return nullptr;
    return reinterpret_cast<PlivoraPluginRegistrarRef>(EngineInstance::from(engine)->registrar(pluginName));
}

void PlivoraEngineSetNextFrameCallback(PlivoraEngineRef engine, void (*callback)(void*), void* userData) {
    if (engine)
        EngineInstance::from(engine)->addNextFrameCallback(callback, userData);
}

void PlivoraEngineReloadSystemFonts(PlivoraEngineRef engine) {
    if (engine)
        EngineInstance::from(engine)->reloadSystemFonts();
}

// With a null engine, channel or method the callback is never called. Otherwise the call is
// queued, and an answer arrives from the event loop after this function has returned.
void PlivoraEngineInvokeMethod(PlivoraEngineRef engine, const char* channel, const char* method,
                               const char* argumentsJson, PlivoraMethodResultCallback callback,
                               void* userData) {
    if (!engine || !channel || !method)
        return;
    EngineInstance::from(engine)->invoke(channel, method, argumentsJson ? argumentsJson : "null", callback,
                                         userData);
}

PlivoraViewControllerRef PlivoraViewControllerCreate(int width, int height, PlivoraEngineRef engine) {
    if (!engine)
        return nullptr;
    auto controller = std::make_unique<PlivoraViewControllerImpl>();
    // Ownership passes before run(), so a failed start deletes the engine too and leaves the
    // caller's reference dangling.
    controller->engine.reset(EngineInstance::from(engine));
    if (!controller->engine->run(width, height))
        return nullptr; // the engine goes with the controller
    return controller.release();
}

void PlivoraViewControllerDestroy(PlivoraViewControllerRef controller) {
    delete controller;
}

PlivoraEngineRef PlivoraViewControllerGetEngine(PlivoraViewControllerRef controller) {
    return controller ? controller->engine->ref() : nullptr;
}

PlivoraViewRef PlivoraViewControllerGetView(PlivoraViewControllerRef controller) {
    if (!controller)
        return nullptr;
    return reinterpret_cast<PlivoraViewRef>(controller->engine->view());
}

void PlivoraViewControllerForceRedraw(PlivoraViewControllerRef controller) {
    if (controller)
        controller->engine->forceRedraw();
}

bool PlivoraViewControllerHandleTopLevelWindowProc(PlivoraViewControllerRef controller, HWND, UINT, WPARAM,
                                                   LPARAM, LRESULT* result) {
    // The view follows its window through Qt's own events; no top-level message needs the engine yet.
    if (!controller || !result)
        return false;
    return false;
}

// Casts back to ViewWidget, the type PlivoraViewControllerGetView started from, before converting
// to the QWidget base, whose address may differ from the object's.
HWND PlivoraViewGetHWND(PlivoraViewRef view) {
    // A window of the Win32 stand-in is the address of its widget.
    return reinterpret_cast<HWND>(static_cast<QWidget*>(reinterpret_cast<ViewWidget*>(view)));
}

UINT PlivoraGetDpiForMonitor(HMONITOR monitor) {
    ensureApplication();
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        // The handle is compared, never dereferenced, so one whose screen is gone finds no match
        // and falls back to the primary screen.
        if (reinterpret_cast<HMONITOR>(s) == monitor)
            screen = s;
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A ratio of 1.25 gives 120 and 1.5 gives 144.
    return screen ? static_cast<UINT>(std::lround(96.0 * screen->devicePixelRatio())) : 96;
}

void PlivoraResyncOutputStreams(void) {
    std::ios::sync_with_stdio(true);
    // A stream whose earlier write failed discards its output until its error flags are cleared.
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

// The text belongs to the registrar and lasts as long as its engine.
const char* PlivoraRegistrarGetPluginName(PlivoraPluginRegistrarRef registrar) {
    return registrar ? registrarFrom(registrar)->name.c_str() : nullptr;
}

void PlivoraRegistrarSetMethodHandler(PlivoraPluginRegistrarRef registrar, const char* channel,
                                      PlivoraMethodHandler handler, void* userData) {
    if (!registrar || !channel)
        return;
    // Handlers are kept by channel for the whole engine, not by registrar: a second one for a
    // channel replaces the first, and a null one removes it.
    EngineInstance::from(registrarFrom(registrar)->engine)->setMethodHandler(channel, handler, userData);
}

void PlivoraRegistrarSetDestructionHandler(PlivoraPluginRegistrarRef registrar, void (*handler)(void*),
                                           void* userData) {
    if (!registrar)
        return;
    // One handler a registrar: a later call replaces it, null clears it. It runs in the engine's
    // destructor, after the view is deleted.
    registrarFrom(registrar)->destructionHandler = handler;
    registrarFrom(registrar)->destructionData = userData;
}
