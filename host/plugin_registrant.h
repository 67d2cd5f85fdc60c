#pragma once
#include <engine.h>

// Registers the three native plug-ins with the engine: printing, share, URL launcher.
void registerPlugins(plivora::Engine& engine);
