#!/usr/bin/env python3
"""A walk through the whole real program, as a user goes through it, driven from outside: keys
and clicks through xdotool, the controls found by their role and accessible name in the
program's accessibility tree (AT-SPI), the names taken from the program's own message tables
by key (so a changed text changes the walk with it). It visits every tab, opens the sheets,
dialogs and pickers it can reach and closes each with Escape, checks every copy action on the
X selections (exact text, the password-manager hint on secrets, one write, nothing offered as
PRIMARY), switches through all 13 languages and back while the dashboard lists findings, and
resizes the window across the narrow and the wide layout. After each step the program must
still be running.

    program_walk.py --pid PID --program PATH --root SOURCE_DIR --plan walk_installation.json
                    --pin PIN [--edition local|account --server-log FILE --email E --password P]
                    [--shots DIR]

Prints one "ok   - ..." or "FAIL - ..." line per check, as tests/e2e/lib.sh does, and ends with
1 when a check failed or the program died.
"""
import argparse
import contextlib
import glob
import json
import os
import re
import sqlite3
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import selection_watch as sel  # noqa: E402

# The order of the language selector's rows.
LOCALES = ["ar", "de", "en", "es", "fr", "it", "ja", "ko", "nl", "pt", "zh", "zh_Hant_HK",
           "zh_Hant_TW"]
LANGUAGE_NAME_KEYS = {
    "ar": "settingsLanguageNameAr", "de": "settingsLanguageNameDe",
    "en": "settingsLanguageNameEn", "es": "settingsLanguageNameEs",
    "fr": "settingsLanguageNameFr", "it": "settingsLanguageNameIt",
    "ja": "settingsLanguageNameJa", "ko": "settingsLanguageNameKo",
    "nl": "settingsLanguageNameNl", "pt": "settingsLanguageNamePt",
    "zh": "settingsLanguageNameZh", "zh_Hant_HK": "settingsLanguageNameZhHantHk",
    "zh_Hant_TW": "settingsLanguageNameZhHantTw",
}
HINT = "x-kde-passwordManagerHint"
NARROW = 768  # widest window with the bottom bar instead of the sidebar


class Texts:
    """The program's message tables: English and the 13 locales' translations."""

    def __init__(self, root):
        self.messages = {}
        for path in sorted(glob.glob(os.path.join(root, "app/l10n/messages/*.json"))):
            with open(path, encoding="utf-8") as f:
                self.messages.update(json.load(f))
        self.translations = {"en": {}}
        for path in glob.glob(os.path.join(root, "app/l10n/translations/*.json")):
            with open(path, encoding="utf-8") as f:
                self.translations[os.path.basename(path)[:-5]] = json.load(f)

    def get(self, key, locale="en", **params):
        message = self.messages[key]
        if "fixed" in message:
            text = message["fixed"]
        elif "sameAs" in message and locale not in message.get("ownTextIn", []):
            return self.get(message["sameAs"], locale, **params)
        elif locale == "en":
            text = message["en"]
        else:
            text = self.translations[locale][key]
            if isinstance(text, dict):
                text = text["untranslated"]
        for name, value in params.items():
            text = text.replace("{" + name + "}", str(value))
        return text


def describe(error):
    """A failure in one line: a wait's own message, else the error and where it was raised."""
    if isinstance(error, StepFailed):
        return str(error)
    where = traceback.extract_tb(error.__traceback__)[-1]
    return "%s: %s (program_walk.py:%d)" % (type(error).__name__, error, where.lineno)


class Died(Exception):
    pass


class StepFailed(Exception):
    pass


class Walk:
    def __init__(self, args):
        self.args = args
        self.pid = args.pid
        self.texts = Texts(args.root)
        self.locale = "en"
        with open(args.plan, encoding="utf-8") as f:
            self.plan = json.load(f)
        self.passes = 0
        self.failures = 0
        self.shots = args.shots
        self.shot_count = 0
        self.ui = atspi.Program(self.pid, timeout=30)
        self.watch = sel.SelectionWatch()
        self.copies = []
        self.current = "the start"
        self.started = time.monotonic()
        self.db = os.path.join(os.environ["XDG_DATA_HOME"], "Brantholm", "preferences.sqlite3")
        self.accounts_at_start = self.stored("vault_totp")
        self.vault_at_start = self.stored("vault_categories")

    # --- reporting ---

    def check(self, what, ok, detail=""):
        if ok:
            print("ok   - " + what, flush=True)
            self.passes += 1
        else:
            print("FAIL - " + what + (" (" + detail + ")" if detail else ""), flush=True)
            self.failures += 1
            self.shot("fail")
        return ok

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        self.shot_count += 1
        subprocess.run(["import", "-window", "root",
                        os.path.join(self.shots, "walk_%03d_%s.png" % (self.shot_count, name))],
                       stderr=subprocess.DEVNULL)

    @contextlib.contextmanager
    def step(self, name):
        """One part of the walk: a wait that times out fails it and the walk goes on with the
        next; a program that died ends the walk."""
        print("# [%5.1fs] %s" % (time.monotonic() - self.started, name), flush=True)
        self.current = name
        try:
            yield
        except StepFailed as e:
            self.check(name + ": " + str(e), False)
            self.recover()
        except Died:
            raise
        except Exception as e:  # a control missing where the step expected it, say
            self.check(name + ": " + describe(e), False)
            self.recover()
        self.require_alive(name)

    def recover(self):
        """Closes what a failed step left open (layers, file dialogs, a page of its own), so
        the next step starts from the tabs."""
        for _ in range(6):
            if not self.alive():
                return
            tree = self.ui.tree()
            if not self.layers(tree) and len(self.windows(tree)) <= 1 and \
                    self.find(tree, "push button", "navSettings"):
                return
            way_out = None
            if not self.layers(tree) and len(self.windows(tree)) <= 1:
                way_out = next((self.find(tree, "push button", key) for key in
                                ("commonCancel", "commonClose", "commonBack")
                                if self.find(tree, "push button", key)), None)
            if way_out is not None:
                self.click(way_out)
            else:
                self.key("Escape")
            time.sleep(0.5)

    # --- the program ---

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            return state not in ("Z", "X")
        except OSError:
            return False

    def require_alive(self, where):
        if not self.alive():
            raise Died(where)

    def tree(self):
        if not self.alive():
            raise Died("the program ended")
        return self.ui.tree()

    def wait(self, what, predicate, timeout=10):
        """Reads the tree until predicate(tree) gives something true and gives that; a step
        fails when it does not come within `timeout` seconds."""
        end = time.monotonic() + timeout
        while True:
            tree = self.tree()
            result = predicate(tree)
            if result:
                return result
            if time.monotonic() >= end:
                raise StepFailed("timed out waiting for " + what)
            time.sleep(0.15)

    def t(self, key, **params):
        return self.texts.get(key, self.locale, **params)

    # --- the window and its layers ---

    def windows(self, tree):
        return [w for w in tree.children if w.shown]

    def main_window(self, tree):
        for window in tree.children:
            if window.name == "Murelin Local" or window.name == self.t("appName"):
                return window
        return tree.children[0] if tree.children else None

    def layers(self, tree):
        """The dialogs and sheets open in the main window, bottom first: each is a layer over
        the whole window holding one panel."""
        window = self.main_window(tree)
        if window is None:
            return []
        found = []
        for node in window.walk():
            if node.rect == window.rect and node is not window and \
                    any(c.role == "frame" and c.rect != window.rect for c in node.children):
                found.append(node)
        return found

    def top(self, tree):
        """Where input goes: the topmost layer, else the main window."""
        layers = self.layers(tree)
        return layers[-1] if layers else self.main_window(tree)

    def find(self, tree, role=None, key=None, name=None, within=None, contains=None,
             index=0, **params):
        scope = within if within is not None else self.top(tree)
        if key is not None:
            name = self.t(key, **params)
        found = scope.find_all(role=role, name=name, contains=contains) if scope else []
        return found[index] if len(found) > index else None

    def button(self, key=None, name=None, within=None, index=0, **params):
        return lambda tree: self.find(tree, "push button", key, name, within, index=index,
                                      **params)

    # --- input ---

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=False)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=False)

    def pointer_to(self, x, y):
        """Moves the pointer and waits until the server has it there. xdotool's own --sync
        waits 15 seconds when the pointer is at that place already."""
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                               text=True).stdout
        if "X=%d\n" % x in where and "Y=%d\n" % y in where:
            return
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=False)

    def click(self, node):
        self.pointer_to(*node.centre())
        subprocess.run(["xdotool", "click", "1"], check=False)

    def wheel(self, x, y, button, times=3):
        self.pointer_to(x, y)
        subprocess.run(["xdotool", "click", "--repeat", str(times), "--delay", "20", button],
                       check=False)

    def press(self, what, finder, timeout=10):
        """Waits for the control, then clicks it."""
        node = self.wait(what, finder, timeout)
        self.click(node)
        return node

    def reveal(self, what, finder, timeout=10):
        """Scrolls the page under the pointer until the control is in view (the wheel, down
        and then up again), and gives it."""
        tree = self.tree()
        node = finder(tree)
        if node is not None and self.in_view(tree, node):
            return node
        window = self.main_window(tree)
        x = window.rect[0] + window.rect[2] * 2 // 3
        y = window.rect[1] + window.rect[3] // 2
        for button in ("5", "4"):
            for _ in range(30):
                self.wheel(x, y, button)
                time.sleep(0.12)
                tree = self.tree()
                node = finder(tree)
                if node is not None and self.in_view(tree, node):
                    return node
        raise StepFailed(what + " never came into view")

    def in_view(self, tree, node):
        window = self.main_window(tree)
        x, y, w, h = node.visible
        wx, wy, ww, wh = window.rect
        return h >= min(12, node.rect[3]) and w > 4 and y >= wy and y + h <= wy + wh

    def escape_closes(self, what, timeout=10):
        """Escape closes the topmost layer (or the extra window)."""
        tree = self.tree()
        layers = len(self.layers(tree))
        windows = len(self.windows(tree))
        self.key("Escape")
        self.wait(what + " closed by Escape",
                  lambda t: len(self.layers(t)) < layers or len(self.windows(t)) < windows,
                  timeout)

    def opens_layer(self, what, action, expect=None, timeout=10):
        """Runs `action` and waits for a new topmost layer (an element named with the text
        `expect` in it), one more or one in the place of the last; gives it."""
        before = [layer.path for layer in self.layers(self.tree())]
        action()

        def opened(tree):
            layers = self.layers(tree)
            if not layers or [layer.path for layer in layers] == before:
                return None
            if expect is not None and not layers[-1].find(contains=expect):
                return None
            return layers[-1]
        layer = self.wait(what + " opens", opened, timeout)
        self.check(what + " opens", True)
        return layer

    def open_and_escape(self, what, finder, expect=None):
        self.opens_layer(what, lambda: self.press(what, finder), expect)
        self.escape_closes(what)
        self.check(what + ": Escape closes it", True)

    def choose_file(self, what, path):
        """In the file dialog that just opened: the path typed into its name field, then
        Enter."""
        self.wait(what, lambda t: len(self.windows(t)) > 1)
        self.check("%s opens" % what, True)
        time.sleep(0.3)
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")
        self.wait("%s closed" % what, lambda t: len(self.windows(t)) <= 1)

    # --- the tabs ---

    TAB_KEYS = {"vault": "navVault", "generator": "navGenerator", "security": "navSecurity",
                "authenticator": "totpAuthenticatorTitle", "sync": "navSyncData",
                "settings": "navSettings", "profile": "navProfile"}

    def tab(self, name):
        """Chooses a tab in the sidebar or the bottom bar."""
        self.press("the %s tab" % name, self.button(self.TAB_KEYS[name]))
        time.sleep(0.3)

    def wide(self, tree):
        return self.main_window(tree).rect[2] > NARROW

    # --- the stores ---

    def stored(self, key):
        connection = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True)
        try:
            row = connection.execute("select coalesce(text_value, int_value) from preferences "
                                     "where key = ?", (key,)).fetchone()
            return row[0] if row else None
        finally:
            connection.close()

    def stored_vault(self):
        text = self.stored("vault_categories")
        return json.loads(text) if text else {}

    # --- copies ---

    def copy_check(self, what, action, expected, secret=True):
        """`action` copies `expected`: the CLIPBOARD then holds exactly that text (with the
        password-manager hint when it is a secret), written once by the program, and PRIMARY
        stayed with the client that held it."""
        self.copies.append(what)
        for selection, text in (("CLIPBOARD", b"held by another program"),
                                ("PRIMARY", b"primary held by another program")):
            for _ in range(3):
                sel.take(selection, text.decode())
                if sel.read(selection) == text:
                    break
        self.watch.settle(quiet=0.3)
        mark = self.watch.mark()
        action()
        end = time.monotonic() + 8
        while time.monotonic() < end and not [
                c for c in self.watch.since(mark) if c.selection == "CLIPBOARD" and c.owner]:
            time.sleep(0.05)
        # Any later write of the same action comes within moments.
        time.sleep(0.6)
        self.watch.settle(quiet=0.5)
        changes = self.watch.since(mark)
        writes = [c for c in changes if c.selection == "CLIPBOARD" and c.owner]
        ours = [c for c in writes if c.pid in (None, self.pid)]
        primary = [c for c in changes if c.selection == "PRIMARY"]
        held = sel.read("CLIPBOARD")
        text = held.decode("utf-8", "replace") if held is not None else None
        expected_list = expected if isinstance(expected, (list, tuple)) else [expected]
        shown = "the intended secret" if secret else repr(expected_list[0])
        # A secret's wrong text is told by its length only: the test's output is no place
        # for one either.
        self.check("%s: the clipboard holds exactly %s" % (what, shown),
                   text in expected_list,
                   "it holds %r" % text if not secret or text is None else
                   "it holds %d other characters" % len(text))
        if secret:
            hint = sel.read("CLIPBOARD", HINT)
            self.check("%s: marked for clipboard managers (%s: secret)" % (what, HINT),
                       hint == b"secret", "targets %s" % sel.targets("CLIPBOARD"))
        self.check("%s: the program wrote the clipboard once" % what,
                   len(ours) == 1 and len(writes) == 1,
                   "%d writes: %s" % (len(writes), writes))
        primary_now = sel.read("PRIMARY")
        self.check("%s: PRIMARY never held it" % what,
                   not primary and primary_now == b"primary held by another program",
                   "PRIMARY changes %s, holds %s characters" %
                   (primary, len(primary_now) if primary_now is not None else "no"))

    def totp_codes(self, secret):
        """The codes around now (oathtool), so a period ending during the copy still counts."""
        codes = []
        for offset in ("-30 seconds", "now", "+30 seconds"):
            done = subprocess.run(["oathtool", "--totp", "-b", "--now", offset, secret],
                                  capture_output=True, text=True)
            if done.returncode == 0:
                codes.append(done.stdout.strip())
        return codes

    def account(self, issuer):
        return next(a for a in self.plan["accounts"] if a["issuer"] == issuer)

    def entry(self, title):
        for category in self.plan["categories"]:
            for entry in category["entries"]:
                if entry["title"] == title:
                    return dict(entry, category=category["name"])
        raise KeyError(title)

    # --- the walk ---

    def unlock(self):
        with self.step("the lock screen asks for the PIN"):
            self.wait("the PIN pad", self.button(name="1"), 30)
            self.check("the lock screen shows the PIN pad", True)
            self.shot("lock")
            self.type(self.args.pin)
            self.wait("the pages after the PIN", self.button(self.TAB_KEYS["vault"]), 20)
            self.check("the PIN opens the pages", True)

    def walk_vault(self):
        self.tab("vault")
        with self.step("vault: the populated vault"):
            for category in self.plan["categories"]:
                self.reveal("the category %s" % category["name"],
                            lambda t, n=category["name"]: self.find(t, name=n))
            self.check("every stored category is shown", True)
            self.shot("vault")
        with self.step("vault: search"):
            # Ctrl+F reaches the field only from inside the page: after a click on the tab the
            # focus is outside it, so the field is clicked, as a user then does.
            field = self.wait("the search field", lambda t: next(
                (n for n in self.main_window(t).find_all(role="text")
                 if n.find(name=self.t("vaultSearchHint"))), None))
            self.click(field)
            self.type("bank")
            self.wait("only the matching entries",
                      lambda t: self.find(t, "panel", name="Main bank") and
                      not self.find(t, "panel", name="Work mail"))
            self.check("a search shows the matching entries only", True)
            self.key("Escape")
            self.wait("all entries again after Escape",
                      lambda t: self.find(t, "panel", name="Work mail"))
            self.check("Escape clears the search", True)
            # Passwords are not searched: the reused one finds none of its three entries.
            self.type(self.entry("Work mail")["password"])
            self.wait("no entry", lambda t: not self.find(t, "panel"))
            self.check("a password typed into the search finds no entry", True)
            self.key("Escape")
            self.wait("all entries again", lambda t: self.find(t, "panel", name="Work mail"))
        with self.step("vault: the add-category dialog"):
            self.open_and_escape("the add-category dialog", self.button("vaultAddCategoryTitle"),
                                 expect=self.t("vaultAddCategoryTitle"))
        row = lambda title: (lambda t: self.find(t, "panel", name=title))  # noqa: E731
        in_row = lambda title, key: (lambda t: row(title)(t) and  # noqa: E731
                                     self.find(t, "push button", key, within=row(title)(t)))
        in_row_label = lambda title: (lambda t: row(title)(t) and  # noqa: E731
                                      self.find(t, "label", "passwordLabel",
                                                within=row(title)(t)))
        with self.step("vault: an entry's move picker"):
            self.reveal("the entry Work mail", row("Work mail"))
            self.open_and_escape("the move-entry picker", in_row("Work mail", "vaultMoveEntryTooltip"),
                                 expect=self.t("vaultMoveEntryTitle"))
        with self.step("vault: an entry's delete confirmation"):
            self.open_and_escape("the delete-entry confirmation",
                                 in_row("Work mail", "vaultDeleteEntryTitle"),
                                 expect=self.t("vaultDeleteEntryTitle"))
        with self.step("vault: a category's delete confirmation"):
            self.open_and_escape("the delete-category confirmation",
                                 self.button("vaultDeleteCategoryTitle"),
                                 expect=self.t("vaultDeleteCategoryTitle"))
        with self.step("vault: the authenticator link sheet and its two ways"):
            self.reveal("the entry Savings", row("Savings"))
            self.open_and_escape("the attach-authenticator sheet", in_row("Savings", "totpVaultAttach"))
            sheet = self.opens_layer("the attach-authenticator sheet", lambda: self.press(
                "attach", in_row("Savings", "totpVaultAttach")))
            attach, create = sheet.find_all(role="push button")[:2]
            self.opens_layer("the account picker", lambda: self.click(attach),
                             expect=self.t("totpVaultAttach"))
            self.escape_closes("the account picker")
            self.check("the account picker: Escape closes it", True)
            # "Create & link" opens the authenticator on a page of its own; when it is left, the
            # newest account is linked to the entry unless it is linked already (as the newest
            # of this installation is): leaving it without adding one changes nothing.
            sheet = self.opens_layer("the attach-authenticator sheet", lambda: self.press(
                "attach", in_row("Savings", "totpVaultAttach")))
            create = sheet.find_all(role="push button")[1]
            self.click(create)
            self.wait("the authenticator page of its own",
                      lambda t: self.find(t, "push button", "commonBack") and
                      self.find(t, "push button", "totpAddAccount"))
            self.check("create and link opens the authenticator page", True)
            self.press("back", self.button("commonBack"))
            self.wait("the vault again", row("Savings"))
            self.check("nothing was linked or stored",
                       self.stored("vault_totp") == self.accounts_at_start)
        with self.step("vault: reveal a password"):
            self.press("show password", in_row("Savings", "vaultShowPasswordTooltip"))
            self.wait("the hide button", in_row("Savings", "vaultHidePasswordTooltip"))
            self.press("hide password", in_row("Savings", "vaultHidePasswordTooltip"))
            self.wait("the show button again", in_row("Savings", "vaultShowPasswordTooltip"))
            self.check("a password is shown and hidden again", True)
        with self.step("vault: copy a password"):
            node = self.reveal("the entry Savings", in_row("Savings", "quickSearchCopyPassword"))
            self.copy_check("vault row: copy password", lambda: self.click(node),
                            self.entry("Savings")["password"])
        with self.step("vault: Ctrl+A and Ctrl+C in a password being edited"):
            line = self.reveal("the password line of Work mail", in_row_label("Work mail"))
            self.click(line)
            self.wait("the password field", lambda t: row("Work mail")(t) and self.find(
                t, "text", name="", within=row("Work mail")(t)))
            self.copy_check("vault row: Ctrl+C in the edited password",
                            lambda: self.key("ctrl+a", "ctrl+c"),
                            self.entry("Work mail")["password"])
            self.key("Escape")
            self.wait("the password line again", in_row_label("Work mail"))
            self.check("Escape ends the edit, nothing stored",
                       self.stored("vault_categories") == self.vault_at_start)
        with self.step("vault: copy a linked entry's code"):
            node = self.reveal("the entry Main bank", in_row("Main bank", "totpQuickSearchCopyCode"))
            secret = self.account("Example Bank")["secret"]
            self.copy_check("vault row: copy verification code", lambda: self.click(node),
                            self.totp_codes(secret))
        with self.step("vault: a new entry, typed and deleted again"):
            self.walk_new_entry()
        with self.step("vault: a linked entry opens its account"):
            self.opens_layer("a linked entry's account on the authenticator tab",
                             lambda: self.press("open authenticator",
                                                in_row("Main bank", "totpOpenAuthenticator")),
                             expect=self.t("totpLinkedTo", category="Banking", entry="Main bank"))
            self.escape_closes("the account's view sheet")
            self.tab("vault")
        with self.step("vault: lock now"):
            self.tab("vault")
            self.press("the lock button", self.button("lockVault"))
            self.wait("the PIN pad", self.button(name="1"))
            self.check("the lock button shows the PIN screen", True)
            self.type(self.args.pin)
            self.wait("the pages after the PIN", self.button(self.TAB_KEYS["vault"]))
            self.check("the PIN opens the pages again", True)

    def walk_new_entry(self):
        """An entry added, its title and password typed with the keyboard, then deleted: the
        stored vault is as it was."""
        before = self.stored("vault_categories")
        title, password = "Walk entry", "Walk-Pa55word!"
        first = self.plan["categories"][0]["name"]
        self.reveal("the first card", lambda t: self.find(t, name=first))
        self.press("add entry", self.button("vaultAddEntry"))
        time.sleep(0.5)
        self.key("ctrl+a")
        self.type(title)
        self.key("Tab")
        time.sleep(0.3)
        self.type(password)
        self.key("Return")
        end = time.monotonic() + 10
        entry = None
        while time.monotonic() < end and entry is None:
            entry = next((e for e in self.stored_vault().get(first, [])
                          if e.get("title") == title and e.get("password")), None)
            time.sleep(0.2)
        self.check("a new entry is stored with its password as a token",
                   entry is not None and password not in (self.stored("vault_categories") or ""),
                   "stored: %r" % entry)
        self.press("delete entry", lambda t: self.find(
            t, "push button", "vaultDeleteEntryTitle",
            within=self.find(t, "panel", name=title)))
        self.wait("the confirmation", lambda t: len(self.layers(t)) > 0)
        self.key("Return")
        self.wait("the entry gone", lambda t: not self.find(t, "panel", name=title))
        end = time.monotonic() + 10
        while time.monotonic() < end and self.stored("vault_categories") != before:
            time.sleep(0.2)
        self.check("deleting it again leaves the stored vault as it was",
                   self.stored("vault_categories") == before)

    def walk_generator(self):
        self.tab("generator")
        with self.step("generator: copy the password"):
            box = self.wait("the password box",
                            lambda t: self.find(t, "text", "generatedPasswordTitle"))
            shown = box.text()
            node = self.wait("the copy button", self.button("quickSearchCopyPassword"))
            self.copy_check("generator: copy button", lambda: self.click(node), shown)
        with self.step("generator: a new password, copied with Ctrl+C"):
            self.press("generate", self.button("generateNewPassword"))
            box = self.wait("a new password", lambda t: (
                lambda b: b if b and b.text() != shown else None)(
                    self.find(t, "text", "generatedPasswordTitle")))
            fresh = box.text()
            self.check("generate makes a new password", fresh != shown)

            def ctrl_c():
                self.click(box)
                time.sleep(0.2)
                self.key("ctrl+c")
            self.copy_check("generator: Ctrl+C with nothing selected", ctrl_c, fresh)

    def walk_security(self):
        self.tab("security")
        with self.step("security: the dashboard lists the findings"):
            cards = self.wait("the passwords needing attention", self.attention)
            self.check("the dashboard lists %d passwords needing attention" % len(cards),
                       len(cards) >= 2)
            self.shot("security")
        with self.step("security: a finding opens its entry"):
            first = self.attention(self.tree())[0]
            title = next(c.name for c in first.children if c.role == "label" and
                         c.name in [e["title"] for cat in self.plan["categories"]
                                    for e in cat["entries"]])
            node = self.reveal("the first finding", lambda t: self.attention(t)[0]
                               if self.attention(t) else None)
            self.opens_layer("the finding's entry dialog", lambda: self.click(node), expect=title)
            self.escape_closes("the finding's entry dialog")
            self.check("the finding's entry dialog: Escape closes it", True)

    def attention(self, tree):
        """The attention list's cards: buttons named "<title>, <finding>, ..." after an entry
        of the vault."""
        titles = [e["title"] for c in self.plan["categories"] for e in c["entries"]]
        window = self.main_window(tree)
        return [n for n in window.find_all(role="push button")
                if any(n.name.startswith(title + ",") or n.name.startswith(title + "\u060c")
                       for title in titles)]

    def walk_authenticator(self):
        self.tab("authenticator")
        card = lambda issuer: (lambda t: self.find(t, "frame", contains=issuer))  # noqa: E731
        with self.step("authenticator: the accounts"):
            for account in self.plan["accounts"]:
                self.wait("the card of %s" % account["issuer"], card(account["issuer"]))
            self.check("every stored account has its card", True)
            self.shot("authenticator")
        with self.step("authenticator: copy a card's code"):
            node = self.wait("the copy button", lambda t: card("Cloud Drive")(t) and self.find(
                t, "push button", "totpCopyCode", within=card("Cloud Drive")(t)))
            self.copy_check("authenticator card: copy code", lambda: self.click(node),
                            self.totp_codes(self.account("Cloud Drive")["secret"]))
        with self.step("authenticator: reveal a card's code"):
            self.press("show code", lambda t: card("Cloud Drive")(t) and self.find(
                t, "push button", "totpShowCode", within=card("Cloud Drive")(t)))
            self.wait("the hide button", lambda t: card("Cloud Drive")(t) and self.find(
                t, "push button", "totpHideCode", within=card("Cloud Drive")(t)))
            self.check("a card's code is shown", True)
        account = self.account("Example Bank")
        with self.step("authenticator: the account's view sheet"):
            title = lambda t: card(account["issuer"])(t) and self.find(  # noqa: E731
                t, "label", name=account["issuer"], within=card(account["issuer"])(t))
            self.opens_layer("the view sheet", lambda: self.press("the card", title),
                             expect=self.t("totpViewAccount"))
            node = self.find(self.tree(), "push button", "totpCopyCode")
            self.copy_check("view sheet: copy code", lambda: self.click(node),
                            self.totp_codes(account["secret"]))
            node = self.find(self.tree(), "push button", "totpCopySecret")
            self.copy_check("view sheet: copy secret", lambda: self.click(node), account["secret"])
        with self.step("authenticator: the editor sheet of the account"):
            self.opens_layer("the editor sheet", lambda: self.press(
                "edit account", self.button("totpEditAccount")), expect=self.t("totpEditAccount"))
            node = self.wait("copy secret", self.button("totpCopySecret"))
            self.copy_check("editor sheet: copy secret", lambda: self.click(node), account["secret"])
            self.escape_closes("the editor sheet")
            self.check("the editor sheet: Escape closes it", True)
        with self.step("authenticator: a new account's editor with a generated secret"):
            self.opens_layer("the new-account editor", lambda: self.press(
                "add account", self.button("totpAddAccount")))
            self.press("generate secret", self.button("totpGenerateSecret"))
            self.press("show secret", self.button("totpShowSecret"))
            field = self.wait("the generated secret", lambda t: (
                lambda f: f if f and re.fullmatch(r"[A-Z2-7]{16,}", f.text() or "") else None)(
                    self.find(t, "text", "totpSecret")))
            generated = field.text()
            node = self.wait("copy secret", self.button("totpCopySecret"))
            self.copy_check("new-account editor: copy generated secret",
                            lambda: self.click(node), generated)
            self.escape_closes("the new-account editor")
            self.check("the new-account editor: Escape closes it, nothing stored",
                       len(json.loads(self.stored("vault_totp"))) == len(self.plan["accounts"]))
        with self.step("authenticator: the toolbar tips"):
            self.open_and_escape("the toolbar tips sheet", self.button("totpToolbarTipsTitle"))
        with self.step("authenticator: the QR scanner"):
            self.press("scan", self.button("totpScanQrTip"))
            self.scanner_page("authenticator")
            self.wait("the authenticator page again", card(account["issuer"]))
            self.check("the scanner page closes", True)
        with self.step("authenticator: import from a file"):
            self.press("import", self.button("totpPickQrImageTip"))
            self.wait("the file dialog", lambda t: len(self.windows(t)) > 1)
            self.check("import opens a file dialog", True)
            self.escape_closes("the file dialog")
            self.check("the file dialog: Escape closes it, nothing stored",
                       len(json.loads(self.stored("vault_totp"))) == len(self.plan["accounts"]))
        with self.step("authenticator: import of several accounts is reviewed first"):
            path = os.path.join(os.environ["HOME"], "walk-accounts.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write("otpauth://totp/Walk%20One:one@example.com?secret=ONSWG4TFORXXEZDF"
                        "&issuer=Walk%20One\n"
                        "otpauth://totp/Walk%20Two:two@example.com?secret=OJSWG4TFORXXEZDG"
                        "&issuer=Walk%20Two\n")
            self.press("import", self.button("totpPickQrImageTip"))
            self.opens_layer("the import review sheet",
                             lambda: self.choose_file("the import's file dialog", path),
                             expect="Walk One")
            self.escape_closes("the import review sheet")
            self.check("the import review sheet: Escape closes it, nothing stored",
                       self.stored("vault_totp") == self.accounts_at_start)
        with self.step("authenticator: search"):
            field = self.wait("the search field", lambda t: self.find(t, "text", "totpSearchHint"))
            self.click(field)
            self.type("vpn")
            self.wait("only the matching card", lambda t: card("Corp VPN")(t) and
                      not card("Cloud Drive")(t))
            self.check("a search shows the matching account only", True)
            self.key("ctrl+a", "BackSpace")
            self.wait("every card again", card("Cloud Drive"))

    def wait_gone(self, finder, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not finder(self.tree()):
                return True
            time.sleep(0.15)
        return False

    def walk_sync(self):
        self.tab("sync")
        with self.step("sync: ready to receive"):
            self.press("ready to receive", self.button("syncReadyToReceive"))
            self.wait("the pairing code", lambda t: self.find(t, key="syncQrCodeName") or
                      self.find(t, "push button", "syncStopReceive"))
            self.check("ready to receive shows the pairing code", True)
            self.shot("sync_receive")
            self.press("stop", self.button("syncStopReceive"))
            self.wait("ready to receive again", self.button("syncReadyToReceive"))
            self.check("stop receive ends it", True)
        with self.step("sync: scan a code from a picture"):
            self.press("scan", self.button("syncScanQRCode"))
            self.scanner_page("sync")
            self.wait("the sync page again", self.button("syncReadyToReceive"))
            self.check("the sync page is back", True)

    def scanner_page(self, where):
        """The QR scanner page without a camera: it says so and offers a picture instead; its
        file dialog closes with Escape, the page with its cancel button."""
        self.wait("the scanner page", lambda t: self.find(t, key="totpCameraUnsupported"))
        self.check("%s: the scanner page says there is no camera" % where, True)
        self.shot("scanner_" + where)
        picture = self.find(self.tree(), "push button", "syncOpenQrImage")
        if picture is not None:
            self.click(picture)
            self.wait("the file dialog", lambda t: len(self.windows(t)) > 1)
            self.check("%s: the scanner's picture choice opens a file dialog" % where, True)
            self.escape_closes("the file dialog")
            self.check("%s: the file dialog: Escape closes it" % where, True)
        self.press("cancel", self.button("commonCancel"))
        self.wait_gone(lambda t: self.find(t, key="totpCameraUnsupported"), 5)

    def walk_settings(self):
        self.tab("settings")
        with self.step("settings: the export and import tips"):
            node = self.reveal("the tips button", self.button("settingsExportImportTipsButton"))
            self.opens_layer("the export and import tips", lambda: self.click(node))
            self.escape_closes("the export and import tips")
        with self.step("settings: import"):
            node = self.reveal("import", self.button("settingsImportPasswords"))
            self.click(node)
            self.wait("the file dialog", lambda t: len(self.windows(t)) > 1)
            self.check("import opens a file dialog", True)
            self.escape_closes("the import file dialog")
        with self.step("settings: export"):
            node = self.reveal("export", self.button("settingsExportVault"))
            self.click(node)
            self.wait("the save dialog", lambda t: len(self.windows(t)) > 1)
            self.check("export opens a save dialog", True)
            self.escape_closes("the export save dialog")
        with self.step("settings: export to a file, and its import asks for its PIN"):
            path = os.path.join(os.environ["HOME"], "walk-export.json")
            self.click(self.reveal("export", self.button("settingsExportVault")))
            self.opens_layer("the export's report", lambda: self.choose_file(
                "the export's save dialog", path), expect=self.t("settingsExportSuccessTitle"))
            self.escape_closes("the export's report")
            end = time.monotonic() + 10
            while time.monotonic() < end and not os.path.exists(path):
                time.sleep(0.1)
            with open(path, encoding="utf-8") as f:
                exported = f.read()
            plain = [e["password"] for c in self.plan["categories"] for e in c["entries"]
                     if e["password"]] + [a["secret"] for a in self.plan["accounts"]]
            self.check("the export is written, readable by its owner only, with no password, "
                       "secret or PIN in the clear",
                       os.stat(path).st_mode & 0o777 == 0o600 and
                       not any(p in exported for p in plain) and
                       '"%s"' % self.args.pin not in exported)
            self.click(self.reveal("import", self.button("settingsImportPasswords")))
            self.opens_layer("the import's passcode dialog",
                             lambda: self.choose_file("the import's open dialog", path),
                             expect=self.t("settingsImportVerifyPasscodeTitle"))
            # It closes only through its buttons: a stray key must not drop an import.
            self.press("cancel", self.button("commonCancel"))
            self.wait("the passcode dialog closed", lambda t: not self.layers(t))
            self.check("cancelling the passcode merges nothing",
                       self.stored("vault_categories") == self.vault_at_start and
                       self.stored("vault_totp") == self.accounts_at_start)
        with self.step("settings: the language selector"):
            node = self.reveal("the language row", self.language_row)
            self.opens_layer("the language selector", lambda: self.click(node))
            self.escape_closes("the language selector")
            self.check("the language selector: Escape closes it, English kept",
                       self.stored("app_locale") in (None, "en"))
        with self.step("settings: copy the device identifier"):
            label = self.reveal("the device card", lambda t: self.find(
                t, "label", contains=self.t("settingsDeviceUuid", uuid="")))
            uuid = label.name[len(self.t("settingsDeviceUuid", uuid="")):]
            node = self.reveal("copy device ID", self.button("settingsDeviceCopyUuid"))
            self.copy_check("settings: copy device identifier", lambda: self.click(node), uuid,
                            secret=False)
        for key in ("settingsPrivacyPolicy", "settingsTermsOfService", "settingsHelpSupport"):
            with self.step("settings: " + self.t(key)):
                node = self.reveal(self.t(key), self.button(key))
                self.opens_layer("the dialog \"%s\"" % self.t(key), lambda: self.click(node))
                self.escape_closes(self.t(key))
                self.check("the dialog \"%s\": Escape closes it" % self.t(key), True)

    def language_row(self, tree):
        name = self.t(LANGUAGE_NAME_KEYS[self.locale])
        return self.find(tree, "push button", name=name)

    def choose_language(self, locale):
        self.tab("settings")
        node = self.reveal("the language row", self.language_row)
        layer = self.opens_layer("the language selector (%s)" % self.locale,
                                 lambda: self.click(node))
        target = self.t(LANGUAGE_NAME_KEYS[locale])

        def row(tree):
            top = self.top(tree)
            return top.find(role="check box", name=target) if top else None
        # A row beyond the list's fold comes into view with the wheel over the list: down
        # first, then up (the list opens at the marked row).
        node = None
        for button in ["5"] * 8 + ["4"] * 16:
            node = row(self.tree())
            if node is not None and node.visible[3] >= 20:
                break
            x, y = layer.children[0].centre() if layer.children else layer.centre()
            self.wheel(x, y, button)
            time.sleep(0.15)
        if node is None or node.visible[3] < 20:
            raise StepFailed("the row of %s is not in the language selector" % locale)
        self.click(node)
        self.locale = locale
        self.wait("the window in %s" % locale,
                  lambda t: not self.layers(t) and self.find(t, "push button", "navSettings"), 15)

    def walk_languages(self):
        start = self.locale
        order = [loc for loc in LOCALES if loc != start] + [start]
        for locale in order:
            with self.step("language: %s" % locale):
                self.choose_language(locale)
                self.check("the window speaks %s (its settings tab is \"%s\")"
                           % (locale, self.t("navSettings")), True)
                self.check("the choice %s is stored" % locale,
                           self.wait_stored("app_locale", locale))
                tree = self.tree()
                window = self.main_window(tree)
                sidebar = self.find(tree, "push button", "navSettings")
                if self.wide(tree):
                    on_right = sidebar.rect[0] > window.rect[0] + window.rect[2] // 2
                    self.check("the sidebar stands on the %s" % ("right" if locale == "ar"
                                                                  else "left"),
                               on_right == (locale == "ar"))
                self.tab("security")
                cards = self.wait("the findings", self.attention)
                self.check("the dashboard lists its findings in %s" % locale, len(cards) >= 2)
                if self.args.edition == "account":
                    self.tab("profile")
                    self.wait("the device card with its texts", self.device_card)
                    self.check("the devices card shows this device in %s" % locale, True)
                if locale in ("ar", "ja", "zh_Hant_TW"):
                    self.shot("language_" + locale)

    def wait_stored(self, key, value, timeout=5):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.stored(key) == value:
                return True
            time.sleep(0.1)
        return False

    def resize(self, width, height):
        wid = self.window_id()
        subprocess.run(["xdotool", "windowsize", "--sync", wid, str(width), str(height)],
                       check=False)
        self.wait("the window at %dx%d" % (width, height),
                  lambda t: self.main_window(t).rect[2] == width and
                  self.main_window(t).rect[3] == height, 10)

    def window_id(self):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                              capture_output=True, text=True)
        ids = done.stdout.split()
        for wid in ids:
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                                  text=True).stdout.strip()
            if name == "Murelin Local":
                return wid
        return ids[0] if ids else ""

    def walk_layouts(self):
        tabs = ["vault", "generator", "security", "sync", "settings"]
        if self.args.edition == "account":
            tabs.append("profile")
        for width, height in ((769, 700), (768, 700), (600, 800), (360, 480), (1400, 875)):
            with self.step("layout %dx%d" % (width, height)):
                self.resize(width, height)
                narrow = width <= NARROW
                tree = self.tree()
                window = self.main_window(tree)
                navigation = self.find(tree, "push button", "navSettings")
                at_bottom = navigation is not None and \
                    navigation.rect[1] > window.rect[1] + window.rect[3] * 3 // 4
                self.check("%dx%d: the %s" % (width, height,
                                               "bottom bar" if narrow else "sidebar"),
                           navigation is not None and at_bottom == narrow)
                for name in tabs:
                    self.tab(name)
                self.shot("layout_%dx%d" % (width, height))
                if narrow and width >= 600:
                    self.tab("settings")
                    node = self.reveal("the language row", self.language_row)
                    self.opens_layer("the language sheet", lambda: self.click(node))
                    self.escape_closes("the language sheet")
                    self.tab("generator")
                    self.press("the authenticator shortcut", lambda t: self.find(
                        t, "push button", contains=self.t("totpAuthenticatorTitle")))
                    self.wait("the authenticator page", lambda t: self.find(
                        t, "frame", contains="Example Bank"))
                    self.check("%dx%d: the generator's shortcut opens the authenticator"
                               % (width, height), True)
                    self.key("Escape")
                    time.sleep(0.5)
                    self.recover_to_tabs()

    def recover_to_tabs(self):
        """Back from a page of its own (the narrow authenticator) to the tabs."""
        for _ in range(3):
            if self.find(self.tree(), "push button", "navSettings"):
                return
            back = self.find(self.tree(), "push button", "commonBack")
            if back is not None:
                self.click(back)
            else:
                self.key("Escape")
            time.sleep(0.5)

    def quick_search(self, query, hit):
        """Ctrl+Alt+P, then `query` typed: gives the list row of the hit titled `hit`."""
        self.key("ctrl+alt+p")
        small = lambda t: self.main_window(t).rect[2] < 700  # noqa: E731
        shown = self.wait("the quick-search window", lambda t: small(t) and (
            self.find(t, "text", "quickSearchTitle") or self.find(t, "push button", name="1")))
        if shown.role == "push button":
            # Five minutes since the last unlock: the PIN first.
            self.type(self.args.pin)
            self.wait("the search after the PIN", lambda t: small(t) and
                      self.find(t, "text", "quickSearchTitle"))
            self.check("quick search asks for the PIN while the lock is due, and opens", True)
        # The window keeps the last query: its clear button empties the field (a selection
        # would be offered as PRIMARY, as in any text field).
        clear = self.find(self.tree(), "push button", "vaultClearSearchTooltip")
        if clear is not None:
            self.click(clear)
            self.wait("the empty field", lambda t: not self.find(
                t, "push button", "vaultClearSearchTooltip"))
        self.type(query)
        return self.wait("the hit %s" % hit, lambda t: self.find(t, "list item", name=hit))

    def walk_quick_search(self):
        entry = self.entry("Main bank")
        codes = lambda: self.totp_codes(self.account("Example Bank")["secret"])  # noqa: E731
        with self.step("quick search: Enter copies the first hit"):
            def search_and_enter():
                self.quick_search("main bank", "Main bank")
                self.check("Ctrl+Alt+P turns the window into quick search", True)
                self.shot("quick_search")
                self.key("Return")
            self.copy_check("quick search: Enter", search_and_enter, entry["password"])
            # The window hides, or is the main window again when it was shown before.
            self.back_to_main_window()
            self.check("and the quick-search window goes away", True)
        # A hit's buttons live in the list's row widget, which the list does not offer to the
        # accessibility tree: they are found from the row's place, at its trailing end (the
        # copy button last, the code button before it).
        for what, offset, expected in (("copy verification code", 55, codes),
                                       ("copy password", 20, lambda: entry["password"])):
            with self.step("quick search: a hit's %s button" % what):
                row = self.quick_search("main bank", "Main bank")
                x, y, w, h = row.visible
                self.copy_check("quick search: %s" % what,
                                lambda: self.click_at(x + w - offset, y + h // 2), expected())
                self.back_to_main_window()

    def click_at(self, x, y):
        self.pointer_to(x, y)
        subprocess.run(["xdotool", "click", "1"], check=False)

    def back_to_main_window(self):
        """Quick search ends with the window hidden, or back at its size: a hidden one is
        brought back by a second start, as a user would."""
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if self.window_id() == "":
                break
            if self.main_window(self.tree()).rect[2] > 700:
                return
            time.sleep(0.2)
        if self.window_id() != "" and self.main_window(self.tree()).rect[2] < 700:
            self.key("Escape")
        self.wait_hidden(True)
        self.show_again()

    def walk_tray(self):
        with self.step("tray: the icon's menu"):
            # The tray's panel, the one of its windows on the screen.
            trays = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                                   capture_output=True, text=True).stdout.split()
            if not trays:
                raise StepFailed("no tray on this desktop")
            shape = dict(line.split("=", 1) for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", trays[0]], capture_output=True,
                text=True).stdout.split())
            # The program's icon is the tray's only one.
            x = int(shape["X"]) + int(shape["WIDTH"]) // 2
            y = int(shape["Y"]) + int(shape["HEIGHT"]) // 2
            before = self.program_windows()
            self.pointer_to(x, y)
            subprocess.run(["xdotool", "click", "3"], check=False)
            # The menu is a window of the program's own that the accessibility tree does not
            # list: it is found among the program's windows on the screen.
            end = time.monotonic() + 10
            while time.monotonic() < end and not self.program_windows() - before:
                time.sleep(0.1)
            self.check("a right click on the tray icon opens its menu",
                       bool(self.program_windows() - before))
            self.shot("tray_menu")
            self.key("Escape")
            end = time.monotonic() + 10
            while time.monotonic() < end and self.program_windows() - before:
                time.sleep(0.1)
            self.check("the tray menu: Escape closes it", not self.program_windows() - before)

    def program_windows(self):
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                  capture_output=True, text=True).stdout.split())

    def wait_hidden(self, hidden, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            wid = self.window_id()
            if bool(wid == "") == hidden:
                return True
            time.sleep(0.15)
        raise StepFailed("the window did not %s" % ("hide" if hidden else "show"))

    def show_again(self):
        """A second start brings the window back."""
        subprocess.run([self.args.program], timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.wait_hidden(False)
        self.wait("the full window", lambda t: self.main_window(t).rect[2] > 560)

    # --- the account edition ---

    def walk_sign_in(self):
        """From guest to signed in: the sidebar's sign-in button, the registration form looked
        at, then the e-mail and password typed and sent with Enter, and the e-mailed code (read
        from the fake server's log) on the code page."""
        with self.step("account: the sign-in page"):
            self.press("the sign-in button", self.button(
                name=self.t("loginTab") + " / " + self.t("registerTab")))
            self.wait("the sign-in page", self.button("signIn"))
            self.check("the sidebar's sign-in button opens the sign-in page", True)
            self.press("the register tab", self.button("registerTab"))
            self.wait("the registration form", self.button("signUp"))
            self.check("the register tab shows the registration form", True)
            self.shot("register")
            self.press("the login tab", self.button("loginTab"))
            field = self.wait("the e-mail field", lambda t: self.find(t, "text",
                                                                      "emailFieldLabel"))
            self.click(field)
            self.type(self.args.email)
            self.key("Tab")
            self.type(self.args.password)
            self.key("Return")
        with self.step("account: the e-mailed code"):
            code = self.wait_code()
            self.wait("the code page", lambda t: self.find(t, "text", "verificationCodeLabel"))
            self.check("the server asks for a code: the code page opens", True)
            self.shot("verify_code")
            self.type(code)
            self.key("Return")
            self.wait("signed in", lambda t: self.find(t, "push button", "profileLogout") and
                      self.find(t, "label", name=self.args.email), 15)
            self.check("the code signs in: the sidebar shows the user and Logout", True)

    def wait_code(self, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open(self.args.server_log) as f:
                codes = re.findall(r"^code %s (\S+)$" % re.escape(self.args.email), f.read(),
                                   re.M)
            if codes:
                return codes[-1]
            time.sleep(0.1)
        raise StepFailed("no code was mailed")

    def device_card(self, tree):
        """The profile's card of this machine, when its texts are filled: the current-device
        badge, the last-active line, the device-ID line and the copy button."""
        badge = self.find(tree, "label", "profileCurrentDevice")
        active = self.find(tree, "label", contains=self.t("profileLastActive", time="").strip())
        uuid = self.find(tree, "label", contains=self.t("settingsDeviceUuid", uuid="").strip())
        copy = self.find(tree, "push button", "settingsDeviceCopyUuid")
        return (badge, active, uuid, copy) if badge and active and uuid and copy else None

    def walk_profile(self):
        self.tab("profile")
        with self.step("profile: the user and this device"):
            self.wait("the user's name", lambda t: self.find(t, "label", name=self.args.name))
            self.check("the profile shows the user", True)
            self.shot("profile")
            self.wait("the device card with its texts", self.device_card)
            self.check("the devices card shows this device: badge, last active and device ID",
                       True)
        with self.step("profile: copy the device identifier"):
            card = self.device_card(self.tree())
            if card is None:
                raise StepFailed("the devices card shows no device ID to copy")
            _, _, label, copy = card
            prefix = self.t("settingsDeviceUuid", uuid="").strip()
            uuid = label.name[label.name.index(prefix) + len(prefix):].strip()
            self.copy_check("profile: copy device identifier", lambda: self.click(copy), uuid,
                            secret=False)
        for key in ("profileDeleteAllPasswords", "profileDeleteAccount"):
            with self.step("profile: " + self.t(key)):
                node = self.reveal(self.t(key), self.button(key))
                self.opens_layer("the confirmation \"%s\"" % self.t(key),
                                 lambda: self.click(node))
                self.escape_closes(self.t(key))
                self.check("the confirmation \"%s\": Escape cancels it" % self.t(key), True)
        with self.step("profile: help"):
            self.opens_layer("the help dialog", lambda: self.press(
                "help", self.button("profileHelpDialogTitle")))
            self.escape_closes("the help dialog")
        with self.step("profile: the logout confirmation"):
            main = self.main_window(self.tree())
            node = self.reveal("logout", lambda t: next(
                (n for n in self.main_window(t).find_all(role="push button",
                                                         name=self.t("profileLogout"))
                 if n.rect[0] > main.rect[0] + 290), None))
            self.opens_layer("the logout confirmation", lambda: self.click(node))
            self.escape_closes("the logout confirmation")
            self.check("the logout confirmation: Escape keeps the user signed in",
                       self.find(self.tree(), "push button", "profileLogout") is not None)

    def parts(self):
        account = [self.walk_sign_in, self.walk_profile] if self.args.edition == "account" \
            else []
        return account + [self.walk_vault, self.walk_generator, self.walk_security,
                self.walk_authenticator, self.walk_sync, self.walk_settings,
                self.walk_languages, self.walk_layouts, self.walk_quick_search, self.walk_tray]

    def run(self):
        try:
            self.unlock()
            only = self.args.only.split(",") if self.args.only else None
            for part in self.parts():
                if only and part.__name__ not in only:
                    continue
                try:
                    part()
                except Died:
                    raise
                except Exception as e:
                    # A wait outside the part's steps (its tab, say): the next part goes on.
                    self.check("%s: %s" % (part.__name__, describe(e)), False)
                    self.recover()
                self.require_alive(part.__name__)
        except Died:
            self.check("the program is still running", False,
                       "it ended during the step \"%s\"" % self.current)
        print("# copy actions checked: " + "; ".join(self.copies), flush=True)
        print("%d passed, %d failed" % (self.passes, self.failures), flush=True)
        return 0 if self.failures == 0 and self.alive() else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--plan", required=True)
    parser.add_argument("--pin", required=True)
    parser.add_argument("--edition", default="local")
    parser.add_argument("--shots", default="")
    parser.add_argument("--server-log", default="")
    # For a look at some parts alone: the names of the walk_* methods, comma-separated.
    parser.add_argument("--only", default=os.environ.get("WALK_ONLY", ""))
    parser.add_argument("--email", default="ada@example.com")
    parser.add_argument("--password", default="correct horse")
    parser.add_argument("--name", default="Ada Lovelace")
    args = parser.parse_args()
    sys.exit(Walk(args).run())


if __name__ == "__main__":
    main()
