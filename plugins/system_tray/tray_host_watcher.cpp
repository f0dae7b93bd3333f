#include "tray_host_watcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMetaObject>
#include <cstdlib>
#include <cstring>

namespace system_tray {

namespace {

xcb_connection_t* ToolkitConnection() {
    auto* native = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Adds `mask` to what this connection hears from `window`. The toolkit shares the connection
// and has its own mask on the root window, which a plain change would replace. False when the
// window is gone.
bool Listen(xcb_connection_t* c, xcb_window_t window, uint32_t mask) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes) {
        return false;
    }
    const uint32_t wanted = attributes->your_event_mask | mask;
    const bool already = wanted == attributes->your_event_mask;
    std::free(attributes);
    if (already) {
        return true;
    }
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &wanted));
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace

TrayHostWatcher::TrayHostWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
    connection_ = ToolkitConnection();
    if (connection_) {
        // The screen the toolkit opened (DISPLAY's screen), whose selection its tray icon uses.
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
            screen = 0;
        }
        std::free(host);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen && it.rem > 1; ++i) {
            xcb_screen_next(&it);
        }
        root_ = it.data->root;
        selection_ = Atom(connection_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
        managerMessage_ = Atom(connection_, "MANAGER");
        // A manager that starts announces itself to the root window's structure listeners.
        Listen(connection_, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(this);
        FollowManager();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        busWatcher_ = new QDBusServiceWatcher(
            QString::fromLatin1(kStatusNotifierWatcher), bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
            this);
        connect(busWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
                [this]() { SetStatusNotifierWatcher(true); });
        connect(busWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this]() { SetStatusNotifierWatcher(false); });
        // Asked without waiting, so the start does not wait for the bus; until the answer the
        // watcher counts as absent, and the answer is a change like any other.
        QDBusConnectionInterface* names = bus.interface();
        if (names) {
            auto* call = new QDBusPendingCallWatcher(
                names->asyncCall(QStringLiteral("NameHasOwner"),
                                 QString::fromLatin1(kStatusNotifierWatcher)),
                this);
            connect(call, &QDBusPendingCallWatcher::finished, this,
                    [this](QDBusPendingCallWatcher* answered) {
                        const QDBusPendingReply<bool> reply = *answered;
                        if (reply.isValid() && reply.value()) {
                            SetStatusNotifierWatcher(true);
                        }
                        answered->deleteLater();
                    });
        }
    }
}

TrayHostWatcher::~TrayHostWatcher() {
    if (connection_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool TrayHostWatcher::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !connection_) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
        case XCB_CLIENT_MESSAGE: {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (m->window == root_ && m->type == managerMessage_ && m->format == 32 &&
                m->data.data32[1] == selection_) {
                FollowManager();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (manager_ != XCB_WINDOW_NONE && d->window == manager_) {
                // Another manager may have taken the selection over already.
                FollowManager();
            }
            break;
        }
        default:
            break;
    }
    // The toolkit's own tray code needs the same events.
    return false;
}

// Reads the selection's owner and listens for its end. A manager that ends between the read and
// the request to listen is read again, so a window that is gone is never taken for a tray.
void TrayHostWatcher::FollowManager() {
    xcb_window_t owner = XCB_WINDOW_NONE;
    for (int attempt = 0; attempt < 3; ++attempt) {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        owner = reply ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        std::free(reply);
        if (owner == XCB_WINDOW_NONE ||
            Listen(connection_, owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            break;
        }
        owner = XCB_WINDOW_NONE;
    }
    if (owner != manager_) {
        manager_ = owner;
        Changed();
    }
}

void TrayHostWatcher::SetStatusNotifierWatcher(bool present) {
    if (present != statusNotifierWatcher_) {
        statusNotifierWatcher_ = present;
        Changed();
    }
}

void TrayHostWatcher::Changed() {
    if (changePosted_) {
        return;
    }
    changePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            changePosted_ = false;
            if (changed_) {
                changed_();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace system_tray
