// The module's binding to the engine that loaded it: its side of the channels, the arguments
// it was started with and where the root view goes.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace engine {
class BinaryMessenger;
struct ModuleContext;
}  // namespace engine

namespace app {

class AppBinding {
public:
    // Takes what the engine handed over; later calls keep the first binding.
    static void ensureInitialized(const engine::ModuleContext* context);
    static bool isInitialized();

    // The module's side of the channels; null until bound (tests install their own).
    static engine::BinaryMessenger* messenger();
    static void setMessenger(engine::BinaryMessenger* messenger);

    static QStringList arguments();
    static QString dataPath();
    // Why the program refused this start, or the empty text for a normal start.
    static QString startupRefusal();

    // Hands the root view to the engine, which takes ownership.
    static bool runApp(QWidget* root);
};

}  // namespace app
