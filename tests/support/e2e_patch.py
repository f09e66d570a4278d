#!/usr/bin/python3
"""The patch page and the meter page on the real program: its own X server, JACK dummy server
and home folder.

    e2e_patch.py PROGRAM           an input patch drawn with the mouse, a 10 s take from the
                                   window: every track holds the input its patch names; the input
                                   side locked during the take; a server back with 64 inputs
                                   gives a 64-column matrix that still shows the saved patch
    e2e_patch.py PROGRAM shot DIR  screenshots of both pages, DIR/patch.png and DIR/vu-metres.png
Exit status 0 when every check holds.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402
import jack_signal  # noqa: E402

check = app.check
wait_for = app.wait_for
BLOCK = 256
# Where the patch page's grid starts in the window: main area (10, 72), grid (246, 186) in it.
GRID_X, GRID_Y, CELL = 10 + 246, 72 + 186, 18
# Dark theme: the grid's cells (Palette::metalLight lightened) and a live connection's dot.
CELL_FILL = (61, 62, 66)
GREEN = (0x3F, 0xB4, 0x6A)


class Feeder:
    """Output k feeds the program's input k: the known signal, or (for pictures) a sine of a level
    of its own."""

    def __init__(self, server_name, channels, pictures=False):
        import jack
        self.client = jack.Client("orvfeed", servername=server_name, no_start_server=True)
        self.channels = channels
        self.outs = [self.client.outports.register(f"out_{k + 1}") for k in range(channels)]
        self.gains = np.array([10 ** (-(4 + (k * 7) % 44) / 20) for k in range(channels)])[:, None]
        self.pictures = pictures
        self.frames = 0
        self.client.set_process_callback(self.process)
        self.client.activate()
        for k in range(channels):
            self.client.connect(self.outs[k], f"JUCEJack:in_{k + 1}")

    def process(self, count):
        if self.pictures:
            n = np.arange(self.frames, self.frames + count)
            wobble = 0.6 + 0.4 * np.abs(np.sin(n[None, :] / 48000.0 * 1.3 + np.arange(self.channels)[:, None]))
            values = (self.gains * wobble * np.sin(n[None, :] * 0.05)).astype(np.float32)
        else:
            values = np.stack([jack_signal.signal(k, self.frames, count) for k in range(self.channels)]).astype(np.float32)
        for k, port in enumerate(self.outs):
            port.get_array()[:] = values[k]
        self.frames += count

    def close(self):
        try:
            self.client.deactivate()
            self.client.close()
        except Exception:
            pass


class Session:
    """A home folder with one tour of armed tracks and today's date, a JACK server and an X server."""

    def __init__(self, program, work, log, tracks, names=None):
        self.program, self.log = program, log
        self.home = os.path.join(work, "home")
        root = os.path.join(self.home, "Music", "ORVO Ravelo")
        self.tour = os.path.join(root, "Patch")
        self.today = time.strftime("%Y-%m-%d")
        self.date = os.path.join(self.tour, self.today)
        os.makedirs(self.date)
        tour = {"format": 1, "nom": "Patch", "pistes": tracks, "sorties": 2}
        if names:
            tour["voies"] = [{"nom": n} for n in names]
        with open(os.path.join(self.tour, "tournee.json"), "w", encoding="utf-8") as f:
            json.dump(tour, f, ensure_ascii=False)
        with open(os.path.join(self.date, "date.json"), "w", encoding="utf-8") as f:
            json.dump({"format": 1, "date": self.today, "lieu": "Lyon"}, f, ensure_ascii=False)
        app.write_settings(self.home, {"dossier": root, "derniereTournee": self.tour, "theme": "dark"})
        self.server_name = f"orv-patch-{os.getpid()}"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
        self.env.update(HOME=self.home, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=self.server_name,
                        JACK_NO_START_SERVER="1")
        os.environ.update(JACK_DEFAULT_SERVER=self.server_name, JACK_NO_START_SERVER="1")
        self.server = None
        self.x = app.Xserver(1920, 1080, log)
        self.env["DISPLAY"] = self.x.display
        self.run = None
        self.feeder = None
        self.size = (1600, 1000)

    def start(self, inputs):
        self.server = app.Jack(self.server_name, self.env, self.log, channels=inputs, block=BLOCK, sync=True)
        self.run = app.Run(self.program, self.env, self.log)
        if not self.run.window:
            raise RuntimeError("the window did not show")
        self.size = app.geometry(self.env, self.run.window) or self.size
        if not wait_for(lambda: sum(p.startswith("JUCEJack:in_") for p in (self.server.ports() or [])) == inputs, 30):
            app.report_missing_ports(self.run, self.server)
            raise RuntimeError(f"the program did not open its {inputs} inputs")
        time.sleep(0.5)

    def finish(self):
        if self.feeder:
            self.feeder.close()
            self.feeder = None
        if self.run:
            status = self.run.close(self.x.display)
            self.run = None
            check(status == 0, f"the program ends after its window is closed ({status})")
        if self.server:
            self.server.stop()
            self.server = None

    def move(self, x, y):
        app.xdotool(self.env, "mousemove", "--window", self.run.window, str(x), str(y))
        time.sleep(0.03)

    def click_at(self, x, y):
        self.move(x, y)
        app.xdotool(self.env, "click", "1")
        time.sleep(0.15)

    def cell(self, column, row):
        return GRID_X + CELL * column + 9, GRID_Y + CELL * row + 9

    def header_button(self, skip):
        """Centre of a header button counted from OPTIONS leftwards: (width, gap before it) pairs to skip."""
        right = 10 + max(self.size[0] - 20, 0)
        for w, gap in skip[:-1]:
            right -= w + gap
        return right - skip[-1][0] // 2, 33

    def patch_button(self):
        return self.header_button([(84, 8), (236, 12), (84, 6), (70, 0)])

    def transport_button(self, index):
        """Centre of transport icon `index` (home, stop, play, pause, record, loop)."""
        right = 10 + max(self.size[0] - 20, 0)
        for w, gap in ((84, 8), (236, 12), (84, 6), (70, 6), (92, 12)):
            right -= w + gap
        return right - 284 + 6 + index * (42 + 4) + 21, 33

    def meter_button(self):
        return self.header_button([(84, 8), (236, 12), (84, 6), (70, 6), (92, 0)])

    def drag(self, cells):
        self.move(*self.cell(*cells[0]))
        app.xdotool(self.env, "mousedown", "1")
        time.sleep(0.05)
        for c in cells[1:]:
            x, y = self.cell(*c)
            self.move(x - 4, y - 4)
            self.move(x, y)
        app.xdotool(self.env, "mouseup", "1")
        time.sleep(0.2)

    def draw_patch(self):
        """Clears the input patch, then: a diagonal drag from track 1 on input 5 down to track 4,
        and single clicks for tracks 5 to 8."""
        self.click_at(10 + 476 + 60, 72 + 10 + 17)  # TOUT EFFACER
        self.drag([(4, 0), (5, 1), (6, 2), (7, 3)])
        for column, row in ((1, 4), (0, 5), (11, 6), (2, 7)):
            self.click_at(*self.cell(column, row))

    def saved_patch(self):
        try:
            with open(os.path.join(self.tour, "tournee.json"), encoding="utf-8") as f:
                return json.load(f).get("patch_entrees")
        except (OSError, ValueError):
            return None

    def take(self):
        try:
            with open(os.path.join(self.date, "date.json"), encoding="utf-8") as f:
                takes = json.load(f).get("prises") or []
                return takes[-1] if takes else None
        except (OSError, ValueError):
            return None

    def shot(self, path):
        full = path + ".screen.png"
        w, h = self.size
        ok = app.screenshot(self.env, "", full) and subprocess.run(
            ["convert", full, "-crop", f"{w}x{h}+{(1920 - w) // 2}+{(1080 - h) // 2}", "+repage", path],
            timeout=60).returncode == 0
        if os.path.exists(full):
            os.remove(full)
        return ok

    def stop(self):
        if self.feeder:
            self.feeder.close()
        for p in app.started_programs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        self.x.stop()
        if self.server:
            self.server.stop()


PATCH = [4, 5, 6, 7, 1, 0, 11, 2]


def near(pixel, colour, tolerance=12):
    return all(abs(int(p) - c) <= tolerance for p, c in zip(pixel, colour))


def grid_columns(image):
    """Columns of the matrix in a screenshot of the window: the run of cell-coloured pixels along
    the bottom of the first row, in cells."""
    y = GRID_Y + 16
    last = None
    for x in range(GRID_X, image.shape[1]):
        if near(image[y, x], CELL_FILL, 6):
            last = x
    return 0 if last is None else round((last + 2 - GRID_X) / CELL)


def drill(s):
    s.start(16)
    s.feeder = Feeder(s.server_name, 16)
    s.click_at(*s.patch_button())
    s.draw_patch()
    saved = wait_for(lambda: (lambda p: p if p and p[:8] == PATCH else None)(s.saved_patch()), 5)
    check(saved is not None, f"the patch drawn with the mouse is saved: {(s.saved_patch() or [])[:8]} == {PATCH}")

    s.click_at(*s.transport_button(4))  # Record
    take = wait_for(lambda: (lambda t: t if t and t.get("en_cours") is True else None)(s.take()), 15)
    if not check(take is not None, "Record from the window starts a take"):
        return
    began = time.monotonic()
    time.sleep(1)
    s.click_at(*s.cell(9, 0))  # the input side is locked during the take
    s.drag([(9, 1), (10, 2)])
    time.sleep(0.5)
    check((s.saved_patch() or [])[:8] == PATCH, "clicks and drags on the input patch change nothing during the take")
    while time.monotonic() - began < 10.5:
        time.sleep(0.05)
    s.click_at(*s.transport_button(1))
    time.sleep(0.3)
    s.click_at(*s.transport_button(1))
    take = wait_for(lambda: (lambda t: t if t and t.get("en_cours") is False else None)(s.take()), 20)
    if not check(take is not None, "two STOP clicks file the take"):
        return
    check(take.get("longueur", 0) >= 10 * 48000, f"the take holds at least 10 s: {take.get('longueur')} samples")
    tracks = take.get("pistes") or []
    check(sorted(t["entree"] for t in tracks) == list(range(8)), f"the take recorded tracks 1 to 8: {tracks}")
    start = None
    for t in tracks:
        path = os.path.join(s.date, t["fichier"])
        info = sf.info(path)
        if not check(info.frames == take["longueur"] and info.subtype == "PCM_24" and info.channels == 1,
                     f"{t['fichier']}: mono 24-bit, {info.frames} frames"):
            continue
        source = PATCH[t["entree"]]
        samples, _ = sf.read(path, dtype="float64", always_2d=False)
        if start is None:
            start = jack_signal.frame_of(source, samples[0])
            if not check(start is not None, f"track {t['entree'] + 1} starts on the signal's grid"):
                return
        # Every track from the same frame of the feed: the right input, aligned to the sample.
        bad = np.count_nonzero(np.abs(samples - jack_signal.signal(source, start, len(samples))) > 1e-6)
        check(bad == 0, f"track {t['entree'] + 1} holds input {source + 1}, sample for sample ({bad} differ)")
    s.finish()

    # The server comes back with 64 inputs: the matrix has 64 columns and the saved patch.
    s.start(64)
    s.click_at(*s.patch_button())
    time.sleep(1)
    shot = os.path.join(os.path.dirname(s.home), "patch64.png")
    if check(s.shot(shot), "screenshot of the patch page on 64 inputs"):
        image = app.pixels(shot)
        columns = grid_columns(image)
        check(columns == 64, f"the matrix has 64 columns: {columns}")
        dots = [near(image[GRID_Y + CELL * r + 11, GRID_X + CELL * c + 11], GREEN) for r, c in enumerate(PATCH)]
        check(all(dots), f"every track shows its saved input as a live connection: {dots}")
    s.finish()


def pictures(s, folder):
    os.makedirs(folder, exist_ok=True)
    s.start(32)
    s.feeder = Feeder(s.server_name, 32, pictures=True)
    s.click_at(*s.meter_button())  # every track on the input of its number
    s.move(5, 5)
    time.sleep(2.5)
    check(s.shot(os.path.join(folder, "vu-metres.png")), "screenshot " + os.path.join(folder, "vu-metres.png"))
    s.click_at(*s.patch_button())
    s.draw_patch()
    s.move(*s.cell(11, 6))  # a hovered cell and its line
    time.sleep(0.8)
    check(s.shot(os.path.join(folder, "patch.png")), "screenshot " + os.path.join(folder, "patch.png"))
    s.finish()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program = os.path.abspath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else "drill"
    work = tempfile.mkdtemp(prefix="orv-patch-")
    log = open(os.path.join(work, "log.txt"), "w")
    s = None
    try:
        if mode == "shot":
            names = ["Kick", "Snare", "Hi-hat", "Tom 1", "Tom 2", "OH L", "OH R", "Basse DI", "Basse ampli",
                     "Guitare 1", "Guitare 2", "Clavier L", "Clavier R", "Voix lead", "Choeur 1", "Choeur 2",
                     "Sax", "Trompette", "Ambiance L", "Ambiance R", "Click", "Talkback", "Séquence L", "Séquence R"]
            s = Session(program, work, log, len(names), names)
            pictures(s, os.path.abspath(sys.argv[3]))
        else:
            s = Session(program, work, log, 8)
            drill(s)
        return 1 if app.failures else 0
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
        return 1
    finally:
        if s:
            s.stop()
        app.close_work(work, log)


if __name__ == "__main__":
    sys.exit(main())
