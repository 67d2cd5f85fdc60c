#pragma once
#include <plivora_plugin_registrar.h>

#if defined(_WIN32)
#if defined(PLIVORA_URL_LAUNCHER_PLUGIN_BUILDING)
#define PLIVORA_URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLIVORA_URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define PLIVORA_URL_LAUNCHER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Registers the plug-in's channel handlers with the engine (a null registrar registers nothing).
PLIVORA_URL_LAUNCHER_PLUGIN_EXPORT void PlivoraUrlLauncherPluginRegister(PlivoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
