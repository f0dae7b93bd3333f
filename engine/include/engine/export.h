// What a shared library of the program shows to the others. Everything is built with hidden
// visibility; only what is marked here is exported (the engine's interface, a plugin's
// registration function, the module's entry points).
#pragma once

#define BRANTHOLM_EXPORT __attribute__((visibility("default")))
