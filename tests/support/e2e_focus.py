#!/usr/bin/python3
"""Where the keys go, on the real program under its own X server and JACK dummy server: a text
dialog takes what is typed at once (its text selected, so typing replaces it), and V and P reach
the window again after a popup menu or a dialog closed, with no click in between. Keys go through
XTEST to whatever window holds the X focus, as a keyboard's would.

    e2e_focus.py PROGRAM        with ORV_WM=openbox in the environment, under a window manager
                                (which adds: a menu left open for another program leaves it the focus)
"""
import ctypes
import json
import os
import signal
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402  (the X server, JACK server and program helpers)

check = app.check
TOUR = "Tournée focus"


def holds_focus(env, window, timeout=5):
    """Waits until `window` (an id as xdotool prints it, or several) holds the X focus; the checks
    that follow judge what the keys did."""
    ids = set((window or "").split())
    return app.wait_for(lambda: app.xdotool(env, "getwindowfocus") in ids, timeout, 0.05)


class Window:
    def __init__(self, env, window):
        self.env, self.window = env, window
        self.size = app.geometry(env, window) or (1600, 1000)

    def click(self, x, y):
        app.xdotool(self.env, "mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.15)
        app.xdotool(self.env, "click", "1")
        time.sleep(0.5)

    def keys(self, *names):
        for name in names:
            app.xdotool(self.env, "key", name)
            time.sleep(0.15)
        time.sleep(0.4)

    def type(self, text):
        app.xdotool(self.env, "type", "--delay", "40", text)
        time.sleep(0.3)

    def toggled(self):
        """The header buttons shown "on" (blue), by their centre from the left: VU-METRES before PATCH."""
        path = os.path.join(tempfile.gettempdir(), f"orv-focus-{os.getpid()}.png")
        if not app.screenshot(self.env, self.window, path):
            return None
        header = app.pixels(path)[14:52].astype(np.int32)
        os.remove(path)
        blue = (header[:, :, 2] > 170) & (header[:, :, 2] - header[:, :, 0] > 90)
        columns = np.nonzero(blue.sum(axis=0) > 12)[0]
        if columns.size == 0:
            return []
        runs = np.split(columns, np.nonzero(np.diff(columns) > 4)[0] + 1)
        return [(int(r[0]), int(r[-1])) for r in runs if r[-1] - r[0] > 40]

    def wait_toggled(self, count, timeout=5):
        return app.wait_for(lambda: (lambda t: t if t is not None and len(t) == count else None)(self.toggled()),
                            timeout, 0.2)


class OtherWindow:
    """A plain window of another client, in the screen's top-left corner, left of the program's."""

    def __init__(self, display):
        self.x11 = app.xlib()
        self.x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        root = self.x11.XDefaultRootWindow(self.dpy)
        self.window = self.x11.XCreateSimpleWindow(self.dpy, root, 0, 0, 140, 140, 0, 0, 0xFFFFFF)
        self.x11.XStoreName(self.dpy, self.window, b"autre programme")
        self.x11.XMapWindow(self.dpy, self.window)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def wait_menu(env, run):
    """Waits for the program's popup menu to show (a second visible window of its process): what
    is typed or clicked next must reach the menu, not the window under it."""
    shown = app.wait_for(lambda: len(app.xdotool(env, "search", "--onlyvisible", "--pid", str(run.proc.pid)).split()) >= 2, 10)
    check(bool(shown), "the popup menu shows")


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program = os.path.abspath(sys.argv[1])
    wm = os.environ.get("ORV_WM", "")
    work = tempfile.mkdtemp(prefix="orv-e2e-focus-")
    home = os.path.join(work, "home")
    root = os.path.join(home, "Music", "ORVO Ravelo")
    tour = os.path.join(root, TOUR)
    today = time.strftime("%Y-%m-%d")
    os.makedirs(os.path.join(tour, today))
    with open(os.path.join(tour, "tournee.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "nom": TOUR, "pistes": 16, "sorties": 16}, f, ensure_ascii=False)
    with open(os.path.join(tour, today, "date.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "date": today, "lieu": "Salle avant"}, f, ensure_ascii=False)
    app.write_settings(home, {"dossier": root, "derniereTournee": tour})
    log = open(os.path.join(work, "log.txt"), "w")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k not in ("DISPLAY", "ORV_WM")}
    env.update(HOME=home, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=f"orv-e2e-focus-{os.getpid()}")
    print("window manager: " + (wm or "none"), flush=True)

    x, jack = None, None
    try:
        jack = app.Jack(env["JACK_DEFAULT_SERVER"], env, log, channels=16)
        x = app.Xserver(1920, 1080, log)
        env = dict(env, DISPLAY=x.display)
        run = app.Run(program, env, log)
        if not check(bool(run.window), "window shown"):
            return 1
        app.wait_for(lambda: app.program_ports(jack), 20)
        time.sleep(2)
        win = Window(env, run.window)
        tour_button = (60, 33)  # the left end of the header
        show_button = (10 + 34 * (win.size[0] - 20 - 1076) // 100 + 20, 33)

        win.keys("v")
        check(bool(win.wait_toggled(1)), "V shows the meters from the start, with no click")
        win.keys("v")
        check(win.wait_toggled(0) is not None, "V again hides them")

        # A popup menu opened with the mouse and closed with Escape: the keys come back.
        win.click(*tour_button)
        wait_menu(env, run)
        win.keys("Escape")
        win.keys("p")
        check(bool(win.wait_toggled(1)), "P shows the patch after a popup menu closed")
        win.keys("p")
        check(win.wait_toggled(0) is not None, "P again hides it")
        # An item chosen in a popup menu (the open tour, opened again).
        win.click(*tour_button)
        wait_menu(env, run)
        win.keys("Down", "Return")
        win.keys("v")
        check(bool(win.wait_toggled(1)), "V shows the meters after an item was chosen in a popup menu")
        win.keys("v")
        check(win.wait_toggled(0) is not None, "V again hides them")

        # The venue dialog: its text selected in the field, so what is typed replaces it.
        win.click(*show_button)
        wait_menu(env, run)
        win.keys("Down", "Down", "Return")
        dialog = app.wait_for(lambda: app.xdotool(env, "search", "--onlyvisible", "--name", "^Ville ou salle$"), 10)
        # typed once the dialog holds the X focus (the X server hands it over in its own time)
        holds_focus(env, dialog)
        time.sleep(0.8)
        win.type("Zénith")
        win.keys("Return")
        venue = lambda: (load(os.path.join(tour, today, "date.json")) or {}).get("lieu")  # noqa: E731
        check(app.wait_for(lambda: venue() == "Zénith", 10), f"typing in the venue dialog replaces its text ({venue()!r})")
        win.keys("v")
        check(bool(win.wait_toggled(1)), "V shows the meters after the dialog closed")
        win.keys("v")

        # A dialog closed with Escape gives the keys back too.
        win.click(*show_button)
        wait_menu(env, run)
        win.keys("Down", "Down", "Return")
        app.wait_for(lambda: app.xdotool(env, "search", "--onlyvisible", "--name", "^Ville ou salle$"), 10)
        time.sleep(0.8)
        win.keys("Escape")
        gone = app.wait_for(lambda: not app.xdotool(env, "search", "--onlyvisible", "--name", "^Ville ou salle$"), 5)
        check(bool(gone), "Escape closes the dialog")
        holds_focus(env, win.window)
        win.keys("p")
        check(bool(win.wait_toggled(1)), "P shows the patch after a dialog was cancelled")

        if wm:
            # A menu left open while the user goes to another program: the focus stays there.
            other = OtherWindow(x.display)
            try:
                spot = app.wait_for(lambda: app.origin(env, other.window), 5)
                win.click(*tour_button)
                wait_menu(env, run)
                app.xdotool(env, "mousemove", str(spot[0] + 60), str(spot[1] + 60))
                app.xdotool(env, "click", "1")
                time.sleep(1.5)
                focus = app.xdotool(env, "getwindowfocus")
                check(focus == str(other.window), f"the focus stays with the program clicked while a menu was open ({focus})")
            finally:
                other.close()

        check(run.close(x.display) == 0, "closing the window ends the program")
        return 1 if app.failures else 0
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
        return 1
    finally:
        for p in app.started_programs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        if x:
            x.stop()
        if jack:
            jack.stop()
        app.close_work(work, log, tail=3000)


if __name__ == "__main__":
    sys.exit(main())
