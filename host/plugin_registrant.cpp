#include "plugin_registrant.h"

#include <printing_plugin.h>
#include <share_plugin.h>
#include <url_launcher_plugin.h>

void registerPlugins(plivora::Engine& engine) {
    PlivoraPrintingPluginRegister(engine.registrarForPlugin("printing"));
    PlivoraSharePluginRegister(engine.registrarForPlugin("share"));
    PlivoraUrlLauncherPluginRegister(engine.registrarForPlugin("url_launcher"));
}
