#pragma once
#include <plivora_plugin_registrar.h>

#if defined(_WIN32)
#if defined(PLIVORA_PRINTING_PLUGIN_BUILDING)
#define PLIVORA_PRINTING_PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLIVORA_PRINTING_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define PLIVORA_PRINTING_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Registers the plug-in's channel handlers with the engine (a null registrar registers nothing).
PLIVORA_PRINTING_PLUGIN_EXPORT void PlivoraPrintingPluginRegister(PlivoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
