// The program's entry on Linux/X11.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>

#include "engine/project.h"
#include "runner/core/arguments.h"
#include "runner/core/main_window_state.h"
#include "runner/core/placement.h"
#include "runner/linux/compose_table.h"
#include "runner/linux/heap_policy.h"
#include "runner/linux/host_window.h"
#include "runner/linux/quit_signals.h"
#include "runner/linux/single_instance.h"
#include "runner/linux/top_level_window.h"

int main(int argc, char** argv) {
    // Before the toolkit and the module make their first large blocks.
    runner::TuneHeapForReuse();

    // Taken before the toolkit sees the command line: it would remove the options it knows.
    std::vector<std::string> arguments = runner::CommandLineArgumentsUtf8(argc, argv);

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Brantholm: no display to open the window on (DISPLAY is not set)\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Brantholm");
    QApplication::setApplicationDisplayName("Murelin Local");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(runner::TopLevelWindow::ProgramIcon());
    runner::LoadComposeTableAtFirstTextFocus();

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const runner::SingleInstance::RuntimeDir runtimeDir =
        runner::SingleInstance::DefaultRuntimeDir();
    runner::SingleInstance instance(runtimeDir.path,
                                    runner::SingleInstance::KeyForDataDir(dataDir));
    switch (instance.Claim(runtimeDir.shared)) {
        case runner::SingleInstance::Outcome::kPrimary:
            break;
        case runner::SingleInstance::Outcome::kOtherShown:
            return 0;
        case runner::SingleInstance::Outcome::kOtherSilent:
            std::fprintf(stderr, "Brantholm: another copy is running but does not answer\n");
            return 1;
        case runner::SingleInstance::Outcome::kUnsafeFolder:
            std::fprintf(stderr, "Brantholm: %s\n", instance.failure().toLocal8Bit().constData());
            return 1;
    }
    instance.setOnShowRequested([]() { runner::ShowMainWindow(runner::ProcessMainWindow()); });

    runner::InstallQuitSignals([]() { runner::RequestQuit(); });

    engine::Project project(QCoreApplication::applicationDirPath().toStdString(), "data");
    project.setEntryArguments(std::move(arguments));

    auto window = std::make_unique<runner::HostWindow>(project);
    if (!window->CreateNativeWindow(runner::kMainWindowTitle, runner::kMainWindowOrigin,
                                    runner::kMainWindowSize)) {
        std::fprintf(stderr, "Brantholm: %s\n", window->failure().c_str());
        window->DestroyNativeWindow();
        return 1;
    }
    window->SetQuitOnDestroy(false);

    QApplication::exec();

    window->DestroyNativeWindow();
    window.reset();
    return 0;
}
