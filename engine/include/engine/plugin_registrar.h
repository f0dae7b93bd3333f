// What a native plugin is given when the program registers it.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QEvent;
class QWidget;

namespace engine {

class BinaryMessenger;

// Sees every event of the program's top-level window before the window handles it itself.
// Returning a value consumes the event and becomes the answer to it.
using TopLevelWindowEventDelegate =
    std::function<std::optional<bool>(QWidget* window, QEvent* event)>;

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual const std::string& pluginName() const = 0;
    virtual BinaryMessenger* messenger() = 0;
    // The program's top-level window (null before it exists).
    virtual QWidget* window() = 0;
    // Returns an id for RemoveTopLevelWindowEventDelegate.
    virtual int AddTopLevelWindowEventDelegate(TopLevelWindowEventDelegate delegate) = 0;
    virtual void RemoveTopLevelWindowEventDelegate(int id) = 0;
};

// Anything that hands out registrars by plugin name (the engine, or a recorder in tests).
class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    virtual PluginRegistrar* GetRegistrarForPlugin(const std::string& pluginName) = 0;
};

}  // namespace engine
