// The six window functions the module finds by name in the running program.
#include <cstdint>

#include "runner/core/main_window_state.h"

// C linkage keeps the names unmangled, so a lookup by name finds them; default visibility exports
// them even where the build hides symbols.
#define RUNNER_EXPORT extern "C" __attribute__((visibility("default")))

// Like the other exports, this only supplies the process-wide state; the behaviour is in the
// runner function that takes it.
RUNNER_EXPORT void KorvaneDismissQuickSearch(int32_t restore) {
    runner::DismissQuickSearch(runner::ProcessMainWindow(), restore);
}

RUNNER_EXPORT void KorvaneHideMainWindow() {
    runner::HideMainWindow(runner::ProcessMainWindow());
}

RUNNER_EXPORT int32_t KorvaneIsMainWindowVisible() {
    return runner::IsMainWindowVisible(runner::ProcessMainWindow());
}

RUNNER_EXPORT void KorvanePresentQuickSearch(int32_t width, int32_t height) {
    runner::PresentQuickSearch(runner::ProcessMainWindow(), width, height);
}

RUNNER_EXPORT void KorvaneSetDeferCloseForTip(int32_t defer) {
    runner::SetDeferCloseForTip(runner::ProcessMainWindow(), defer);
}

RUNNER_EXPORT void KorvaneShowMainWindow() {
    runner::ShowMainWindow(runner::ProcessMainWindow());
}
