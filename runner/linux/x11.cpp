#include "runner/linux/x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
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

}  // namespace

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

}  // namespace runner::x11
