// A top-level window of the X11 backend: creation scaled for the monitor, placement in the work
// area, the title bar variant and the base event handling. The main window builds on it.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "runner/core/placement.h"

namespace runner {

class TopLevelWindow {
public:
    TopLevelWindow();
    virtual ~TopLevelWindow();
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    // Creates the window hidden at `origin` and `size` (logical pixels) times the density of the
    // nearest monitor, clamped to and centred in that monitor's work area. The result is that of
    // OnCreate.
    bool CreateNativeWindow(const std::string& title, Point origin, Size size);
    void DestroyNativeWindow();

    // The client rectangle, physical pixels, at the origin.
    Rect ClientArea() const;
    QWidget* NativeHandle() const { return window_; }
    void AttachContentView(QWidget* content);
    void SetQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }
    bool ShowNormal();

    static void ApplyTitleBarTheme(QWidget* window);
    // The program's icon at every size it is drawn in; every window of the program carries it.
    static QIcon ProgramIcon();
    // Moves and sizes the window's own rectangle (logical pixels), also while it is hidden.
    static void MoveClient(QWidget* window, const QRect& client);

    // Every event of the window passes through here first; a value consumes it.
    virtual std::optional<bool> HandleEvent(QEvent* event);

protected:
    virtual bool OnCreate() { return true; }
    virtual void OnDestroyWindow() {}

    double scale() const;

private:
    class Surface;
    QPointer<QWidget> window_;
    QPointer<QWidget> content_;
    bool quitOnDestroy_ = false;
};

}  // namespace runner
