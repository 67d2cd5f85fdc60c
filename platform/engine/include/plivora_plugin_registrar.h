#pragma once
// The UI engine as a plug-in sees it: method channels. A channel has a name; a message names a method
// and carries arguments as UTF-8 JSON text; the handler answers once, at once or later, through the reply.

#include "plivora_engine_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlivoraMethodReplyImpl* PlivoraMethodReplyRef;

// Handles one message of a channel. `arguments_json` is a JSON value ("null" when there are none).
// The handler runs on the UI thread and must answer `reply` exactly once, from any thread.
typedef void (*PlivoraMethodHandler)(void* user_data, const char* method, const char* arguments_json,
                                     PlivoraMethodReplyRef reply);

PLIVORA_ENGINE_EXPORT const char* PlivoraRegistrarGetPluginName(PlivoraPluginRegistrarRef registrar);
// Sets (or with NULL removes) the handler of a channel.
PLIVORA_ENGINE_EXPORT void PlivoraRegistrarSetMethodHandler(PlivoraPluginRegistrarRef registrar,
                                                            const char* channel, PlivoraMethodHandler handler,
                                                            void* user_data);
// Called when the engine is destroyed, for the plug-in to release what it keeps for the registrar.
PLIVORA_ENGINE_EXPORT void PlivoraRegistrarSetDestructionHandler(PlivoraPluginRegistrarRef registrar,
                                                                 void (*handler)(void*), void* user_data);
PLIVORA_ENGINE_EXPORT void PlivoraMethodReplySuccess(PlivoraMethodReplyRef reply, const char* result_json);
PLIVORA_ENGINE_EXPORT void PlivoraMethodReplyError(PlivoraMethodReplyRef reply, const char* code,
                                                   const char* message);

// Sends a message on a channel of a running engine (what the application does through its context).
PLIVORA_ENGINE_EXPORT void PlivoraEngineInvokeMethod(PlivoraEngineRef engine, const char* channel,
                                                     const char* method, const char* arguments_json,
                                                     PlivoraMethodResultCallback callback, void* user_data);

#ifdef __cplusplus
}
#endif
