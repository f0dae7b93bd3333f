// What the engine calls when it has loaded the module.
#include <exception>

#include "config/installation_settings.h"
#include "engine/module_entry.h"
#include "main.h"
#include "services/app_binding.h"
#include "utils/log.h"

namespace {

QCoro::Task<> runMain(QStringList args) {
    try {
        co_await app::main(std::move(args));
    } catch (const std::exception& error) {
        // Start-up stopped: the root view is not shown.
        app::logLine(QStringLiteral("[main] start-up failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        app::logLine(QStringLiteral("[main] start-up failed"));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool BrantholmModuleMain(
    engine::ModuleContext* context) {
    if (!context) {
        return false;
    }
    try {
        app::AppBinding::ensureInitialized(context);
        QString error;
        const QString settingsPath = app::AppBinding::dataPath() + QStringLiteral("/") +
                                     QString::fromLatin1(app::InstallationSettings::kFileName);
        if (auto settings = app::InstallationSettings::load(settingsPath, &error)) {
            app::InstallationSettings::setCurrent(*settings);
        } else {
            app::logLine(QStringLiteral("[main] ") + error);
        }
        runMain(app::AppBinding::arguments());
        return true;
    } catch (...) {
        return false;
    }
}
