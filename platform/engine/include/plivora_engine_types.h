#pragma once
// Types shared by the three faces of the UI engine: the host's (plivora_engine.h), the plug-ins'
// (plivora_plugin_registrar.h) and the application's (plivora_app.h).

#include <stdbool.h>
#include <stddef.h>

#if defined(_WIN32)
#if defined(PLIVORA_ENGINE_BUILDING)
#define PLIVORA_ENGINE_EXPORT __declspec(dllexport)
#else
#define PLIVORA_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define PLIVORA_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlivoraEngineImpl* PlivoraEngineRef;
typedef struct PlivoraPluginRegistrarImpl* PlivoraPluginRegistrarRef;

// The answer to a channel call: on success `json` is the result (any JSON value, "null" for none); on
// failure it is an object {"code": text, "message": text}. Always called on the UI thread, never from
// inside the call that sent the message.
typedef void (*PlivoraMethodResultCallback)(void* user_data, bool success, const char* json);

#ifdef __cplusplus
}
#endif
