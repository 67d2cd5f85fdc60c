#pragma once
// The UI engine as the host program sees it: an engine made from a start-up description, a view
// controller that owns and starts it, the view's native window, plug-in registrars, frame callbacks.

#include <windows.h>

#include "plivora_engine_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlivoraViewControllerImpl* PlivoraViewControllerRef;
typedef struct PlivoraViewImpl* PlivoraViewRef;

// The start-up description. Relative paths are anchored at the directory of the running executable;
// backslashes and slashes both separate directories.
typedef struct {
    // Directory of the application's assets.
    const wchar_t* assets_path;
    // The ICU data file: accepted for compatibility and not read (the system's ICU is used).
    const wchar_t* icu_data_path;
    // The application library whose entry point the engine runs.
    const wchar_t* app_library_path;
    // Name of the entry point; NULL or empty for the default, PLIVORA_APP_DEFAULT_ENTRY_POINT.
    const char* entry_point;
    // UTF-8 arguments handed to the entry point.
    int entry_point_argc;
    const char** entry_point_argv;
} PlivoraEngineProperties;

// Creates an engine that is not running yet. NULL when the description is unusable.
PLIVORA_ENGINE_EXPORT PlivoraEngineRef PlivoraEngineCreate(const PlivoraEngineProperties* properties);
// Destroys an engine that no view controller owns.
PLIVORA_ENGINE_EXPORT bool PlivoraEngineDestroy(PlivoraEngineRef engine);
PLIVORA_ENGINE_EXPORT bool PlivoraEngineIsRunning(PlivoraEngineRef engine);
// The registrar of a plug-in (the same one for the same name); NULL when the engine is not running.
PLIVORA_ENGINE_EXPORT PlivoraPluginRegistrarRef PlivoraEngineGetPluginRegistrar(PlivoraEngineRef engine,
                                                                                const char* plugin_name);
// Calls `callback` once, after the next frame of the view has been drawn.
PLIVORA_ENGINE_EXPORT void PlivoraEngineSetNextFrameCallback(PlivoraEngineRef engine, void (*callback)(void*),
                                                             void* user_data);
PLIVORA_ENGINE_EXPORT void PlivoraEngineReloadSystemFonts(PlivoraEngineRef engine);

// Creates a view of width x height physical pixels for `engine` and starts the engine, which loads the
// application library and runs its entry point. The controller owns the engine from then on (also when
// creation fails, in which case the engine is destroyed and NULL returned, with the reason on stderr).
PLIVORA_ENGINE_EXPORT PlivoraViewControllerRef PlivoraViewControllerCreate(int width, int height,
                                                                           PlivoraEngineRef engine);
// Destroys the view, the application's widgets and the engine.
PLIVORA_ENGINE_EXPORT void PlivoraViewControllerDestroy(PlivoraViewControllerRef controller);
PLIVORA_ENGINE_EXPORT PlivoraEngineRef PlivoraViewControllerGetEngine(PlivoraViewControllerRef controller);
PLIVORA_ENGINE_EXPORT PlivoraViewRef PlivoraViewControllerGetView(PlivoraViewControllerRef controller);
PLIVORA_ENGINE_EXPORT void PlivoraViewControllerForceRedraw(PlivoraViewControllerRef controller);
// Offers a message of the top-level window to the engine; true when the engine handled it, with the
// window procedure's result in *result.
PLIVORA_ENGINE_EXPORT bool PlivoraViewControllerHandleTopLevelWindowProc(PlivoraViewControllerRef controller,
                                                                         HWND window, UINT message,
                                                                         WPARAM wparam, LPARAM lparam,
                                                                         LRESULT* result);
PLIVORA_ENGINE_EXPORT HWND PlivoraViewGetHWND(PlivoraViewRef view);

// The DPI of a monitor (96 at 100 % scaling).
PLIVORA_ENGINE_EXPORT UINT PlivoraGetDpiForMonitor(HMONITOR monitor);
// Makes the engine's output follow the process's standard streams again after they were reopened.
PLIVORA_ENGINE_EXPORT void PlivoraResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
