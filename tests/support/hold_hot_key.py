#!/usr/bin/env python3
"""Holds Ctrl+Alt+P on the X display as another program would: the key is grabbed on the root
window (with CapsLock and NumLock on or off), "holding" is printed once the server has the grab,
and the grab lasts until the program is ended (SIGTERM). Only libX11, through
ctypes: nothing to install."""
import ctypes
import ctypes.util
import signal
import sys

XK_P = 0x0070
CONTROL_MASK = 1 << 2
MOD1_MASK = 1 << 3  # Alt
LOCK_MASK = 1 << 1
MOD2_MASK = 1 << 4  # NumLock on the usual keyboard map
GRAB_MODE_ASYNC = 1


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                             ctypes.c_int, ctypes.c_int, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        print("no X display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    keycode = x11.XKeysymToKeycode(display, XK_P)
    for extra in (0, LOCK_MASK, MOD2_MASK, LOCK_MASK | MOD2_MASK):
        x11.XGrabKey(display, keycode, CONTROL_MASK | MOD1_MASK | extra, root, 1,
                     GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x11.XSync(display, 0)
    print("holding", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            signal.pause()
    finally:
        x11.XCloseDisplay(display)


if __name__ == "__main__":
    sys.exit(main())
