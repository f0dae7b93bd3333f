// The contract between the engine and the application module it loads.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace engine {

class BinaryMessenger;

// What the module's entry receives; valid for the life of the engine.
struct ModuleContext {
    BinaryMessenger* messenger = nullptr;  // the module's side of the channels
    QWidget* view = nullptr;               // the engine's view, parent of the root view
    // Hands the module's root view to the engine (which takes ownership) and schedules a frame.
    std::function<void(QWidget* root)> setRootView;
    std::vector<std::string> arguments;  // the program's arguments after its name, unparsed
    std::string dataPath;                // the data folder beside the program
    std::string assetPath;
    // Set when the program has refused this start (Project::setStartupRefusal): the module shows
    // the reason and opens none of its stores.
    std::string startupRefusal;
};

// The module exports this symbol with C linkage. It runs on the UI thread, starts the module
// and returns at once; false means the module could not start.
using ModuleEntryFunction = bool (*)(ModuleContext* context);
inline constexpr const char* kModuleEntrySymbol = "BrantholmModuleMain";

// Optional: called while the engine shuts down, before the channels go away, so the module can
// drop everything that refers to them. The module itself stays loaded.
using ModuleShutdownFunction = void (*)();
inline constexpr const char* kModuleShutdownSymbol = "BrantholmModuleShutdown";

}  // namespace engine
