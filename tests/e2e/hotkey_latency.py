#!/usr/bin/env python3
"""Presses Ctrl+Alt+P through XTest and prints the milliseconds until the window `wid` is on
the screen at the outer size given (frame included), polling the X server without starting a
process per poll.

    hotkey_latency.py WID OUTER_WIDTH OUTER_HEIGHT FRAME_WIDTH FRAME_HEIGHT
"""
import ctypes
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")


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


IS_VIEWABLE = 2
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(XWindowAttributes)]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def main():
    wid, width, height, frame_w, frame_h = (int(a, 0) for a in sys.argv[1:6])
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("no display")
    keys = [x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(name))
            for name in (b"Control_L", b"Alt_L", b"p")]
    attrs = XWindowAttributes()
    start = time.monotonic()
    for key in keys:
        xtst.XTestFakeKeyEvent(dpy, key, 1, 0)
    for key in reversed(keys):
        xtst.XTestFakeKeyEvent(dpy, key, 0, 0)
    x11.XFlush(dpy)
    while time.monotonic() - start < 5:
        if x11.XGetWindowAttributes(dpy, wid, ctypes.byref(attrs)) and \
                attrs.map_state == IS_VIEWABLE and \
                attrs.width + frame_w == width and attrs.height + frame_h == height:
            print(round((time.monotonic() - start) * 1000))
            return
        time.sleep(0.001)
    print("timeout")
    sys.exit(1)


main()
