"""Every change of owner of the X11 CLIPBOARD and PRIMARY selections, as the X server reports it
(XFixes selection events), with the process that took the selection (X-Resource), and what a
selection holds (read as another client reads it, with xclip). For the end-to-end tests that
check what a copy in the real program put where, and how many times it wrote.

Needs python3-xlib.
"""
import subprocess
import threading
import time

from Xlib import display
from Xlib.ext import res, xfixes

SELECTIONS = ("CLIPBOARD", "PRIMARY")


class Change:
    def __init__(self, selection, owner, pid, at):
        self.selection = selection
        self.owner = owner  # the new owner window; 0 when the selection was given up
        self.pid = pid  # the process of the new owner, when the server can tell
        self.at = at

    def __repr__(self):
        return "%s owner=0x%x pid=%s" % (self.selection, self.owner, self.pid)


class SelectionWatch:
    def __init__(self):
        self._display = display.Display()
        if not self._display.has_extension("XFIXES"):
            raise RuntimeError("the X server has no XFIXES extension")
        self._display.xfixes_query_version()
        self._has_res = self._display.has_extension("X-Resource")
        root = self._display.screen().root
        self._atoms = {}
        mask = (xfixes.XFixesSetSelectionOwnerNotifyMask |
                xfixes.XFixesSelectionWindowDestroyNotifyMask |
                xfixes.XFixesSelectionClientCloseNotifyMask)
        for name in SELECTIONS:
            atom = self._display.intern_atom(name)
            self._atoms[atom] = name
            self._display.xfixes_select_selection_input(root, atom, mask)
        self._display.flush()
        self._lock = threading.Lock()
        self._changes = []
        self._pid_of_owner = {}
        # A second connection asks for the owners' processes: the first one is read by the
        # thread.
        self._query = display.Display() if self._has_res else None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _pid(self, window):
        if not window or self._query is None:
            return None
        if window in self._pid_of_owner:
            return self._pid_of_owner[window]
        pid = None
        try:
            reply = self._query.res_query_client_ids(
                [{"client": window, "mask": res.LocalClientPIDMask}])
            for value in reply.ids:
                if value.value:
                    pid = int(value.value[0])
        except Exception:  # the owner may be gone already
            pid = None
        self._pid_of_owner[window] = pid
        return pid

    def _run(self):
        while True:
            event = self._display.next_event()
            # The display loads its extension modules itself: their event classes are not
            # the ones imported here, so the events are told by their fields.
            selection = self._atoms.get(getattr(event, "selection", None))
            if selection is None or not hasattr(event, "sub_code"):
                continue
            # A window destroyed or a client gone leaves the selection to nobody.
            owner = event.owner.id if event.sub_code == xfixes.XFixesSetSelectionOwnerNotify else 0
            change = Change(selection, owner, self._pid(owner), time.monotonic())
            with self._lock:
                self._changes.append(change)

    def mark(self):
        """A point in the list of changes, for `since`."""
        with self._lock:
            return len(self._changes)

    def since(self, mark):
        with self._lock:
            return list(self._changes[mark:])

    def settle(self, quiet=0.4, timeout=5):
        """Waits until no change came for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self._lock:
                last = self._changes[-1].at if self._changes else 0
            if time.monotonic() - last >= quiet:
                return
            time.sleep(0.05)


def read(selection, target="UTF8_STRING", timeout=3):
    """What `selection` gives for `target`, as bytes; None when nobody holds it or it has no such
    target."""
    try:
        done = subprocess.run(["xclip", "-o", "-selection", selection.lower(), "-t", target],
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return done.stdout if done.returncode == 0 else None


def targets(selection):
    data = read(selection, "TARGETS")
    return data.decode(errors="replace").split() if data is not None else []


def take(selection, text):
    """Makes another client (xclip, which stays to serve it) the owner of `selection`."""
    # xclip stays behind to serve the selection: it must not hold the caller's output open.
    subprocess.run(["xclip", "-selection", selection.lower(), "-i"], input=text.encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5, check=True)
