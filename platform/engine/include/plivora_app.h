#pragma once
// The UI engine as the application library sees it: the entry point that the engine calls and the
// context that it receives. The application links nothing of the engine; it calls back through the
// function pointers of the context.

#include "plivora_engine_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLIVORA_APP_DEFAULT_ENTRY_POINT "plivora_main"

typedef struct {
    // The size of this structure, for later additions.
    size_t struct_size;
    PlivoraEngineRef engine;
    // The entry point's arguments (UTF-8), as the host handed them to the engine.
    int argc;
    const char* const* argv;
    // The QWidget that fills the engine's view, without a layout: the application builds its root in it.
    void* root_parent;
    // The directory of the application's assets (absolute, with slashes).
    const char* assets_path;
    // Sends a message on a plug-in's channel; the answer arrives later on the UI thread.
    void (*invoke_method)(PlivoraEngineRef engine, const char* channel, const char* method,
                          const char* arguments_json, PlivoraMethodResultCallback callback, void* user_data);
    // Calls `callback` once, after the next frame of the view has been drawn.
    void (*add_next_frame_callback)(PlivoraEngineRef engine, void (*callback)(void*), void* user_data);
} PlivoraAppContext;

// The entry point: returns 0 when the application started, anything else to make the start fail.
typedef int (*PlivoraAppEntryPoint)(const PlivoraAppContext* context);

#ifdef __cplusplus
}
#endif
