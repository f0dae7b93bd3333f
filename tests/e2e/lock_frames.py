#!/usr/bin/env python3
"""Watches every frame of the program's hidden window `wid` from the moment it is mapped, while
`command` brings it back (a tray click, a second start, the hot key), and prints how many of those
frames showed the pages (the sidebar drawn) rather than the lock screen.

    lock_frames.py WID SECONDS -- command [args...]

Frames are read as the benchmark of the real program reads them: the X server reports each change
of the window's pixels (DAMAGE), and the window's pixels are sampled at once, and also at the
moment the window is mapped, before the program has drawn anything. The sidebar, at the left of
every page and of nothing else the window shows, is told by the blue of its shield at its top
left: the lock screen, the quick search's panels, the progress page and an unpainted window have
nothing blue there.

Prints one line: "frames=N pages=M mapped=0|1 blue=...": N frames sampled, M of them with the
pages, whether the window was mapped, and the accent pixels counted in the first frames.
"""
import ctypes
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import real_program_vault as rpv  # noqa: E402  (the X, XDamage and XTest bindings)

x11 = rpv.x11
xdamage = rpv.xdamage

STRUCTURE_NOTIFY_MASK = 1 << 17
MAP_NOTIFY = 19
# Around the sidebar's shield (a blue disc some 44 pixels across) in the window (x, y, w, h).
SHIELD = (10, 14, 64, 64)
# This many of the accent's pixels there: the sidebar is drawn.
SHIELD_PIXELS = 200


def is_accent(b, g, r):
    return r < 110 and 100 < g < 170 and b > 200


def classify(display, window):
    """(pages shown, accent pixels) of the window as it is now."""
    x, y, width, height = SHIELD
    image = x11.XGetImage(display.dpy, window, x, y, width, height, rpv.ALL_PLANES, rpv.Z_PIXMAP)
    if not image:
        return False, -1
    img = image.contents
    step = img.bits_per_pixel // 8
    rows, stride, columns = img.height, img.bytes_per_line, img.width
    data = ctypes.string_at(img.data, stride * rows)
    x11.XDestroyImage(image)
    blue = 0
    for row in range(rows):
        line = data[row * stride:row * stride + columns * step]
        for i in range(0, len(line) - 2, step):
            if is_accent(line[i], line[i + 1], line[i + 2]):
                blue += 1
    return blue >= SHIELD_PIXELS, blue


def main():
    wid = int(sys.argv[1], 0)
    seconds = float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    display = rpv.Display()
    x11.XSelectInput(display.dpy, wid, STRUCTURE_NOTIFY_MASK)
    damage = xdamage.XDamageCreate(display.dpy, wid, rpv.DAMAGE_REPORT_RAW_RECTANGLES)
    x11.XSync(display.dpy, 0)
    attrs = rpv.XWindowAttributes()
    # A window on the screen already (the hot key turns it into the quick search): every frame
    # from now on counts.
    mapped = bool(x11.XGetWindowAttributes(display.dpy, wid, ctypes.byref(attrs))) and \
        attrs.map_state == rpv.IS_VIEWABLE
    if os.environ.get("LOCK_FRAMES_DEBUG"):
        print("before:", classify(display, wid), file=sys.stderr)
    helper = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = []  # (showed the pages, accent pixels)
    end = time.monotonic() + seconds
    event = rpv.XEvent()
    while time.monotonic() < end:
        if not x11.XPending(display.dpy):
            select.select([display.fd], [], [], max(0.0, end - time.monotonic()))
        changed = False
        while x11.XPending(display.dpy):
            x11.XNextEvent(display.dpy, ctypes.byref(event))
            if event.type == MAP_NOTIFY:
                mapped = True
                changed = True
            elif event.type == display.damage_event and mapped:
                changed = True
        if changed:
            pages, colours = classify(display, wid)
            samples.append((pages, colours))
    helper.wait()
    xdamage.XDamageDestroy(display.dpy, damage)
    x11.XSync(display.dpy, 0)
    shown = sum(1 for s in samples if s[0])
    print(f"frames={len(samples)} pages={shown} mapped={int(mapped)} "
          f"blue={','.join(str(s[1]) for s in samples[:16])}")


if __name__ == "__main__":
    main()
