// Whether a tray host is on the desktop, and when one comes or goes. Panels often start after
// the program (an autostart entry runs before the panel at sign-in), and a panel may restart, so
// the tray cannot be judged once at start.
//
// Two kinds of host count: the XEmbed tray manager, which owns the selection
// _NET_SYSTEM_TRAY_S<screen> and announces itself with a MANAGER message on the root window (its
// window goes when it ends), and the StatusNotifier watcher, which holds the name
// org.kde.StatusNotifierWatcher on the session bus.
//
// Contract: present() answers from what has been seen so far, without a round trip. The change
// callback runs from the event loop after the event that caused it has been handled by the
// toolkit as well (so its own view of the tray is up to date), at most once per turn of the loop
// however many events came together. Nothing here throws.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class QDBusServiceWatcher;

namespace system_tray {

class TrayHostWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TrayHostWatcher(std::function<void()> changed);
    ~TrayHostWatcher() override;

    bool present() const { return manager_ != XCB_WINDOW_NONE || statusNotifierWatcher_; }
    bool xembedManagerPresent() const { return manager_ != XCB_WINDOW_NONE; }
    bool statusNotifierWatcherPresent() const { return statusNotifierWatcher_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    static constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

private:
    void FollowManager();
    void SetStatusNotifierWatcher(bool present);
    void Changed();

    std::function<void()> changed_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t managerMessage_ = XCB_ATOM_NONE;
    xcb_window_t manager_ = XCB_WINDOW_NONE;
    QDBusServiceWatcher* busWatcher_ = nullptr;
    bool statusNotifierWatcher_ = false;
    bool changePosted_ = false;
};

}  // namespace system_tray
