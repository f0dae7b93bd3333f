#include "runner/core/main_window_state.h"

namespace runner {

namespace {
MainWindowOps* Live(MainWindowState& state) {
    MainWindowOps* window = state.mainWindow;
    return (window && window->IsLive()) ? window : nullptr;
}
}  // namespace

MainWindowState& ProcessMainWindow() {
    static MainWindowState state;
    return state;
}

void ShowMainWindow(MainWindowState& state) {
    MainWindowOps* window = Live(state);
    if (!window) {
        return;
    }
    // Quick-search mode keeps its size and place; only a dismiss with restore puts the saved
    // rectangle back.
    window->SetTopmost(false);
    window->Restore();
    window->Show();
    window->Activate();
}

void HideMainWindow(MainWindowState& state) {
    if (MainWindowOps* window = Live(state)) {
        window->Hide();
    }
}

int32_t IsMainWindowVisible(MainWindowState& state) {
    MainWindowOps* window = Live(state);
    return (window && window->IsVisible()) ? 1 : 0;
}

void PresentQuickSearch(MainWindowState& state, int32_t width, int32_t height) {
    MainWindowOps* window = Live(state);
    if (!window || width <= 0 || height <= 0) {
        return;
    }
    // The saved rectangle and the quick-search window are both normal windows, so both are
    // counted with the normal frame, also while the window is maximised: with the thinner frame
    // of a maximised window each cycle would shrink and move the saved rectangle, and the quick
    // search would come up larger than asked once it is normal.
    const FrameExtents normalFrame = window->NormalFrame();
    if (!state.hasSavedWindowRect) {
        // Repeated presents keep the rectangle from before the first one. A maximised or
        // minimised window saves the rectangle it has when normal, so the restore does not
        // leave a normal window as large as the screen (or as small as a taskbar button).
        if (auto client = window->NormalClientRect()) {
            state.savedWindowRect = OuterAround(*client, normalFrame);
            state.hasSavedWindowRect = true;
            state.savedMaximized = window->IsMaximized();
        }
    }
    // The size is the outer one, frame included, as the window manager draws it: the title bar
    // stays inside the work area.
    const auto placed =
        FitAndCenterWithFrame(Size{width, height}, window->NearestWorkArea(), normalFrame);
    if (!placed) {
        return;
    }
    // Neither a maximised nor a minimised window takes a size of its own.
    if (window->IsMaximized()) {
        window->SetMaximized(false);
    }
    if (window->IsMinimized()) {
        window->Restore();
    }
    window->SetClientRect(placed->client);
    window->SetTopmost(true);
    window->Show();
    window->Activate();
}

void DismissQuickSearch(MainWindowState& state, int32_t restore) {
    MainWindowOps* window = Live(state);
    if (!window) {
        return;
    }
    window->SetTopmost(false);
    if (restore != 0) {
        if (state.hasSavedWindowRect) {
            // The quick-search window is normal: its frame is the normal one.
            window->SetClientRect(ClientInside(state.savedWindowRect, window->NormalFrame()));
            state.hasSavedWindowRect = false;
            if (state.savedMaximized) {
                window->SetMaximized(true);
                state.savedMaximized = false;
            }
        }
        window->Show();
        window->Activate();
    } else {
        // The window keeps the quick-search size; a later restore still finds the rectangle
        // saved before the first present.
        window->Hide();
    }
}

void SetDeferCloseForTip(MainWindowState& state, int32_t defer) {
    state.deferCloseForTip = (defer != 0);
}

CloseAction DecideClose(bool deferCloseForTip, bool desktopShellChannelExists) {
    return (deferCloseForTip && desktopShellChannelExists) ? CloseAction::kSendCloseToTray
                                                           : CloseAction::kHide;
}

}  // namespace runner
