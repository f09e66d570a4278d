#!/usr/bin/python3
"""Recording drills on the real program: its own X server, JACK dummy server and home folder.

    e2e_record.py PROGRAM show     a show from the window: 128 tracks fed a known signal, Record,
                                   N and M at known moments, one STOP click that only arms, two
                                   that stop; every file equals its input exactly
    e2e_record.py PROGRAM lost     the JACK server dies mid-take and comes back: the take is
                                   filed, a new one starts by itself with the running title at 0;
                                   back at another rate, no new take
    e2e_record.py PROGRAM crash    SIGKILL 20 s into a take, then a new start repairs the take
    e2e_record.py PROGRAM quit     closing the window while recording, both answers
    e2e_record.py PROGRAM play     the take played back in virtual soundcheck: each output
                                   carries its track exactly (outside the 5 ms fades)
    e2e_record.py PROGRAM full     the storage folder on a 100 MB volume that fills mid-take
                                   (root: a tmpfs in a mount namespace of its own); the take is
                                   filed with what its files hold once there is room again
    e2e_record.py PROGRAM shot OUT a screenshot of a recording in progress

Exit status 0 when every check holds.
"""
import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402

check = app.check
wait_for = app.wait_for

BLOCK = 256
WRITER_PASS = 8192  # frames per file the recorder's writer takes from its ring in one pass
CRASH_LOSS_MS = 250  # what a SIGKILL may cost: the pass under way, and the samples still in the ring
TRACKS = 128
# Input k at feeder frame n carries ((n * STEP + k * SHIFT) mod 2^23 - 2^22) / 2^23: on the
# 24-bit grid, different on every input, and one sample gives n back modulo 2^23 (174 s at 48 kHz).
MOD = 1 << 23
STEP = 7919
SHIFT = 104729
STEP_INVERSE = pow(STEP, -1, MOD)
SETLIST = ["Ouverture", "Deuxième chanson", "Rappel"]


def expected(k, start, count):
    n = np.arange(start, start + count, dtype=np.int64)
    return (n * STEP + k * SHIFT) % MOD - MOD // 2


def frame_of(k, code):
    """The feeder frame (mod 2^23) whose sample on input k is the 24-bit code."""
    return ((int(code) + MOD // 2 - k * SHIFT) * STEP_INVERSE) % MOD


class Feeder:
    """A second JACK client: output k feeds the program's input k with the known signal, counted
    in the feeder's own frames (so a skipped cycle of the server shifts both sides alike)."""

    def __init__(self, server_name, capture_seconds=0, heard=range(TRACKS)):
        import jack
        self.client = jack.Client("orvfeed", servername=server_name, no_start_server=True)
        self.outs = [self.client.outports.register(f"out_{k + 1}") for k in range(TRACKS)]
        # captured[i] is the program's output heard[i] + 1
        self.heard = list(heard) if capture_seconds else []
        self.ins = [self.client.inports.register(f"in_{k + 1}") for k in self.heard]
        self.captured = np.zeros((len(self.heard), capture_seconds * 48000), dtype=np.float32) if capture_seconds else None
        self.capturing = False
        self.capture_at = 0
        self.codes = (np.arange(TRACKS, dtype=np.int64) * SHIFT)[:, None]
        self.frames = 0
        self.client.set_process_callback(self.process)
        self.client.activate()

    def process(self, count):
        n = np.arange(self.frames, self.frames + count, dtype=np.int64) * STEP
        values = (((n[None, :] + self.codes) % MOD) - MOD // 2).astype(np.float32) * np.float32(1.0 / MOD)
        for k, port in enumerate(self.outs):
            port.get_array()[:] = values[k]
        if self.capturing and self.capture_at + count <= self.captured.shape[1]:
            for k, port in enumerate(self.ins):
                self.captured[k, self.capture_at:self.capture_at + count] = port.get_array()
            self.capture_at += count
        self.frames += count

    def listen(self, program_prefix="JUCEJack:"):
        for i, k in enumerate(self.heard):
            self.client.connect(f"{program_prefix}out_{k + 1}", self.ins[i])

    def connect(self, program_prefix="JUCEJack:"):
        for k in range(TRACKS):
            target = f"{program_prefix}in_{k + 1}"
            for other in self.client.get_all_connections(target):
                self.client.disconnect(other, target)
            self.client.connect(self.outs[k], target)

    def close(self):
        try:
            self.client.deactivate()
            self.client.close()
        except Exception:
            pass


def transport_centre(width, index):
    """Window-relative centre of transport icon `index` (home, stop, play, pause, record, loop)."""
    right = 10 + max(width - 20, 0)
    for w, gap in ((84, 8), (236, 12), (84, 6), (70, 6), (92, 12)):
        right -= w + gap
    left = right - 284
    x = left + 6 + index * (42 + 4)
    return x + 21, 15 + 18


class Show:
    """A home folder holding one tour of 128 armed tracks with today's date, and the program."""

    def __init__(self, work, log):
        self.work, self.log = work, log
        self.home = os.path.join(work, "home")
        self.root = os.path.join(self.home, "Music", "ORVO Ravelo")
        self.tour = os.path.join(self.root, "Tournée test")
        self.today = time.strftime("%Y-%m-%d")
        self.date = os.path.join(self.tour, self.today)
        os.makedirs(self.date)
        with open(os.path.join(self.tour, "tournee.json"), "w", encoding="utf-8") as f:
            json.dump({"format": 1, "nom": "Tournée test", "setlist": SETLIST, "pistes": TRACKS,
                       "sorties": TRACKS}, f, ensure_ascii=False)
        with open(os.path.join(self.date, "date.json"), "w", encoding="utf-8") as f:
            json.dump({"format": 1, "date": self.today, "lieu": "", "setlist": SETLIST}, f, ensure_ascii=False)
        app.write_settings(self.home, {"dossier": self.root, "derniereTournee": self.tour})
        self.server_name = f"orv-rec-{os.getpid()}"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
        self.env.update(HOME=self.home, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=self.server_name,
                        JACK_NO_START_SERVER="1")
        # The dummy server of a loaded machine counts late cycles of its own as overruns; their
        # banner is not what these drills judge (the overrun drill takes this away).
        self.env["ORV_TEST_NO_OVERRUNS"] = "1"
        os.environ.update(JACK_DEFAULT_SERVER=self.server_name, JACK_NO_START_SERVER="1")
        self.server = app.Jack(self.server_name, self.env, log, block=BLOCK, sync=True)
        self.x = app.Xserver(1920, 1080, log)
        self.env["DISPLAY"] = self.x.display
        self.run = None
        self.feeder = None

    def start_program(self):
        # After a SIGKILL, JACK can take seconds to drop the dead client (its waits time out
        # first): a new copy started meanwhile finds a stalled server. Start on a clean graph.
        wait_for(lambda: not app.program_ports(self.server), 30, 0.1)
        self.run = app.Run(self.program, self.env, self.log)
        if not self.run.window:
            raise RuntimeError("the window did not show")
        self.size = app.geometry(self.env, self.run.window) or (1600, 1000)
        if not wait_for(lambda: sum(p.startswith("JUCEJack:in_") for p in (self.server.ports() or [])) == TRACKS, 30):
            app.report_missing_ports(self.run, self.server)
            raise RuntimeError("the program did not open its 128 inputs")
        time.sleep(0.5)

    def start_feeder(self):
        if self.feeder:
            self.feeder.close()
        self.feeder = Feeder(self.server_name)
        self.feeder.connect()

    def start_take(self):
        """The program started, fed, and Record clicked: the take filed in progress, or None."""
        self.start_program()
        self.start_feeder()
        time.sleep(1)
        self.click(4)  # Record
        return self.wait_take(lambda t: t.get("en_cours") is True, 15)

    def click(self, index):
        x, y = transport_centre(self.size[0], index)
        app.xdotool(self.env, "mousemove", "--window", self.run.window, str(x), str(y))
        app.xdotool(self.env, "click", "1")

    def key(self, name):
        # Through XTEST to the focused window: toolkits ignore events sent to a window directly.
        app.xdotool(self.env, "windowfocus", "--sync", self.run.window)
        app.xdotool(self.env, "key", name)

    def takes(self):
        try:
            with open(os.path.join(self.date, "date.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def take(self, index=-1):
        d = self.takes() or {}
        t = d.get("prises") or []
        return t[index] if t else None

    def wait_take(self, condition, timeout):
        return wait_for(lambda: (lambda t: t if t and condition(t) else None)(self.take()), timeout, 0.02)

    def track_files(self, take):
        return [os.path.join(self.date, p["fichier"]) for p in take["pistes"]]

    def stop(self):
        if self.feeder:
            self.feeder.close()
        for p in app.started_programs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        self.x.stop()
        self.server.stop()


def read_codes(path):
    data, _ = sf.read(path, dtype="int32", always_2d=False)
    return data >> 8


def check_take_exact(show, take, what, whole=True):
    """Every file of the take holds its input sample for sample, all from the same feeder frame,
    over the take's length (and is exactly that long when `whole`). Returns the feeder frame
    (mod 2^23) at the take's position 0."""
    files = show.track_files(take)
    check(len(files) == TRACKS, f"{what}: {len(files)} tracks filed")
    start = None
    for k, path in enumerate(files):
        info = sf.info(path)
        long_enough = info.frames == take["longueur"] if whole else info.frames >= take["longueur"]
        if not check(long_enough and info.subtype == "PCM_24" and info.samplerate == 48000 and info.channels == 1,
                     f"{what}: {os.path.basename(path)} is mono 24-bit 48 kHz of {take['longueur']} frames"
                     f" ({info.frames} {info.subtype} {info.samplerate})"):
            continue
        codes = read_codes(path)[:take["longueur"]]
        first = frame_of(take["pistes"][k]["entree"], codes[0])
        if start is None:
            start = first
        want = expected(take["pistes"][k]["entree"], start, len(codes))
        bad = np.nonzero(codes != want)[0]
        if not check(len(bad) == 0, f"{what}: {os.path.basename(path)} equals its input exactly"):
            print(f"     first difference at {bad[0]}: {codes[bad[0]]} != {want[bad[0]]}", flush=True)
    return start


def drill_show(show):
    take = show.start_take()
    if not check(take is not None, "Record clicked: date.json holds the take with \"en_cours\" true at once"):
        return
    check(all(os.path.isfile(f) for f in show.track_files(take)), "every WAV file exists from the start")

    # Moments are counted in samples fed, not in wall-clock time: on a loaded machine the
    # synchronous server runs slower than real time, and the take must still last its minute.
    began = show.feeder.frames

    def wait_seconds(at):
        while show.feeder.frames - began < at * 48000:
            time.sleep(0.01)

    presses = []  # (kind, feeder frame before the key, feeder frame once saved)
    plan = [(8, "n"), (16, "m"), (24, "n"), (32, "m")]
    for at, key in plan:
        wait_seconds(at)
        data = show.takes()
        before_count = len(data.get("titres" if key == "n" else "marqueurs") or [])
        before = show.feeder.frames
        show.key(key)
        field = "titres" if key == "n" else "marqueurs"
        saved = wait_for(lambda: len((show.takes() or {}).get(field) or []) > before_count, 5, 0.005)
        presses.append((field, before, show.feeder.frames, bool(saved)))

    wait_seconds(40)
    size_before = os.path.getsize(show.track_files(take)[0])
    show.click(1)  # one STOP click arms only
    time.sleep(4)
    still = show.take()
    check(still is not None and still.get("en_cours") is True, "one STOP click does not stop the take")
    check(os.path.getsize(show.track_files(take)[0]) > size_before, "the files still grow after one STOP click")

    wait_seconds(60)
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    take = show.wait_take(lambda t: t.get("en_cours") is False, 20)
    if not check(take is not None, "two STOP clicks file the take with \"en_cours\" false"):
        return
    check(take["perdus"] == 0, f"no sample lost ({take['perdus']})")
    check(take["longueur"] >= 48000 * 60, f"the take lasts at least a minute ({take['longueur']} frames)")

    start = check_take_exact(show, take, "show")
    if start is None:
        return
    # The take's position 0 is feeder frame `start` (mod 2^23); fold the bracketing frames alike.
    data = show.takes()
    songs = [s for s in data.get("titres") or [] if s["prise"] == take["id"]]
    markers = [m for m in data.get("marqueurs") or [] if m["prise"] == take["id"]]
    check([s["titre"] for s in songs] == SETLIST[:2], f"N started the setlist's titles in order: {[s['titre'] for s in songs]}")
    check([m["nom"] for m in markers] == ["Marqueur 1", "Marqueur 2"], f"M placed two markers: {[m['nom'] for m in markers]}")
    placed = iter(songs), iter(markers)
    for field, before, after, saved in presses:
        check(saved, f"{field}: the key press was saved in date.json")
        entry = next(placed[0] if field == "titres" else placed[1], None)
        if entry is None:
            continue
        lo = (before - start) % MOD - BLOCK
        hi = (after - start) % MOD + BLOCK
        check(lo <= entry["position"] <= hi,
              f"{field} at {entry['position']} lies at its key press, within a block: {lo}..{hi}")

    peaks = os.path.join(os.path.dirname(show.track_files(take)[0]), "ondes.bin")
    raw = open(peaks, "rb").read() if os.path.isfile(peaks) else b""
    columns = (len(raw) - 8) // TRACKS if len(raw) >= 8 else 0
    check(raw[:4] == b"OVP1" and columns >= take["longueur"] // 960,
          f"ondes.bin covers the take: {columns} columns for {take['longueur']} frames")


class ScreenProbe:
    """Reads a strip of the X screen straight from the server (XGetImage): fast enough to poll
    every few milliseconds, where a screenshot through ImageMagick takes a few hundred."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        self.x11 = app.xlib()
        self.x11.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(self.XImage)]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        self.root = self.x11.XDefaultRootWindow(self.dpy) if self.dpy else 0

    def strip(self, x, y, w, h):
        """The pixels as an (h, w, 3) RGB array, or None."""
        if not self.dpy:
            return None
        image = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        i = image.contents
        if i.bits_per_pixel != 32:
            self.x11.XDestroyImage(image)
            return None
        raw = np.ctypeslib.as_array(i.data, shape=(i.height * i.bytes_per_line,)).copy()
        self.x11.XDestroyImage(image)
        rows = raw.reshape(h, i.bytes_per_line)[:, :w * 4].reshape(h, w, 4)
        return rows[:, :, [2, 1, 0]]  # BGRX in memory

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


def red_share(pixels):
    band = pixels.reshape(-1, 3).astype(int)
    return float(np.mean((band[:, 0] > 120) & (band[:, 0] > band[:, 1] + 50)))


# The lost drill's disk is slow to sync (the program's test seam): closing the take then takes
# seconds, as on a loaded machine, and the loss must be on screen before that.
SLOW_SYNC_MS = 2000


def drill_lost(show):
    show.env["ORV_TEST_SYNC_SLEEP_MS"] = str(SLOW_SYNC_MS)
    first = show.start_take()
    if not check(first is not None, "the take started"):
        return
    time.sleep(3)
    show.key("n")  # the running title when the interface goes
    wait_for(lambda: len((show.takes() or {}).get("titres") or []) == 1, 5)
    time.sleep(2)

    # The banner's band under the header, on screen (the window is centred by the X server).
    w, h = show.size
    left, top = (1920 - w) // 2, (1080 - h) // 2
    probe = ScreenProbe(show.x.display)
    banner = lambda: (lambda p: p is not None and red_share(p) > 0.3)(probe.strip(left + 200, top + 80, w - 400, 8))
    check(not banner(), "no banner while the take runs")

    # The server goes first: a feeder closed before it would feed the take silence.
    show.server.kill()
    killed = time.monotonic()
    # Its client is dead with the server; on a loaded machine libjack's deactivate can hang then.
    threading.Thread(target=show.feeder.close, daemon=True).start()
    show.feeder = None
    # From the kill to the banner drawn on screen (the rule is 1.5 s without progress), and to
    # the take filed in date.json, both watched in one loop.
    seen = delay = filed = None
    while time.monotonic() - killed < 10 and (seen is None or filed is None):
        if seen is None and banner():
            seen = time.monotonic() - killed
        if filed is None:
            t = show.take()
            if t and t["id"] == first["id"] and t.get("en_cours") is False:
                filed, delay = t, time.monotonic() - killed
        time.sleep(0.005)
    probe.close()
    if seen is not None:
        print(f"info show.loss_detect_ms {seen * 1000:.0f}", flush=True)
    check(seen is not None and seen <= 3.0,
          f"the banner is on screen {seen * 1000 if seen is not None else -1:.0f} ms after the interface went")
    # The rule, then an in-flight sync and the final one of the slow disk.
    check(filed is not None and delay <= 2.5 + 2 * SLOW_SYNC_MS / 1000,
          f"the take is filed {delay or -1:.1f} s after the interface went")
    if filed:
        frames = {sf.info(f).frames for f in show.track_files(filed)}
        check(frames == {filed["longueur"]} and filed["longueur"] > 48000 * 4,
              f"its length {filed['longueur']} is every file's frame count {sorted(frames)}")
        check_take_exact(show, filed, "lost take")
    time.sleep(0.5)
    shot = os.path.join(show.work, "lost.png")
    if app.screenshot(show.env, "", shot):
        image = app.pixels(shot)
        w, h = show.size
        left, top = (1920 - w) // 2, (1080 - h) // 2
        band = image[top + 70:top + 98, left + 200:left + w - 200].reshape(-1, 3).astype(int)
        red = np.mean((band[:, 0] > 120) & (band[:, 0] > band[:, 1] + 50))
        check(red > 0.3, f"the red banner shows under the header ({red:.0%} red)")

    show.server = app.Jack(show.server_name, show.env, show.log, block=BLOCK, sync=True)
    resumed = show.wait_take(lambda t: t["id"] == first["id"] + 1 and t.get("en_cours") is True, 30)
    if not check(resumed is not None, "back at the same rate, a new take starts by itself"):
        return
    wait_for(lambda: sum(p.startswith("JUCEJack:in_") for p in (show.server.ports() or [])) == TRACKS, 10)
    show.start_feeder()
    data = show.takes()
    restart = [s for s in data.get("titres") or [] if s["prise"] == resumed["id"]]
    check(len(restart) == 1 and restart[0]["titre"] == SETLIST[0] and restart[0]["position"] == 0,
          f"the running title restarts at 0 in the new take: {restart}")
    time.sleep(3)
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    second = show.wait_take(lambda t: t["id"] == resumed["id"] and t.get("en_cours") is False, 20)
    check(second is not None and second["perdus"] == 0, "the resumed take is filed whole")

    # Back at another rate: no new take.
    show.click(4)
    third = show.wait_take(lambda t: t["id"] == resumed["id"] + 1 and t.get("en_cours") is True, 15)
    if not check(third is not None, "a third take started"):
        return
    time.sleep(2)
    show.feeder.close()
    show.feeder = None
    show.server.kill()
    show.wait_take(lambda t: t["id"] == third["id"] and t.get("en_cours") is False, 10)
    show.server = app.Jack(show.server_name, show.env, show.log, rate=44100, block=BLOCK, sync=True)
    time.sleep(10)
    last = show.take()
    check(last is not None and last["id"] == third["id"] and last.get("en_cours") is False,
          f"back at 44.1 kHz, no new take starts (last take {last and last['id']})")


def private_volume(path, megabytes):
    """A tmpfs of the given size at `path`, in a mount namespace of this process alone (root only):
    the full disk the drill fills is never one of the machine's own."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
        return False
    for args in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "-o", f"size={megabytes}m", "tmpfs", path]):
        if subprocess.run(args, capture_output=True, timeout=30).returncode != 0:
            return False
    return True


def drill_full(show):
    """The storage folder on a 100 MB volume that fills mid-take, two tracks: the banner says it,
    the take is filed with what reached its files once the volume has room again."""
    if os.geteuid() != 0:
        print("skip: a volume of its own needs root", flush=True)
        raise SystemExit(77)
    volume = os.path.join(show.work, "volume")
    os.makedirs(volume)
    if not check(private_volume(volume, 100), "a 100 MB volume of the drill's own"):
        return
    root = os.path.join(volume, "ORVO Ravelo")
    tour = os.path.join(root, "Tournée test")
    date = os.path.join(tour, show.today)
    os.makedirs(date)
    with open(os.path.join(tour, "tournee.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "nom": "Tournée test", "pistes": 2, "sorties": 2}, f, ensure_ascii=False)
    with open(os.path.join(date, "date.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "date": show.today, "lieu": ""}, f, ensure_ascii=False)
    app.write_settings(show.home, {"dossier": root, "derniereTournee": tour})
    show.date = date

    take = show.start_take()
    if not check(take is not None and len(take["pistes"]) == 2, "two tracks record on the small volume"):
        return
    began = show.feeder.frames
    time.sleep(3)
    filler = os.path.join(volume, "remplissage")
    with open(filler, "wb") as f:
        try:
            while True:
                f.write(b"\0" * (1 << 20))
                f.flush()
        except OSError:
            pass
    w, h = show.size
    left, top = (1920 - w) // 2, (1080 - h) // 2
    probe = ScreenProbe(show.x.display)
    banner = lambda: (lambda p: p is not None and red_share(p) > 0.3)(probe.strip(left + 200, top + 80, w - 400, 8))
    check(bool(wait_for(banner, 10, 0.05)), "the full volume raises the banner during the take")
    time.sleep(3)
    fed = show.feeder.frames - began
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    time.sleep(3)
    probe.close()
    held = show.take()
    check(held is not None and held.get("en_cours") is True, "with the volume full, date.json still holds the take in progress")

    os.remove(filler)
    filed = show.wait_take(lambda t: t["id"] == take["id"] and t.get("en_cours") is False, 10)
    if not check(filed is not None, "once the volume has room, the take is filed by itself"):
        return
    frames = [sf.info(f).frames for f in show.track_files(filed)]
    check(filed["longueur"] == min(frames) and filed["longueur"] < fed - 48000,
          f"its length {filed['longueur']} is what its files hold {frames}, not the {fed} frames fed")
    for k, path in enumerate(show.track_files(filed)):
        codes = read_codes(path)[:filed["longueur"]]
        first = frame_of(filed["pistes"][k]["entree"], codes[0])
        want = expected(filed["pistes"][k]["entree"], first, len(codes))
        check(np.array_equal(codes, want), f"{os.path.basename(path)} holds its input exactly up to there")


def timeline_listen_choice(show):
    """Window-relative centre of the timeline's listening choice, laid out as the timeline lays
    out its top row (side panel shown, no banner)."""
    w = show.size[0]
    iw = w - 20
    panel = min(iw // 5, 340) if w - 20 >= 1300 else 260
    timeline = iw - panel - 8
    r = timeline - 8
    for width, gap in ((100, 4), (80, 14), (26, 4), (26, 44), (26, 4), (26, 52), (84, 14)):
        r -= width + gap
    x = 8 + 92 + 4 + 60 + 4 + 66 + 4 + 74 + 4 + 98 + 4
    remaining = r - x
    slider = 0 if remaining < 150 else remaining - 150 if remaining <= 260 else 110
    choice = max(0, min(remaining - slider - 4, 270))
    left = r - slider - 4 - choice
    return 10 + left + choice // 2, 72 + 6 + 13


def drill_play(show):
    """The recorded take played back in virtual soundcheck: output k carries track k exactly."""
    show.start_program()
    show.feeder = Feeder(show.server_name, capture_seconds=9)
    show.feeder.connect()
    show.feeder.listen()
    time.sleep(1)
    show.click(4)
    take = show.wait_take(lambda t: t.get("en_cours") is True, 15)
    if not check(take is not None, "the take started"):
        return
    began = show.feeder.frames
    while show.feeder.frames - began < 5 * 48000:
        time.sleep(0.01)
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    take = show.wait_take(lambda t: t.get("en_cours") is False, 20)
    if not check(take is not None, "the take is filed"):
        return

    # "Balance virtuelle : piste n vers sortie n", the second item of the listening choice.
    x, y = timeline_listen_choice(show)
    shot = os.path.join(tempfile.gettempdir(), f"orv-play-{os.getpid()}.png")

    def below_choice():
        """The pixels under the listening choice, where its list opens."""
        if not app.screenshot(show.env, show.run.window, shot):
            return None
        return app.pixels(shot)[y + 16:y + 60, max(0, x - 60):x + 60].copy()

    closed = below_choice()
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(y))
    app.xdotool(show.env, "click", "1")
    # the item is clicked once the list is on screen, however long a busy machine takes
    app.wait_for(lambda: closed is not None and (lambda now: now is not None and not np.array_equal(now, closed))(below_choice()), 10, 0.1)
    time.sleep(0.3)
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(y + 13 + 34))
    app.xdotool(show.env, "click", "1")
    time.sleep(0.5)

    show.feeder.capturing = True
    show.key("space")
    length = take["longueur"]
    while show.feeder.capture_at < min(length + 2 * 48000, show.feeder.captured.shape[1]):
        time.sleep(0.02)
    show.feeder.capturing = False
    show.key("space")

    fade = 240  # the player fades a start in and the end out over 5 ms
    files = show.track_files(take)
    offset = None
    for k, path in enumerate(files):
        played, _ = sf.read(path, dtype="float32")
        cap = show.feeder.captured[take["pistes"][k]["entree"]]
        if offset is None:
            probe = played[1000:1064]
            for c in np.nonzero(cap == probe[0])[0]:
                if np.array_equal(cap[c:c + 64], probe):
                    offset = int(c) - 1000
                    break
            if not check(offset is not None and offset >= 0, "the first track is found on its output"):
                return
        seen = cap[offset + fade:offset + length - fade]
        want = played[fade:length - fade]
        if not check(len(seen) == len(want) and np.array_equal(seen, want),
                     f"output {k + 1} carries {os.path.basename(path)} exactly"):
            bad = np.nonzero(seen != want[:len(seen)])[0]
            print(f"     {len(seen)} of {len(want)} samples, first difference at {bad[:1]}", flush=True)


def drill_crash(show):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    began = show.feeder.frames
    time.sleep(20)
    fed_at_kill = show.feeder.frames
    show.run.proc.send_signal(signal.SIGKILL)
    show.run.proc.wait(10)
    show.feeder.close()
    show.feeder = None
    crashed = show.take()
    check(crashed is not None and crashed.get("en_cours") is True, "after SIGKILL date.json still holds the take in progress")

    show.start_program()
    repaired = show.wait_take(lambda t: t["id"] == take["id"] and t.get("en_cours") is False, 20)
    if not check(repaired is not None, "the next start repairs the take (\"en_cours\" false)"):
        return
    frames = [sf.info(f).frames for f in show.track_files(repaired)]
    check(repaired.get("recuperee") is True, "the take is marked \"recuperee\"")
    # Each file keeps every sample that reached it: the take is as long as the shortest.
    check(repaired["longueur"] == min(frames) and repaired["longueur"] > 48000 * 15,
          f"its length {repaired['longueur']} is the shortest file's ({min(frames)}..{max(frames)})")
    # The files are written in turn, pass after pass: they differ by at most one pass.
    check(max(frames) - min(frames) <= WRITER_PASS + BLOCK,
          f"no file lost more than a writer pass ({max(frames) - min(frames)} frames apart)")
    # Opened at the start, its waveform cache holds every whole column of the repaired length.
    peaks = os.path.join(os.path.dirname(show.track_files(repaired)[0]), "ondes.bin")
    want = 8 + TRACKS * (repaired["longueur"] // 960)
    check(wait_for(lambda: os.path.getsize(peaks) == want, 10),
          f"ondes.bin follows the repaired length ({os.path.getsize(peaks)} bytes, {want} wanted)")
    start = check_take_exact(show, repaired, "repaired take", whole=False)
    if start is not None:
        start += MOD * round((began - start) / MOD)
        loss_ms = (fed_at_kill - start - min(frames)) / 48.0
        print(f"info crash.loss_ms {loss_ms:.0f} (fed before SIGKILL, not in the shortest file)", flush=True)
        check(loss_ms <= CRASH_LOSS_MS, f"the crash cost at most one writer pass ({loss_ms:.0f} ms)")
    check(show.run.close(show.x.display) == 0, "the program ends normally after the repair")


def quit_question(show):
    return wait_for(lambda: app.xdotool(show.env, "search", "--onlyvisible", "--name", "^Enregistrement en cours$"), 10)


def button_centres(show, window):
    """Window-relative centres of an alert window's buttons, found on screen: JUCE lays them out
    in one row whose bottom is at 95 % of the window's height, 28 pixels high."""
    text = app.xdotool(show.env, "getwindowgeometry", window)
    m = re.search(r"Position:\s*(\d+),(\d+).*?Geometry:\s*(\d+)x(\d+)", text, re.S)
    if not m:
        return []
    left, top, w, h = (int(v) for v in m.groups())
    shot = os.path.join(show.work, "question.png")
    if not app.screenshot(show.env, "", shot):
        return []
    image = app.pixels(shot)[top:top + h, left:left + w].astype(int)
    y = int(h * 0.95) - 14
    row = image[y]
    background = row[-3]  # the right edge: the warning icon covers the left one
    differs = np.abs(row - background).sum(axis=1) > 12
    runs, start = [], None
    for x, d in enumerate(differs):
        if d and start is None:
            start = x
        elif not d and start is not None:
            runs.append((start, x))
            start = None
    # Text inside a button leaves gaps of a few pixels; buttons are 16 pixels apart.
    merged = []
    for a, b in runs:
        if merged and a - merged[-1][1] < 12:
            merged[-1] = (merged[-1][0], b)
        else:
            merged.append((a, b))
    return [((a + b) // 2, y) for a, b in merged if b - a > 30]


def drill_quit(show):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    time.sleep(2)
    app.close_window(show.x.display, show.run.window)
    box = quit_question(show)
    if not check(bool(box), "closing the window while recording asks first"):
        return
    box = box.split()[0]
    app.xdotool(show.env, "windowfocus", "--sync", box)
    app.xdotool(show.env, "key", "Return")  # "Continuer l'enregistrement"
    gone = wait_for(lambda: not app.xdotool(show.env, "search", "--onlyvisible", "--name", "^Enregistrement en cours$"), 10)
    check(bool(gone), "the answer closes the question")
    size = os.path.getsize(show.track_files(take)[0])
    time.sleep(2)
    check(show.run.proc.poll() is None, "\"Continuer l'enregistrement\" keeps the program running")
    check(show.take().get("en_cours") is True and os.path.getsize(show.track_files(take)[0]) > size,
          "and the take goes on")

    app.close_window(show.x.display, show.run.window)
    box = quit_question(show)
    if not check(bool(box), "the question comes again"):
        return
    box = box.split()[0]
    # The window is mapped before it is painted: look until its buttons are drawn.
    where = wait_for(lambda: (lambda b: b if len(b) == 2 else None)(button_centres(show, box)), 10, 0.2) or []
    if not check(len(where) == 2, f"the question shows two buttons {where}"):
        return
    x, y = where[1]  # "Arrêter et quitter"
    app.xdotool(show.env, "mousemove", "--window", box, str(x), str(y))
    app.xdotool(show.env, "click", "1")
    try:
        status = show.run.proc.wait(20)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"\"Arrêter et quitter\" ends the program ({status})")
    filed = show.take()
    if check(filed is not None and filed.get("en_cours") is False, "the take was filed before the end"):
        frames = {sf.info(f).frames for f in show.track_files(filed)}
        check(frames == {filed["longueur"]}, f"its length {filed['longueur']} equals the files {sorted(frames)}")


def window_shot(show, out):
    """The window's pixels, also written to `out`; None when the screenshot failed."""
    full = os.path.join(show.work, "screen.png")
    w, h = show.size
    ok = app.screenshot(show.env, "", full) and subprocess.run(
        ["convert", full, "-crop", f"{w}x{h}+{(1920 - w) // 2}+{(1080 - h) // 2}", "+repage", out],
        timeout=60).returncode == 0
    check(ok, "screenshot " + out)
    return app.pixels(out) if ok else None


def drill_shot(show, out):
    show.start_take()
    time.sleep(8)
    show.key("n")
    time.sleep(4)
    show.key("m")
    time.sleep(2)
    window_shot(show, out)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix=f"orv-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = Show(work, log)
        show.program = program
        if drill == "shot":
            drill_shot(show, os.path.abspath(sys.argv[3]))
        else:
            {"show": drill_show, "lost": drill_lost, "crash": drill_crash, "quit": drill_quit,
             "play": drill_play, "full": drill_full}[drill](show)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
