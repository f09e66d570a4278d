#!/usr/bin/python3
"""Setting up a tour from the window of the real program, driven with xdotool under its own X
server and JACK dummy server: a Reaper project's 96 tracks imported, 16-bit WAV chosen and a take
recorded, a new date typed, the interface narrowed to 64 inputs.

    e2e_setup.py PROGRAM [--shots FOLDER]   the drill; with --shots, the menu and dialog
                                            screenshots of the README are written to FOLDER
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402  (the X server, JACK server and program helpers)

check = app.check
SCREEN = (1920, 1080)
TRACKS = 96


def project_text():
    """96 tracks, each recording the input (7 i) mod 96, so the slots differ from the file order."""
    lines = ["<REAPER_PROJECT 0.1 \"7.0/linux64\" 1700000000", "  RIPPLE 0"]
    for i in range(TRACKS):
        lines += ["  <TRACK {%08d}" % i, f"    NAME \"Voix {i + 1:02d} é\"", "    PEAKCOL 16576",
                  f"    REC 1 {(7 * i) % TRACKS} 1 0 0 0 0", "    <ITEM", "      NAME \"pas une piste\"", "    >", "  >"]
    return "\n".join(lines + [">"]) + "\n"


def expected_slots():
    return {(7 * i) % TRACKS: f"Voix {i + 1:02d} é" for i in range(TRACKS)}


class Window:
    """Clicks and keys in window coordinates; the program's window is centred on the screen, unless
    a window manager placed it elsewhere."""

    def __init__(self, env, window):
        self.env, self.window = env, window
        w, h = app.geometry(env, window) or (1600, 1000)
        self.size = (w, h)
        self.left, self.top = (SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2
        self.left, self.top = app.origin(env, window) or (self.left, self.top)

    def click(self, x, y, count=1, screen=False):
        sx, sy = (x, y) if screen else (self.left + x, self.top + y)
        app.xdotool(self.env, "mousemove", str(sx), str(sy))
        time.sleep(0.15)
        app.xdotool(self.env, "click", "--repeat", str(count), "--delay", "120", "1")
        time.sleep(0.4)

    def keys(self, *names):
        for name in names:
            app.xdotool(self.env, "key", name)
            time.sleep(0.12)
        time.sleep(0.3)

    def type(self, text):
        app.xdotool(self.env, "type", "--delay", "40", text)
        time.sleep(0.3)

    def button(self, name):
        """Centres of the header buttons at the window's width (the main window's layout)."""
        w = self.size[0]
        inner = w - 20
        k = inner - 1076  # what the fixed widths of the header leave to the three menu buttons
        p = 34 * k // 100
        r = min(k - p, max(22 * k // 100, 71))
        transport = 10 + inner - 84 - 8 - 236 - 12 - 84 - 6 - 70 - 6 - 92 - 12 - 284
        icon = lambda n: transport + 6 + n * 46 + 21  # noqa: E731
        return {"tour": (10 + (p - 6) // 2, 33), "show": (10 + p + (k - p - r - 6) // 2, 33),
                "options": (w - 10 - 42, 33), "stop": (icon(1), 33), "record": (icon(4), 33),
                "names": (211, 89)}[name]

    def press(self, name):
        self.click(*self.button(name))

    def shot(self, path, crop=None):
        full = path + ".full.png"
        if not app.screenshot(self.env, "", full):
            return None
        image = app.pixels(full)
        if crop:
            x, y, w, h = crop
            subprocess.run(["convert", full, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], timeout=60)
        os.remove(full)
        return image


def window_of(env, title, timeout=10):
    ids = app.wait_for(lambda: app.xdotool(env, "search", "--onlyvisible", "--name", "^" + title + "$").split(), timeout)
    if not ids:
        return None
    text = app.xdotool(env, "getwindowgeometry", ids[0])
    pos = app.origin(env, ids[0])
    size = re.search(r"Geometry:\s*(\d+)x(\d+)", text)
    return (pos[0], pos[1], int(size.group(1)), int(size.group(2))) if pos and size else None


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def status_text_left(image, win):
    """Leftmost column of ink in the right half of the status bar (its text is right-aligned)."""
    w, h = win.size
    bar = image[win.top + h - 20:win.top + h - 4, win.left + w // 2:win.left + w - 4].astype(np.int32)
    background = np.median(bar.reshape(-1, 3), axis=0)
    ink = np.abs(bar - background).sum(axis=2) > 120
    columns = np.nonzero(ink.any(axis=0))[0]
    return int(columns[0]) if columns.size else None


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--shots")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    shots = os.path.abspath(args.shots) if args.shots else None

    work = tempfile.mkdtemp(prefix="orv-e2e-setup-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    log = open(os.path.join(work, "log.txt"), "w")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
    env.update(HOME=home, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=f"orv-e2e-setup-{os.getpid()}")
    with open(os.path.join(home, "concert.RPP"), "w", encoding="utf-8") as f:
        f.write(project_text())

    x, jack = None, None
    try:
        jack = app.Jack(env["JACK_DEFAULT_SERVER"], env, log)
        x = app.Xserver(*SCREEN, log)
        env = dict(env, DISPLAY=x.display)
        run = app.Run(program, env, log)
        if not check(bool(run.window), "window shown"):
            return 1
        app.wait_for(lambda: len(jack.connected("JUCEJack")) == 256, 20)
        time.sleep(2)
        win = Window(env, run.window)
        tour_dir = os.path.join(home, "Music", "ORVO Ravelo", "Ma tournée")
        tour_file = os.path.join(tour_dir, "tournee.json")

        # The project import: NOMS... -> "Reprendre les pistes d'un projet Reaper...", the file typed.
        win.press("names")
        win.keys("Down", "Down", "Return")
        chooser = window_of(env, "Projet Reaper")
        if check(chooser is not None, "the project chooser opens"):
            cx, cy, cw, ch = chooser
            win.click(cx + cw // 2 + 40, cy + ch - 64, screen=True)  # the file name box
            win.type("concert.RPP")
            win.keys("Return")
        imported = app.wait_for(lambda: (load(tour_file) or {}).get("pistes") == TRACKS, 10)
        tour = load(tour_file) or {}
        check(bool(imported), f"the import gives {TRACKS} tracks in tournee.json ({tour.get('pistes')})")
        names = channel_names(tour)
        slots = expected_slots()
        check(all(names.get(slot) == name for slot, name in slots.items()),
              "each imported name sits at the slot of its input: "
              + ", ".join(f"{s}:{names.get(s)!r}" for s in list(slots)[:3]))
        check(patch_in(tour)[:TRACKS] == list(range(TRACKS)), "every imported track listens to its own input")

        # OPTIONS -> "Format d'enregistrement" -> "WAV 16 bits".
        win.press("options")
        win.keys("Down", "Down", "Down", "Right")
        if shots:
            left = win.left + win.size[0] - 760  # the menu may reach past the window's right edge
            win.shot(os.path.join(shots, "menu-options.png"), (left, win.top, min(1000, SCREEN[0] - left), 420))
        win.keys("Down", "Return")
        settings = lambda: app.read_settings(home) or {}  # noqa: E731
        check(app.wait_for(lambda: settings().get("bits") == "16", 10), "the setting \"bits\" becomes 16")

        # A take: Record, then STOP twice.
        date_dir = only_date(tour_dir)
        win.press("record")
        started = app.wait_for(lambda: takes(date_dir) and takes(date_dir)[-1].get("en_cours"), 10)
        check(bool(started), "Record starts a take")
        time.sleep(3)
        win.press("stop")
        win.press("stop")
        filed = app.wait_for(lambda: takes(date_dir) and not takes(date_dir)[-1].get("en_cours")
                             and takes(date_dir)[-1].get("longueur", 0) > 0, 15)
        check(bool(filed), "two STOP clicks file the take")
        check_take(date_dir, slots)

        # A new date typed in its dialog, then an impossible one.
        before = set(os.listdir(tour_dir))
        win.press("show")
        win.keys("Down", "Return")
        check(window_of(env, "Nouvelle date") is not None, "the new-date dialog opens")
        time.sleep(0.5)  # no click in the editor: the dialog opens with the caret in it
        win.type("5/7/2024 Zénith")
        if shots:
            win.shot(os.path.join(shots, "dialog-new-date.png"), (SCREEN[0] // 2 - 240, SCREEN[1] // 2 - 110, 480, 220))
        win.keys("Return")
        folder = os.path.join(tour_dir, "2024-07-05 Zénith")
        check(app.wait_for(lambda: os.path.isfile(os.path.join(folder, "date.json")), 10),
              "the typed date appears as the folder \"2024-07-05 Zénith\"")
        if shots:
            win.press("show")
            win.keys("Down")
            win.shot(os.path.join(shots, "menu-date.png"), (win.left, win.top, 760, 260))
            win.keys("Escape")
        win.press("show")
        win.keys("Down", "Return")
        window_of(env, "Nouvelle date")
        time.sleep(0.5)
        win.type("99/99/2024 Lyon")
        win.keys("Return")
        time.sleep(1)
        added = set(os.listdir(tour_dir)) - before
        check(added == {"2024-07-05 Zénith"}, f"an impossible date makes no folder (new: {sorted(added)})")

        # The interface dialog: inputs 65 to 128 switched off one by one, from the last.
        image = win.shot(os.path.join(work, "before.png"))
        left_before = status_text_left(image, win) if image is not None else None
        win.press("options")
        win.keys("Down", "Return")
        dialog = window_of(env, "Interface audio")
        if check(dialog is not None, "the interface dialog opens"):
            dx, dy, _, _ = dialog
            win.click(dx + 314, dy + 224, screen=True)  # the text of the first input row
            win.keys("End")
            for _ in range(64):
                count = len(jack.connected("JUCEJack"))
                app.xdotool(env, "key", "Return")
                app.wait_for(lambda: len(jack.connected("JUCEJack")) == count - 1, 5, 0.05)
                app.xdotool(env, "key", "Up")
                time.sleep(0.05)
            ports = jack.connected("JUCEJack")
            inputs = sorted(p for p in ports if p.startswith("JUCEJack:in_"))
            check(inputs == sorted(f"JUCEJack:in_{i}" for i in range(1, 65)),
                  f"the program's JACK client now has inputs 1 to 64 ({len(inputs)})")
            app.close_window(x.display, app.xdotool(env, "search", "--onlyvisible", "--name", "^Interface audio$").split()[0])
            time.sleep(1.5)
            image = win.shot(os.path.join(work, "after.png"))
            left_after = status_text_left(image, win) if image is not None else None
            shift = (left_after - left_before) if left_before is not None and left_after is not None else None
            # "128 entrées" became "64 entrées": the right-aligned text lost one digit.
            check(shift is not None and 4 <= shift <= 14, f"the status bar's device text lost a digit (moved {shift} px)")

        check(run.close(x.display) == 0, "closing the window ends the program")
        setup = app.device_setup((app.read_settings(home) or {}).get("audioDevice"))
        check(setup is not None and setup.get("audioDeviceInChans", "").count("1") == 64,
              "the saved device set-up keeps 64 inputs")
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


def channel_names(tour):
    return {i: v.get("nom") for i, v in enumerate(tour.get("voies", []))}


def patch_in(tour):
    return list(tour.get("patch_entrees", []))


def only_date(tour_dir):
    dates = [d for d in os.listdir(tour_dir) if os.path.isfile(os.path.join(tour_dir, d, "date.json"))]
    return os.path.join(tour_dir, dates[0]) if len(dates) == 1 else None


def takes(date_dir):
    return (load(os.path.join(date_dir, "date.json")) or {}).get("prises", []) if date_dir else []


def check_take(date_dir, slots):
    """The take's files: one per imported track, named after it, 16-bit PCM as libsndfile reads it."""
    take = takes(date_dir)[-1] if takes(date_dir) else {}
    tracks = take.get("pistes", [])
    check(take.get("bits") == 16 and len(tracks) == TRACKS, f"date.json files a 16-bit take of {len(tracks)} tracks")
    named = [t for t in tracks if slots.get(t.get("entree")) == t.get("nom") and t.get("nom", "") in t.get("fichier", "")]
    check(len(named) == TRACKS, f"each file is named after its track ({len(named)} of {TRACKS}), "
          + (tracks[0].get("fichier", "") if tracks else ""))
    bad = []
    for t in tracks:
        path = os.path.join(date_dir, t.get("fichier", ""))
        report = subprocess.run(["sndfile-info", path], capture_output=True, text=True, timeout=30).stdout
        width = re.search(r"Bit Width\s*:\s*(\d+)", report)
        try:
            subtype = soundfile.info(path).subtype
        except RuntimeError:
            subtype = None
        if not width or width.group(1) != "16" or subtype != "PCM_16":
            bad.append((t.get("fichier"), width and width.group(1), subtype))
    check(tracks and not bad, f"every WAV header says 16 bits (sndfile-info, libsndfile): {bad[:3]}")


if __name__ == "__main__":
    sys.exit(main())
