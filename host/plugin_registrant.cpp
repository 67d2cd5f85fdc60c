/*
 * Loads a fixed table of plug-in libraries in order and hands each one a registrar from the
 * engine. The first library that fails to load or lacks its registration function stops the loop,
 * with a message on stderr and a false result. Plug-ins registered before that stay registered.
 */
#include "plugin_registrant.h"

#include <plivora_plugin_registrar.h>

#include <cstdio>
#include <string>

namespace {

// The file of a plug-in library in the data directory, in the platform's naming.
#if defined(_WIN32)
#define PLIVORA_PLUGIN_FILE(name) "data\\plivora_" name ".dll"
#else
// Joins adjacent literals, so the argument must be a string literal: "share" gives
// "data/libplivora_share.so".
#define PLIVORA_PLUGIN_FILE(name) "data/libplivora_" name ".so"
#endif

struct PluginLibrary {
    const char* label; // for messages
    const char* registrarName;
    const char* file; // relative to the executable's directory
    const char* registerFunction;
};

constexpr PluginLibrary kPlugins[] = {
    {"printing", "printing", PLIVORA_PLUGIN_FILE("printing"), "PlivoraPrintingPluginRegister"},
    {"share", "share", PLIVORA_PLUGIN_FILE("share"), "PlivoraSharePluginRegister"},
    {"URL launcher", "url_launcher", PLIVORA_PLUGIN_FILE("url_launcher"), "PlivoraUrlLauncherPluginRegister"},
};

using RegisterFunction = void (*)(PlivoraPluginRegistrarRef);

// Codes without a wording of their own keep their number: 1114 gives "system error 1114".
std::string loadFailure(DWORD error) {
    switch (error) {
    case ERROR_MOD_NOT_FOUND:
        return "the library, or a library that it needs, was not found";
    case ERROR_BAD_EXE_FORMAT:
        return "the file is not a valid library";
    case ERROR_PROC_NOT_FOUND:
        return "a function that it needs was not found";
    case ERROR_ACCESS_DENIED:
        return "access to the file was denied";
    default:
        return "system error " + std::to_string(error);
    }
}

} // namespace

bool PluginRegistrant::registerPlugins(plivora::Engine& engine) {
    for (const PluginLibrary& plugin : kPlugins) {
        HMODULE module = ::LoadLibraryA(plugin.file);
        if (!module) {
            // Read at once, since a later system call may overwrite the thread's last error.
            const DWORD error = ::GetLastError();
            std::fprintf(stderr, "Plivora: cannot load the %s plug-in from \"%s\": %s.\n", plugin.label,
                         plugin.file, loadFailure(error).c_str());
            return false;
        }
        // The cast is unchecked: the exported function must really take a single registrar
        // reference.
        auto registerPlugin = reinterpret_cast<RegisterFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, plugin.registerFunction)));
        if (!registerPlugin) {
            std::fprintf(stderr, "Plivora: the %s plug-in \"%s\" has no registration function %s.\n",
                         plugin.label, plugin.file, plugin.registerFunction);
            ::FreeLibrary(module);
            return false;
        }
        // The module is not freed after this, so the plug-in's code stays mapped for later calls
        // into it.
        registerPlugin(engine.registrarForPlugin(plugin.registrarName));
    }
    return true;
}
