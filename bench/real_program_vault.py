#!/usr/bin/env python3
"""Times the real program on a desktop with a large vault already stored (real_program_vault.sh
prepares the data folder, the keyring and the desktop): start to the populated vault page, then
each keystroke of a search typed through XTest, from the key to its frame on the screen, and the
resident memory.

    real_program_vault.py PROGRAM LOG [--starts N] [--shots DIR] [--query TEXT]

A frame is a change of the window's pixels as the X server reports it (the DAMAGE extension),
which is the moment polling the screen with XGetImage would see it, without polling's delay.
The search field's caret blinking on its own (a change a few pixels wide) is no frame. What a key
set off is over once no frame came for a while and the program's threads used no processor time
meanwhile; the time of the key is the time to the last of its frames.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import sqlite3
import statistics
import subprocess
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
xdamage = ctypes.cdll.LoadLibrary("libXdamage.so.1")

# The middle of the vault page's search field in the program's 1400x875 window, in English.
SEARCH_FIELD = (839, 95)
# Where the vault page shows its cards in that window (x, y, width, height; the window is
# 1398x848 inside its frame): one colour only there means no card is drawn.
CARDS_AREA = (300, 250, 1060, 560)
# A change at most this many pixels across is the caret (its rectangle is the line and a margin).
CARET_WIDTH = 12
# After the start: the page is populated once nothing changed for this long.
START_QUIET_S = 3.0
# After a key.
KEY_QUIET_S = 0.3
KEY_LIMIT_S = 20.0
START_LIMIT_S = 120.0
# REAL_PROGRAM_VAULT_DEBUG=1 prints every change of the window with its rectangle.
DEBUG = bool(os.environ.get("REAL_PROGRAM_VAULT_DEBUG"))


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", XRectangle), ("geometry", XRectangle)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent),
                ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


IS_VIEWABLE = 2
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
XA_CARDINAL = 6
XA_WINDOW = 33
DAMAGE_REPORT_RAW_RECTANGLES = 0
QUEUED_ALREADY = 0  # XEventsQueued: count what the library has queued, read nothing

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(XWindowAttributes)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XEventsQueued.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
x11.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xdamage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

# A window that went away between two requests is no reason to end.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


class Display:
    def __init__(self):
        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("real_program_vault: no display")
        self.root = x11.XDefaultRootWindow(self.dpy)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            sys.exit("real_program_vault: the X server has no DAMAGE extension")
        self.damage_event = base.value  # XDamageNotify is the extension's first event
        self.fd = x11.XConnectionNumber(self.dpy)

    def atom(self, name):
        return x11.XInternAtom(self.dpy, name.encode(), 0)

    def cardinals(self, window, name, kind):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        if x11.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 4096, 0, kind,
                                  ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                  ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return []
        values = [data[i] for i in range(count.value)]
        x11.XFree(data)
        return values

    def window_of(self, pid):
        """The viewable top-level window of the process, or None."""
        for window in self.cardinals(self.root, "_NET_CLIENT_LIST", XA_WINDOW):
            if self.cardinals(window, "_NET_WM_PID", XA_CARDINAL) == [pid]:
                attrs = XWindowAttributes()
                if x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)) and \
                        attrs.map_state == IS_VIEWABLE:
                    return window
        return None

    def watch_new_windows(self, on):
        """With `on`, the root window reports windows being mapped (its children are the window
        manager's frames) and changes of its properties (the window manager's list of clients),
        which is when a new top-level window can have become viewable."""
        x11.XSelectInput(self.dpy, self.root,
                         SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK if on else 0)
        x11.XFlush(self.dpy)

    def wait_for_events(self, timeout):
        """Waits up to `timeout` seconds for the X server to report something, and drops what it
        reported."""
        if not x11.XPending(self.dpy):
            select.select([self.fd], [], [], timeout)
        event = XEvent()
        while x11.XPending(self.dpy):
            x11.XNextEvent(self.dpy, ctypes.byref(event))

    def frames(self, timeout):
        """Waits up to `timeout` seconds; answers the moments at which frames arrived."""
        moments = []
        # Frames the library has read already wait in its queue, not on the connection, so
        # waiting on the connection would not see them. Xlib reads what has arrived each time it
        # flushes the requests (as key() does): on one core, the woken X server can take the
        # processor between the key being sent and the flush's read, and a quick program has
        # drawn its frame by then. Such a frame came in just before the flush ended, which was a
        # moment ago: it is timed now, as one read from the connection is.
        if not x11.XEventsQueued(self.dpy, QUEUED_ALREADY):
            ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
            if not ready and not x11.XPending(self.dpy):
                return moments
        now = time.monotonic()
        event = XEvent()
        while x11.XPending(self.dpy):
            x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type != self.damage_event:
                continue
            area = event.damage.area
            if DEBUG:
                print(f"  damage {now:.3f} {area.x},{area.y} {area.width}x{area.height}",
                      file=sys.stderr)
            if area.width > CARET_WIDTH:
                moments.append(now)
        return moments

    def click(self, window, x, y):
        """A click of the first button at (x, y) in the window."""
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(self.dpy, window, self.root, x, y, ctypes.byref(rx),
                                  ctypes.byref(ry), ctypes.byref(child))
        xtst.XTestFakeMotionEvent(self.dpy, -1, rx.value, ry.value, 0)
        xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        x11.XFlush(self.dpy)

    def colours(self, window, area):
        """How many colours a sample of the window's pixels in `area` shows (0 when the area is
        not inside the window)."""
        x, y, width, height = area
        image = x11.XGetImage(self.dpy, window, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return 0
        img = image.contents
        step = img.bits_per_pixel // 8
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        seen = set()
        for row in range(0, img.height, 4):
            line = data[row * img.bytes_per_line:row * img.bytes_per_line + img.width * step]
            seen.update(line[i:i + step] for i in range(0, len(line), 3 * step))
        x11.XDestroyImage(image)
        return len(seen)

    def key(self, names):
        """Presses the keys in order and releases them in reverse (a chord such as Ctrl+F)."""
        codes = [x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(n.encode())) for n in names]
        for code in codes:
            xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        x11.XFlush(self.dpy)


def cpu_ns(pid):
    """Processor time of all the process's threads so far, in nanoseconds."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError):
                pass
    except OSError:
        pass
    return total


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def until_settled(display, pid, start, quiet, limit, ready=lambda: True, last=None):
    """Collects frames until `ready` holds and neither a frame came nor the program worked for
    `quiet` seconds; answers the moment of the last frame (`last` when none came, None when
    nothing was drawn within `limit`)."""
    calm_since = time.monotonic()
    cpu = cpu_ns(pid)
    while True:
        moments = display.frames(0.02)
        now = time.monotonic()
        if moments:
            last = moments[-1]
            calm_since = now
        used = cpu_ns(pid)
        # The program's own caret timer costs well under a millisecond a blink.
        if used - cpu > 2_000_000:
            calm_since = now
            cpu = used
        if last is not None and ready() and now - calm_since >= quiet:
            return last
        if now - start > limit:
            return last


def refresh_unlock(database):
    """The last unlock is now: the start opens the pages without asking for the PIN, as within
    five minutes of an unlock."""
    with sqlite3.connect(database) as db:
        db.execute("update preferences set int_value = ? where key = 'app_last_unlock_time'",
                   (int(time.time() * 1000),))


KEYSYMS = {" ": "space", ".": "period"}


def keystrokes(query):
    """The search a user makes: the query typed, backspaced to its first letter, cleared with
    Escape; typed again and cleared at once. Each is (label, keysyms)."""
    made = []
    for i in range(1, len(query) + 1):
        made.append((f'type "{query[:i]}"', [KEYSYMS.get(query[i - 1], query[i - 1])]))
    for i in range(len(query) - 1, 0, -1):
        made.append((f'backspace to "{query[:i]}"', ["BackSpace"]))
    made.append((f'clear (Escape) from "{query[:1]}"', ["Escape"]))
    for i in range(1, len(query) + 1):
        made.append((f'type "{query[:i]}"', [KEYSYMS.get(query[i - 1], query[i - 1])]))
    made.append((f'clear (Escape) from "{query}"', ["Escape"]))
    return made


def shot(folder, name):
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")],
                       check=False)


def one_start(display, program, log_path, query, shots, tag):
    refresh_unlock(os.path.join(os.environ["XDG_DATA_HOME"], "Brantholm", "preferences.sqlite3"))
    env = dict(os.environ, LANGUAGE="en", LANG="en_US.UTF-8")
    display.watch_new_windows(True)
    with open(log_path, "w") as log:
        start = time.monotonic()
        proc = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, env=env)
    result = {"keys": []}
    try:
        # Looked for each time the X server reports a window mapped or the window manager's
        # list changed, not polled: on one core, a poll every few milliseconds would take the
        # processor from the program it times.
        window = None
        while window is None:
            if proc.poll() is not None or time.monotonic() - start > START_LIMIT_S:
                raise RuntimeError(f"the program's window never appeared (see {log_path})")
            window = display.window_of(proc.pid)
            if window is None:
                display.wait_for_events(0.05)
        shown = time.monotonic()
        display.watch_new_windows(False)
        result["window_ms"] = (shown - start) * 1000
        damage = xdamage.XDamageCreate(display.dpy, window, DAMAGE_REPORT_RAW_RECTANGLES)
        x11.XSync(display.dpy, 0)

        def pages_shown():
            with open(log_path, errors="replace") as f:
                text = f.read()
            if "[LockWrapper] shows the PIN" in text:
                raise RuntimeError("the program asked for the PIN: the unlock was not recent")
            return "[LockWrapper] shows the pages" in text

        last = until_settled(display, proc.pid, start, START_QUIET_S, START_LIMIT_S, pages_shown,
                             shown)
        if not pages_shown():
            raise RuntimeError(f"the vault page was never drawn (see {log_path})")
        # Settled, but blank where the cards go: the page never showed the vault.
        if display.colours(window, CARDS_AREA) <= 1:
            result["populated_ms"] = None
        else:
            result["populated_ms"] = (last - start) * 1000
        result["rss_start_mib"] = status_kib(proc.pid, "VmRSS") / 1024
        shot(shots, f"{tag}_1_populated")

        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        # Into the search field, as a user would: a click on it.
        display.click(window, *SEARCH_FIELD)
        until_settled(display, proc.pid, time.monotonic(), KEY_QUIET_S, KEY_LIMIT_S)
        for number, (label, keys) in enumerate(keystrokes(query)):
            sent = time.monotonic()
            cpu = cpu_ns(proc.pid)
            display.key(keys)
            last = until_settled(display, proc.pid, sent, KEY_QUIET_S, KEY_LIMIT_S)
            if last is None and number == 0:
                raise RuntimeError("the first key changed nothing on the screen: it did not "
                                   "reach the search field")
            result["keys"].append((label, None if last is None else (last - sent) * 1000,
                                   (cpu_ns(proc.pid) - cpu) / 1e6))
            if number == len(query) - 1:
                shot(shots, f"{tag}_2_typed")
        result["rss_end_mib"] = status_kib(proc.pid, "VmRSS") / 1024
        result["hwm_mib"] = status_kib(proc.pid, "VmHWM") / 1024
        xdamage.XDamageDestroy(display.dpy, damage)
        x11.XSync(display.dpy, 0)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return result


def spread(values, unit=" ms", digits=0):
    if not values:
        return "no frame"
    values = sorted(values)
    text = f"{statistics.median(values):7.{digits}f}{unit}"
    if len(values) > 1:
        text += f"  ({values[0]:.{digits}f}-{values[-1]:.{digits}f})"
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("log")
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--shots")
    parser.add_argument("--query", default="number 4242")
    parser.add_argument("--tag", default="vault")
    args = parser.parse_args()
    display = Display()
    # The desktop is new: at its first key the window manager reads the locale's keyboard and
    # compose tables (some 20 ms on one core, in the middle of the first start's first search
    # key), which a desktop in use did long ago. A Shift, which types nothing, has it do so now.
    display.key(["Shift_L"])
    time.sleep(1.0)
    try:
        runs = [one_start(display, args.program, args.log, args.query, args.shots,
                          f"{args.tag}_start{n + 1}") for n in range(args.starts)]
    except RuntimeError as e:
        sys.exit(f"real_program_vault: {e}")

    print(f"  {'window on the screen':34} {spread([r['window_ms'] for r in runs])}")
    populated = [r["populated_ms"] for r in runs if r["populated_ms"] is not None]
    print(f"  {'start to the populated page':34} {spread(populated)}")
    if len(populated) < len(runs):
        print(f"    NOT POPULATED in {len(runs) - len(populated)} of {len(runs)} starts: no card "
              "was drawn by the time the program had settled")
    by_label = {}
    for run in runs:
        for label, ms, cpu in run["keys"]:
            entry = by_label.setdefault(label, ([], []))
            if ms is not None:
                entry[0].append(ms)
            entry[1].append(cpu)
    print(f"  {'keystroke, key to its last frame':34} {'median (min-max)':>22}   processor")
    for label, (times, cpus) in by_label.items():
        print(f"    {label:32} {spread(times):>22}   {statistics.median(cpus):5.0f} ms")
    # To a tenth: a target of 70 MiB is not told from 70.4 in whole MiB.
    for label, key in (("resident after the start", "rss_start_mib"),
                       ("resident after the search", "rss_end_mib"), ("peak resident", "hwm_mib")):
        print(f"  {label:34} {spread([r[key] for r in runs], ' MiB', 1)}")


if __name__ == "__main__":
    main()
