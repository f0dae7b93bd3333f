/*
 * Keeps one process-wide record of what the engine passed in, copied out of the context once and
 * then served through static getters. Only the messenger can be replaced afterwards. Until a
 * context has been taken, the getters give empty values, and runApp answers false because there is
 * no function to pass the view to.
 */
#include "services/app_binding.h"

#include "engine/module_entry.h"

namespace app {

namespace {

struct Binding {
    bool initialized = false;
    engine::BinaryMessenger* messenger = nullptr;
    QStringList arguments;
    QString dataPath;
    QString startupRefusal;
    std::function<void(QWidget*)> setRootView;
};

Binding& binding() {
    static Binding b;
    return b;
}

}  // namespace

void AppBinding::ensureInitialized(const engine::ModuleContext* context) {
    Binding& b = binding();
    // A null context leaves the flag unset, so a later call with a real one still binds.
    if (b.initialized || !context) {
        return;
    }
    b.initialized = true;
    b.messenger = context->messenger;
    for (const std::string& arg : context->arguments) {
        b.arguments.append(QString::fromStdString(arg));
    }
    b.dataPath = QString::fromStdString(context->dataPath);
    b.startupRefusal = QString::fromStdString(context->startupRefusal);
    b.setRootView = context->setRootView;
}

bool AppBinding::isInitialized() {
    return binding().initialized;
}

engine::BinaryMessenger* AppBinding::messenger() {
    return binding().messenger;
}

void AppBinding::setMessenger(engine::BinaryMessenger* messenger) {
    // Does not mark the binding as initialized, so a first ensureInitialized afterwards replaces
    // this messenger.
    binding().messenger = messenger;
}

QStringList AppBinding::arguments() {
    return binding().arguments;
}

QString AppBinding::dataPath() {
    return binding().dataPath;
}

QString AppBinding::startupRefusal() {
    return binding().startupRefusal;
}

bool AppBinding::runApp(QWidget* root) {
    Binding& b = binding();
    if (!b.setRootView) {
        return false;
    }
    b.setRootView(root);
    return true;
}

}  // namespace app
