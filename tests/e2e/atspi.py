"""The accessibility tree of a running program, read over AT-SPI (the desktop's accessibility
bus, the way a screen reader reads it), for the end-to-end tests that drive the real program
from outside: what the window shows, by role and accessible name, and where on the screen.

Only python3-dbus is needed. The program must have its toolkit's accessibility bridge on (Qt:
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, or a desktop that says a screen reader runs).
"""
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
SCREEN = dbus.UInt32(0)

# AtspiStateType
STATE_CHECKED = 4
STATE_ENABLED = 8
STATE_FOCUSABLE = 11
STATE_FOCUSED = 12
STATE_SHOWING = 25


class Node:
    """One element as it was when the tree was read: role, name, description, states, its
    rectangle on the screen and the part of it that its ancestors leave visible."""

    def __init__(self, tree, bus_name, path, parent):
        self.tree = tree
        self.bus_name = bus_name
        self.path = path
        self.parent = parent
        self.children = []
        self.role = ""
        self.name = ""
        self.description = ""
        self.states = 0
        self.rect = (0, 0, 0, 0)
        self.visible = (0, 0, 0, 0)

    def has_state(self, state):
        return bool(self.states >> state & 1)

    @property
    def focused(self):
        return self.has_state(STATE_FOCUSED)

    @property
    def checked(self):
        return self.has_state(STATE_CHECKED)

    @property
    def enabled(self):
        return self.has_state(STATE_ENABLED)

    @property
    def shown(self):
        x, y, w, h = self.visible
        return w > 0 and h > 0

    def centre(self):
        x, y, w, h = self.visible
        return x + w // 2, y + h // 2

    def text(self):
        """The text of an editable or a text element, read now."""
        obj = self.tree.bus.get_object(self.bus_name, self.path, introspect=False)
        return str(obj.GetText(0, -1, dbus_interface=TEXT))

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find_all(self, role=None, name=None, contains=None, pred=None):
        found = []
        for node in self.walk():
            if node is self or not node.shown:
                continue
            if role is not None and node.role != role:
                continue
            if name is not None and node.name != name:
                continue
            if contains is not None and contains not in node.name:
                continue
            if pred is not None and not pred(node):
                continue
            found.append(node)
        return found

    def find(self, **what):
        found = self.find_all(**what)
        return found[0] if found else None

    def ancestors(self):
        node = self.parent
        while node is not None:
            yield node
            node = node.parent

    def __repr__(self):
        return "%s %r %s" % (self.role, self.name, self.visible)


def _intersect(a, b):
    x1, y1 = max(a[0], b[0]), max(a[1], b[1])
    x2, y2 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x1, y1, max(0, x2 - x1), max(0, y2 - y1))


class Program:
    """The accessibility tree of the process `pid`, found among the applications on the
    session's accessibility bus."""

    def __init__(self, pid, timeout=20):
        session = dbus.SessionBus()
        launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
        address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(address)
        self.pid = pid
        self.app = None
        end = time.monotonic() + timeout
        while self.app is None and time.monotonic() < end:
            self.app = self._find_application()
            if self.app is None:
                time.sleep(0.2)
        if self.app is None:
            raise RuntimeError("process %d is not on the accessibility bus" % pid)

    def _find_application(self):
        registry = self.bus.get_object("org.a11y.atspi.Registry",
                                       "/org/a11y/atspi/accessible/root", introspect=False)
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        for bus_name, path in registry.GetChildren(dbus_interface=ACCESSIBLE):
            try:
                pid = daemon.GetConnectionUnixProcessID(bus_name,
                                                        dbus_interface="org.freedesktop.DBus")
            except dbus.DBusException:
                continue
            if int(pid) == self.pid:
                return (str(bus_name), str(path))
        return None

    def tree(self):
        """The whole tree as it stands, without the parts the program does not show."""
        root = Node(self, self.app[0], self.app[1], None)
        root.role = "application"
        root.visible = (-(1 << 20), -(1 << 20), 1 << 21, 1 << 21)
        self._children(root, depth=0)
        return root

    def _children(self, node, depth):
        obj = self.bus.get_object(node.bus_name, node.path, introspect=False)
        try:
            children = obj.GetChildren(dbus_interface=ACCESSIBLE)
        except dbus.DBusException:
            return
        for bus_name, path in children:
            child = Node(self, str(bus_name), str(path), node)
            o = self.bus.get_object(child.bus_name, child.path, introspect=False)
            try:
                x, y, w, h = o.GetExtents(SCREEN, dbus_interface=COMPONENT)
                child.rect = (int(x), int(y), int(w), int(h))
                if w <= 0 or h <= 0:
                    continue
                words = o.GetState(dbus_interface=ACCESSIBLE)
                child.states = int(words[0]) | (int(words[1]) << 32 if len(words) > 1 else 0)
                if not child.has_state(STATE_SHOWING):
                    continue
                # One property at a time: the bridge of Qt 6.4 ends the program on GetAll.
                child.name = str(o.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
                child.description = str(o.Get(ACCESSIBLE, "Description",
                                              dbus_interface=PROPERTIES))
                child.role = str(o.GetRoleName(dbus_interface=ACCESSIBLE))
            except dbus.DBusException:
                # Gone while the tree was read: the next read will not have it either.
                continue
            child.visible = _intersect(child.rect, node.visible)
            node.children.append(child)
            # What a scrolled view clips away entirely holds nothing to see either.
            if child.shown and depth < 60:
                self._children(child, depth + 1)

    def wait(self, predicate, timeout=10, interval=0.15):
        """Reads the tree until predicate(tree) gives something true; gives that, or None."""
        end = time.monotonic() + timeout
        while True:
            tree = self.tree()
            result = predicate(tree)
            if result:
                return result
            if time.monotonic() >= end:
                return None
            time.sleep(interval)
