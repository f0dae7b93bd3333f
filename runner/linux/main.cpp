// The program's entry on Linux/X11.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "engine/project.h"
#include "runner/core/arguments.h"
#include "runner/core/main_window_state.h"
#include "runner/core/placement.h"
#include "runner/linux/compose_table.h"
#include "runner/linux/core_dumps.h"
#include "runner/linux/heap_policy.h"
#include "runner/linux/host_window.h"
#include "runner/linux/quit_signals.h"
#include "runner/linux/single_instance.h"
#include "runner/linux/top_level_window.h"

namespace {

// The window of a refused start ends the program when it is closed: nothing of this copy runs in
// the background. The close itself goes on to the window, which hides.
class EndOnClose : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !asked_) {
            asked_ = true;
            runner::RequestQuit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool asked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything of the user's is in memory.
    if (!runner::KeepSecretsOutOfCoreDumps()) {
        std::fprintf(stderr, "Brantholm: core dumps could not be turned off\n");
    }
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

    // Another copy on the same data, or a runtime folder others can reach: this copy does not
    // run, and the window says why (the module shows it without opening any store).
    const QString dataFolder = runner::SingleInstance::DefaultDataFolder();
    runner::SingleInstance instance(dataFolder, runner::SingleInstance::DefaultRuntimeDir(),
                                    runner::SingleInstance::KeyForDataDir(dataFolder));
    QString refusal;
    switch (instance.Claim()) {
        case runner::SingleInstance::Outcome::kPrimary:
            instance.setOnShowRequested(
                []() { runner::ShowMainWindow(runner::ProcessMainWindow()); });
            break;
        case runner::SingleInstance::Outcome::kOtherShown:
            return 0;
        case runner::SingleInstance::Outcome::kOtherSilent:
        case runner::SingleInstance::Outcome::kUnsafeFolder:
        case runner::SingleInstance::Outcome::kNoLock:
            refusal = instance.failure();
            std::fprintf(stderr, "Brantholm: %s\n", refusal.toLocal8Bit().constData());
            break;
    }

    runner::InstallQuitSignals([]() { runner::RequestQuit(); });

    engine::Project project(QCoreApplication::applicationDirPath().toStdString(), "data");
    project.setEntryArguments(std::move(arguments));
    project.setStartupRefusal(refusal.toStdString());

    auto window = std::make_unique<runner::HostWindow>(project);
    if (!window->CreateNativeWindow(runner::kMainWindowTitle, runner::kMainWindowOrigin,
                                    runner::kMainWindowSize)) {
        std::fprintf(stderr, "Brantholm: %s\n", window->failure().c_str());
        window->DestroyNativeWindow();
        return 1;
    }
    window->SetQuitOnDestroy(false);
    // A refused copy has nothing to keep running in the background for: closing its window
    // ends it.
    EndOnClose endOnClose;
    if (!refusal.isEmpty()) {
        window->NativeHandle()->installEventFilter(&endOnClose);
    }

    QApplication::exec();

    window->DestroyNativeWindow();
    window.reset();
    return refusal.isEmpty() ? 0 : 1;
}
