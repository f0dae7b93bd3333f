// The main window as the exported window functions see it: process-wide state shared by the
// window and the exports, and the window-system operations they need.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "runner/core/placement.h"

namespace runner {

// The window-system operations behind the exports; one implementation per backend.
class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;
    virtual bool IsLive() const = 0;
    virtual bool IsVisible() const = 0;
    // The window's outer rectangle (frame included) in screen coordinates, physical pixels.
    virtual std::optional<Rect> WindowRect() const = 0;
    // The work area of the monitor nearest the window.
    virtual std::optional<Rect> NearestWorkArea() const = 0;
    // The frame the window manager draws around the window; all zero when it draws none or
    // does not say.
    virtual FrameExtents Frame() const = 0;
    // Moves and sizes the window's own rectangle; the frame goes around it.
    virtual void SetClientRect(const Rect& client) = 0;
    virtual void SetTopmost(bool topmost) = 0;
    virtual void Restore() = 0;  // a minimised window comes back
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Activate() = 0;  // bring to the front and give it the keyboard

    // A maximised or minimised window has a rectangle of its own that it returns to; these
    // answer for a backend that cannot tell.
    // The window's own rectangle (inside the frame) when it is neither maximised nor minimised.
    virtual std::optional<Rect> NormalClientRect() const {
        const std::optional<Rect> outer = WindowRect();
        return outer ? std::optional<Rect>(ClientInside(*outer, Frame())) : std::nullopt;
    }
    // The frame drawn around the window when it is neither maximised nor minimised. Window
    // managers draw a maximised window with less (or no) border, so Frame() of a maximised
    // window is not the frame of its normal rectangle.
    virtual FrameExtents NormalFrame() const { return Frame(); }
    virtual bool IsMaximized() const { return false; }
    virtual bool IsMinimized() const { return false; }
    virtual void SetMaximized(bool) {}
};

struct MainWindowState {
    MainWindowOps* mainWindow = nullptr;  // set while the window exists
    Rect savedWindowRect;
    bool hasSavedWindowRect = false;
    bool savedMaximized = false;  // the window was maximised when the rectangle was saved
    std::atomic<bool> deferCloseForTip{false};
};

// The one main window of the process.
MainWindowState& ProcessMainWindow();

// The behaviour of the six exports, on explicit state so that it can be exercised with a
// recording window.
void ShowMainWindow(MainWindowState& state);
void HideMainWindow(MainWindowState& state);
int32_t IsMainWindowVisible(MainWindowState& state);
void PresentQuickSearch(MainWindowState& state, int32_t width, int32_t height);
void DismissQuickSearch(MainWindowState& state, int32_t restore);
void SetDeferCloseForTip(MainWindowState& state, int32_t defer);

// What a close request does.
enum class CloseAction { kHide, kSendCloseToTray };
CloseAction DecideClose(bool deferCloseForTip, bool desktopShellChannelExists);

}  // namespace runner
