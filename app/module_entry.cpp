// What the engine calls when it has loaded the module.
#include "engine/module_entry.h"
#include "config/installation_settings.h"
#include "main.h"
#include "services/app_binding.h"
#include "utils/detached_task.h"
#include "utils/log.h"

extern "C" __attribute__((visibility("default"))) bool BrantholmModuleMain(
    engine::ModuleContext* context) {
    if (!context) {
        return false;
    }
    try {
        // Must come first: the refusal check, the data path and the arguments below are all asked
        // of AppBinding after it has been given the context.
        app::AppBinding::ensureInitialized(context);
        // A refusal still returns true, as its message is shown in place of the normal start; the
        // settings are not loaded and runMain is not called.
        if (const QString refusal = app::AppBinding::startupRefusal(); !refusal.isEmpty()) {
            app::showStartupRefusal(refusal);
            return true;
        }
        QString error;
        const QString settingsPath = app::AppBinding::dataPath() + QStringLiteral("/") +
                                     QString::fromLatin1(app::InstallationSettings::kFileName);
        // Settings become current before runMain is called. A failed load is only logged, and the
        // start goes on without setCurrent.
        if (auto settings = app::InstallationSettings::load(settingsPath, &error)) {
            app::InstallationSettings::setCurrent(*settings);
        } else {
            app::logLine(QStringLiteral("[main] ") + error);
        }
        app::startDetached(app::runMain(app::AppBinding::arguments()),
                           QStringLiteral("Module main"));
        return true;
    } catch (...) {
        // The caller reaches this function through a C interface, so no exception may leave it; a
        // failure is reported as false.
        return false;
    }
}

// The engine is going: nothing may use its channels from here on.
extern "C" __attribute__((visibility("default"))) void BrantholmModuleShutdown() {
    app::AppBinding::setMessenger(nullptr);
}
