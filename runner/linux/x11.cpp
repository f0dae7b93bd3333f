#include "runner/linux/x11.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace runner::x11 {

namespace {

xcb_connection_t* Connection() {
    auto* native = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    auto cookie = xcb_get_geometry(c, window);
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, cookie, nullptr);
    if (!reply) {
        return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

void SendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                const uint32_t (&data)[5]) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof(data));
    xcb_send_event(c, 0, RootOf(c, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

xcb_window_t WindowId(QWidget* window) {
    return window ? static_cast<xcb_window_t>(window->winId())
                  : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The library copies each request into a buffer of 16 KiB and sends the buffer when it is full
// or flushed; a piece that does not fit is sent from where it is and not copied. After a flush
// the buffer fills from its start, so 16 requests of exactly 1 KiB each cover it whole (and a
// smaller buffer too, as long as its size is a multiple of 1 KiB).
constexpr int kRequestBufferBytes = 16384;
constexpr int kFillerRequestBytes = 1024;
constexpr int kChangePropertyHeaderBytes = 24;

std::optional<FrameExtents> ReadFrameExtents(xcb_connection_t* c, xcb_window_t window,
                                             xcb_atom_t atom) {
    auto cookie = xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) {
        return std::nullopt;
    }
    std::optional<FrameExtents> extents;
    if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 4 * 4) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // Order of the property: left, right, top, bottom. A value no frame could have is
        // read as no frame.
        const auto side = [](uint32_t n) { return n > 4096 ? 0 : static_cast<int32_t>(n); };
        extents = FrameExtents{side(v[0]), side(v[1]), side(v[2]), side(v[3])};
    }
    std::free(reply);
    return extents;
}

bool IsMapped(xcb_connection_t* c, xcb_window_t window) {
    auto cookie = xcb_get_window_attributes(c, window);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    if (!reply) {
        return false;
    }
    const bool mapped = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
}

// Whether the running window manager lists `atom` among what it supports (_NET_SUPPORTED).
bool WindowManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
    auto cookie = xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) {
        return false;
    }
    bool found = false;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) {
            found = atoms[i] == atom;
        }
    }
    std::free(reply);
    return found;
}

}  // namespace

void OverwriteSentRequests(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (!c) {
        return;
    }
    xcb_window_t target = WindowId(window);
    if (target == XCB_WINDOW_NONE) {
        target = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    const xcb_atom_t property = Atom(c, "_BRANTHOLM_SCRUB");
    if (property == XCB_ATOM_NONE) {
        return;
    }
    static const char zeros[kFillerRequestBytes - kChangePropertyHeaderBytes] = {};
    xcb_flush(c);
    for (int sent = 0; sent < kRequestBufferBytes; sent += kFillerRequestBytes) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, property, XCB_ATOM_STRING, 8,
                            sizeof(zeros), zeros);
    }
    xcb_delete_property(c, target, property);
    xcb_flush(c);
}

bool Available() {
    return Connection() != nullptr;
}

void RequestAbove(QWidget* window, bool above) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = WindowId(window);
    if (!c || id == XCB_WINDOW_NONE) {
        return;
    }
    const uint32_t data[5] = {above ? 1u : 0u, Atom(c, "_NET_WM_STATE_ABOVE"), 0, 1, 0};
    SendToRoot(c, id, Atom(c, "_NET_WM_STATE"), data);
}

void RequestActivation(QWidget* window) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = WindowId(window);
    if (!c || id == XCB_WINDOW_NONE) {
        return;
    }
    const uint32_t data[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};
    SendToRoot(c, id, Atom(c, "_NET_ACTIVE_WINDOW"), data);
}

void SetThemeVariant(QWidget* window, const QString& variant) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = WindowId(window);
    if (!c || id == XCB_WINDOW_NONE) {
        return;
    }
    const QByteArray value = variant.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Atom(c, "_GTK_THEME_VARIANT"),
                        Atom(c, "UTF8_STRING"), 8, static_cast<uint32_t>(value.size()),
                        value.constData());
    xcb_flush(c);
}

FrameExtents FrameExtentsOf(QWidget* window, std::chrono::milliseconds wait) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = WindowId(window);
    if (!c || id == XCB_WINDOW_NONE) {
        return {};
    }
    const xcb_atom_t extentsAtom = Atom(c, "_NET_FRAME_EXTENTS");
    if (IsMapped(c, id)) {
        if (auto known = ReadFrameExtents(c, id, extentsAtom)) {
            return *known;
        }
    }
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || !WindowManagerSupports(c, RootOf(c, id), request)) {
        return {};
    }
    // What a hidden window holds is stale: window managers zero it when the window leaves the
    // screen. It goes, so that only the answer to this request is read.
    xcb_delete_property(c, id, extentsAtom);
    const uint32_t data[5] = {0, 0, 0, 0, 0};
    SendToRoot(c, id, request, data);
    // The answer is a property on the window. The toolkit reads the connection's events on a
    // thread of its own, so the property is polled rather than waited for as an event; this
    // runs only while a window is placed before it is first shown. The window manager answers
    // within a millisecond or so, and the start waits for it, so the polls are that far apart.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < wait.count()) {
        if (auto answer = ReadFrameExtents(c, id, extentsAtom)) {
            return *answer;
        }
        QThread::usleep(1000);
    }
    return {};
}

}  // namespace runner::x11
