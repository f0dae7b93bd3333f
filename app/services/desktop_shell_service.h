// The program's place on the desktop: one shared object that drives the program's exported
// window functions, turns the main window into the quick-search window and back, owns the tray
// icon and its menu, registers the global hot key Ctrl+Alt+P, hides the window to the
// background (with its tip once a day) and runs the quit sequence, the only way the process
// ends. Everything runs on the UI thread.
//
// Contract, for the views around the pages and the panels of the quick-search window:
// - The three requests (quickSearchRequested, forceCloseQuickSearchRequested,
//   hideToBackgroundTipRequested) reach the listeners connected when they are sent, after the
//   sending step has finished; nobody listening means the request is lost. A quick-search
//   request therefore also leaves a pending flag that the host takes when it starts.
// - A hot-key press less than kHotkeyRepeatGuard after the last accepted one is dropped.
// - Without a tray on the desktop a close ends the program (nothing could bring a hidden
//   window back), and no tip is shown. The tray is followed while the program runs: a tray
//   that comes later gets the icon and its menu, and once it goes a close ends the program
//   again.
// - Nothing here throws to its caller except presentQuickSearchWindow.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "channels/desktop_shell.h"

namespace engine {
class MethodChannel;
}

namespace app {

class DesktopShellService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = channels::desktop_shell::kName;
    static constexpr const char* kQuitProcessMethod = channels::desktop_shell::kQuitProcess;
    static constexpr const char* kRequestQuitMethod = channels::desktop_shell::kRequestQuit;
    static constexpr const char* kCloseToTrayMethod = channels::desktop_shell::kCloseToTray;

    // The quick-search window's size, physical pixels, passed unscaled.
    static constexpr int kQuickSearchWidth = 560;
    static constexpr int kQuickSearchHeight = 520;
    static constexpr std::chrono::milliseconds kHotkeyRepeatGuard{400};
    static constexpr std::chrono::milliseconds kHideTipWait{60000};
    static constexpr const char* kHotkeyText = "Ctrl+Alt+P";
    static constexpr const char* kHotkeyTakenText = "Ctrl+Alt+P is taken by another program";
    static constexpr const char* kTrayToolTip = "Murelin Local";
    // The tray's icon, inside the program's data folder.
    static constexpr const char* kTrayIconPath = "assets/tray_icon.png";
    // Preference keys: the local day (YYYY-MM-DD) the tip was last shown, and the flag of
    // earlier versions, removed wherever it is found.
    static constexpr const char* kHideTipDayKey = "desktop_hide_hotkey_tip_day";
    static constexpr const char* kLegacyHideTipShownKey = "desktop_hide_hotkey_tip_shown";

    // The tray menu's keys, in menu order (separators have none).
    static constexpr const char* kMenuShowWindow = "show_window";
    static constexpr const char* kMenuQuickSearch = "quick_search";
    static constexpr const char* kMenuAutoStart = "auto_start";
    static constexpr const char* kMenuQuitApp = "quit_app";
    struct TrayMenuItem {
        int id;
        QString kind;  // channels::system_tray::kKind*
        QString key;   // empty for a separator
        QString label;
        bool checked = false;
        bool enabled = true;
    };

    // Ends the process with the given exit code; never returns in the program.
    using ProcessExit = std::function<void(int exitCode)>;

    // The shared service: the one installed with setInstance, else the program's own, created
    // on first use and never destroyed. setInstance(nullptr) goes back to the program's own.
    static DesktopShellService& instance();
    static void setInstance(DesktopShellService* service);

    // A service of its own (tests); the program uses instance().
    DesktopShellService();
    ~DesktopShellService() override;

    // The quit sequence has begun; it is never reset.
    bool quitting() const { return quitting_; }

    // Once, at start: the window manager (prevent-close, listener), the runner's channel, the
    // tip's day and the close deferral, the hot key and the tray. A hot key or tray that cannot
    // be set up is a debug line; start-up goes on.
    QCoro::Task<> initialize();
    bool initialized() const { return initialized_; }

    // --- the main window and quick search ---
    QCoro::Task<> showMainWindow();
    void requestQuickSearch();
    bool consumePendingQuickSearch();
    void clearPendingQuickSearch();
    bool pendingQuickSearch() const { return pendingQuickSearch_; }
    // Turns the main window into the quick-search window (again); throws what the step threw.
    QCoro::Task<> presentQuickSearchWindow();
    // Leaves quick-search mode: the window goes back where it was when it had been visible, and
    // is hidden otherwise. Outside quick-search mode nothing happens.
    QCoro::Task<> dismissQuickSearchWindow();
    bool mainWindowWasVisible() const { return mainWindowWasVisible_; }

    // --- hot key and tray ---
    QCoro::Task<> ensureHotkeyRegistered();
    // What the hot-key plugin reports; public for the plugin's channel and for tests.
    void onHotkeyPressed();
    // Ctrl+Alt+P is held by another program: the last registration was refused for that. While
    // it is, the tray's quick-search item says so instead of naming the key, and each time the
    // main window comes to the front the key is asked for again.
    bool hotkeyTaken() const { return hotkeyTaken_; }
    // The labels of show window, quick search, quit and launch at startup, in this order, and
    // optionally the note that the key is taken by another program; ignored before initialize
    // has finished.
    QCoro::Task<> updateTrayLabels(QStringList labels);
    QStringList trayLabels() const { return trayLabels_; }
    std::vector<TrayMenuItem> trayMenu() const;
    void onTrayMenuItemClick(const QString& key);
    // A tray is on the desktop and holds the icon.
    bool trayAvailable() const { return trayAvailable_; }

    // --- hide to background, the tip ---
    QCoro::Task<> hideToBackgroundWithOptionalTip();
    QCoro::Task<> hideMainWindow();
    void acknowledgeHideToBackgroundTip(bool shown);
    std::optional<QString> hideTipDay() const { return hideTipDay_; }
    // Today's key, local time: "2026-01-05".
    static QString todayKey();
    void onWindowClose();
    QCoro::Task<> ensurePreventClose();
    // True: let the program end; false: it was hidden instead.
    QCoro::Task<bool> onExitRequested();

    // Ends the program: finishes the work registered with addQuitStep (an open edit is saved
    // as a loss of focus would save it), gives the hot key back, removes the tray icon, turns
    // prevent-close off, removes a copied secret that is still on the clipboard, closes the
    // preference store after its last write, then asks the runner to end its event loop. A
    // step that fails is a debug line and the next one runs. When the runner cannot be asked,
    // the window is destroyed and the process ends here with exit code 0. A call while one is
    // under way does nothing more.
    QCoro::Task<> quitApp();

    // Work that must be done before the process ends. Steps run in the order added, each
    // awaited; one whose owner is gone is dropped, and one that throws is logged and passed.
    void addQuitStep(QObject* owner, std::function<QCoro::Task<>()> step);

    // Serves the runner's side of the desktop shell channel: "requestQuit" (the program was
    // asked to end by a signal) runs the quit sequence. Called when the engine is bound.
    void listenToRunner();

    // How the process ends when the runner does not answer "quitProcess"; empty goes back to
    // leaving at once with the exit code.
    void setProcessExit(ProcessExit exit);

    // --- the quick-search window, as the panels inside it see it ---
    // Set while the quick-search window is on screen. Setting it begins a new showing, whose
    // ready signal has not come yet; clearing it ends every wait for that signal.
    bool quickSearchWindowActive() const { return quickSearchWindowActive_; }
    void setQuickSearchWindowActive(bool active);
    // The window of the current showing is drawn and has the focus; given once per showing.
    void notifyQuickSearchWindowReady();
    enum class WindowWait { Ready, TimedOut, Ended };
    // Resumes once the current showing's ready signal has come (at once when it already has),
    // when `timeout` has passed, or when the window goes (or is not there) before either.
    QCoro::Task<WindowWait> waitForQuickSearchWindowReady(std::chrono::milliseconds timeout);

signals:
    void quickSearchRequested();
    void forceCloseQuickSearchRequested();
    void hideToBackgroundTipRequested();
    void hotkeyTakenChanged(bool taken);

private:
    struct Showing;

    // Sends the signal after the current step, to whoever listens then.
    void post(void (DesktopShellService::*signal)());
    bool hasTipListener() const;
    QCoro::Task<> endQuickSearchHidden();
    QCoro::Task<> registerHotkey();
    void setHotkeyTaken(bool taken);
    void onWindowFocus();
    QCoro::Task<> toggleAutoStart();
    QCoro::Task<> loadHideTipShownState();
    void syncWindowsDeferForTip();
    bool tipShownToday() const;
    QCoro::Task<> maybeShowHideTip();
    void persistHideTipShownToday();
    void refreshTipDay();
    QCoro::Task<> rebuildTrayMenu();
    QCoro::Task<> setUpTray();
    // A tray came or went: the icon is set up again where there is one; a close quits where
    // there is none. Changes while one is followed are followed once more after it.
    QCoro::Task<> followTrayHost();
    void listenToPlugins();
    QCoro::Task<> quitSteps();

    void endProcess(int exitCode);

    struct QuitStep {
        QPointer<QObject> owner;
        std::function<QCoro::Task<>()> run;
    };

    bool quitting_ = false;
    bool quitRunning_ = false;
    bool initialized_ = false;
    bool initializing_ = false;
    bool hideInProgress_ = false;
    bool pendingQuickSearch_ = false;
    bool mainWindowWasVisible_ = false;
    bool trayAvailable_ = false;
    bool listeningToTray_ = false;
    bool followingTray_ = false;
    bool followTrayAgain_ = false;
    bool listeningToWindow_ = false;
    std::optional<QString> hideTipDay_;
    QString hotkeyIdentifier_;
    bool hotkeyTaken_ = false;
    bool hotkeyRetrying_ = false;
    std::optional<std::chrono::nanoseconds> lastHotkeyTime_;
    struct TipWait;
    std::shared_ptr<TipWait> hideTipWait_;
    QStringList trayLabels_;
    std::unique_ptr<engine::MethodChannel> hotkeyChannel_;
    std::unique_ptr<engine::MethodChannel> trayChannel_;
    std::unique_ptr<engine::MethodChannel> windowChannel_;
    ProcessExit processExit_;
    bool quickSearchWindowActive_ = false;
    std::shared_ptr<Showing> showing_;
    std::vector<QuitStep> quitSteps_;
    std::unique_ptr<engine::MethodChannel> runnerChannel_;
};

}  // namespace app
