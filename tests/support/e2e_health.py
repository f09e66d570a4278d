#!/usr/bin/python3
"""Show health drills on the real program (its own X server, JACK dummy server and home folder).

    e2e_health.py PROGRAM loss [SHOT] --reader RPP_MARKERS
                                         the writer held by the test seam 20 s into the take until
                                         the ring has lost 2 s (about 10 s): the ledger holds one
                                         disk loss whose place and length are the silence in every
                                         file, sample for sample; a screenshot during the take shows
                                         its red band at that place in the ruler; the take exported
                                         for Reaper holds its marker, read back by the program's own
                                         project reader (tests/support/rpp_markers.cpp)
    e2e_health.py PROGRAM overrun        on a realtime server of 8192-frame periods, which a loaded
                                         machine does not make late by itself, the feeder blocks the
                                         graph for 2.5 periods, three times: three overrun entries,
                                         each within one period of its stall (exit status 77, skipped,
                                         without the right to realtime threads)
    e2e_health.py PROGRAM watch [SHOT]   the feeder zeroes input 12 from 20 s to 40 s and freezes
                                         input 20 from 25 s: "no signal" on 12 within 11 s of the
                                         cut and cleared within 1 s of its return, "stuck" on 20
                                         within 2 s, both listed in the take, nothing else flagged

SHOT: a screenshot of the window while the loss band or the flagged input shows (the drill then
runs on a realtime server when the user may, so that a loaded machine's overruns stay out of it).
Exit status 0 when every check holds.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402
import e2e_arrange as arrange  # noqa: E402
import e2e_record as rec  # noqa: E402

check = app.check
RATE = 48000


BANNER = 36  # the banner's height: the timeline sits that much lower while it shows


def ruler_red(image, size):
    """Which columns of the timeline are red along a line of the ruler between the titles and the
    time, in a window screenshot taken while a take of under a minute records (the timeline then
    starts at 0, one minute wide): (mask over the lane width, lane x, pixels per second)."""
    lx, ly, lw, _ = arrange.lanes(size)
    banner = rec.red_share(image[80:88, 200:size[0] - 200]) > 0.3
    row = image[ly - 64 + (BANNER if banner else 0) + 30, lx:lx + lw].astype(int)
    return (row[:, 0] > 120) & (row[:, 0] > row[:, 1] + 50), lx, lw / 60.0


def take_button(size):
    """Centre of the take menu's button (the header's layout, at a width that fits every part)."""
    k = size[0] - 20 - 1076
    q = 22 * k // 100
    r = min(k - 34 * k // 100, q if q >= 71 else 70)
    return 10 + k - r + r // 2, 33


def export_take(show, take):
    """The take menu's "Exporter la prise pour Reaper": the project written, or None."""
    x, y = take_button(show.size)
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(y))
    app.xdotool(show.env, "click", "1")
    time.sleep(0.8)
    for key in ("Down", "Down", "Return"):  # the take, then the export (past the separator)
        app.xdotool(show.env, "key", key)
        time.sleep(0.2)
    path = os.path.join(show.date, f"Prise {take['id']}.RPP")
    return path if app.wait_for(lambda: os.path.isfile(path), 10) else None


def read_markers(reader, path):
    """(number, seconds, region, name) of every marker, as the program reads the project."""
    r = subprocess.run([reader, path], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        return None
    lines = [l.split("\t", 3) for l in r.stdout.split("\n") if l]
    return [(int(n), float(s), g == "1", name) for n, s, g, name in lines]


def stop_take(show):
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    return show.wait_take(lambda t: t.get("en_cours") is False, 30)


def drill_loss(show, shot, reader):
    show.env["ORV_TEST_WRITER_STALL"] = "20:2"
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    began = show.feeder.frames
    while show.feeder.frames - began < 40 * RATE:
        time.sleep(0.05)
    shot_at = show.feeder.frames
    image = rec.window_shot(show, shot or os.path.join(show.work, "loss.png"))
    take = stop_take(show)
    if not check(take is not None, "the take was filed"):
        return
    # A loaded machine's dummy server may count overruns as well: those leave the files whole.
    losses = [s for s in take.get("pertes") or [] if s["cause"] == "disque"]
    check(len(losses) == 1, f"the ledger holds one disk loss: {losses}")
    if not losses:
        return
    pos, length = losses[0]["position"], losses[0]["longueur"]
    check(2 * RATE <= length < 3 * RATE, f"it lasts {length / RATE:.2f} s")
    check(take["perdus"] == length, f"the take's lost count {take['perdus']} is the ledger's")

    # Every file: the known signal, except exactly [pos, pos + length), which is silence.
    start = None
    files = show.track_files(take)
    for k, path in enumerate(files):
        codes = rec.read_codes(path)[:take["longueur"]]
        entree = take["pistes"][k]["entree"]
        if start is None:
            start = rec.frame_of(entree, codes[0])
        want = rec.expected(entree, start, len(codes))
        want[pos:pos + length] = 0
        bad = np.nonzero(codes != want)[0]
        if not check(len(bad) == 0, f"{os.path.basename(path)}: silence exactly where the ledger says"):
            print(f"     first difference at {bad[0]}: {codes[bad[0]]} != {want[bad[0]]}", flush=True)
            break

    # The bands in the ruler where the ledger places them, up to a few seconds before the
    # screenshot (a loaded machine's server adds overruns of its own, drawn as bands too): red
    # inside every span, and nowhere two pixels away from one (the edges' rounding and
    # anti-aliasing, and the least width of two pixels a band is drawn with).
    if image is not None:
        red, lx, pps = ruler_red(image, show.size)
        horizon = int(((shot_at - start) % rec.MOD) / RATE * pps) - 3 * int(pps)
        must, may = np.zeros(len(red), bool), np.zeros(len(red), bool)
        for span in take.get("pertes") or []:
            a = span["position"] / RATE * pps
            b = max((span["position"] + span["longueur"]) / RATE * pps, a + 2)
            must[int(np.ceil(a + 1)):max(int(np.floor(b - 1)), 0)] = True
            may[max(int(np.floor(a)) - 2, 0):int(np.ceil(b)) + 2] = True
        inner = np.arange(int(np.ceil(pos / RATE * pps + 1)), int((pos + length) / RATE * pps - 1))
        check(len(inner) > 20 and red[inner].all(),
              f"the screenshot shows the disk loss red in the ruler over its {len(inner)} inner columns from x"
              f" {lx + inner[0] if len(inner) else None} ({int(red[inner].sum())} red)")
        missing = np.nonzero(must[:horizon] & ~red[:horizon])[0]
        stray = np.nonzero(red[:horizon] & ~may[:horizon])[0]
        check(len(missing) == 0 and len(stray) == 0,
              f"and red in the ruler only where the ledger has a span, up to x {lx + horizon}"
              f" (not red: {(lx + missing).tolist()[:10]}, red past every span: {(lx + stray).tolist()[:10]})")

    # Exported for Reaper: the loss as a marker, at its place to the sample, named with its cause and length.
    time.sleep(1)
    project = export_take(show, take)
    if not check(project is not None, "the take menu exported the take for Reaper"):
        return
    markers = read_markers(reader, project)
    if not check(markers is not None, f"the program's reader read {project}"):
        return
    name = f"Perte disque {length / RATE:.3f} s"
    found = [m for m in markers if m[3] == name and not m[2]]
    check(len(found) == 1 and round(found[0][1] * RATE) == pos,
          f"the project holds the marker \"{name}\" at {pos / RATE:.6f} s: {found}"
          f" (of {len(markers)}, {[m for m in markers if 'disque' in m[3]]})")



# The dummy server counts an overrun whenever a cycle ends after the next one was due. On a
# loaded machine a graph of time-shared threads runs late by itself several times a second, at
# any period: the drill's server runs its graph in realtime threads (the server's, the
# program's and the feeder's process threads) and everything else of the drill at a higher
# priority than the load, with 8192 frames (171 ms) of room per cycle; a stall of two and a
# half periods is past one for certain.
OVERRUN_PERIOD = 8192
STALL_SECONDS = 2.5 * OVERRUN_PERIOD / RATE
SKIP = 77


def may_outrun_load():
    """Whether this user may run realtime threads and raise its priority (root, or the limits)."""
    import resource
    return os.geteuid() == 0 or (resource.getrlimit(resource.RLIMIT_RTPRIO)[0] > 0
                                 and resource.getrlimit(resource.RLIMIT_NICE)[0] >= 30)


class StallingFeeder(rec.Feeder):
    """The known signal; its process callback holds the graph for STALL_SECONDS after the cycle
    that reaches each frame of `stalls` (set once the take runs), and every overrun the server
    reports is noted at the frame then."""

    def __init__(self, server_name):
        import jack
        self.stalls, self.stalled, self.xruns = [], [], []
        super().__init__(server_name)
        # A client of its own hears the server's overruns (the callback is set before activating).
        self.watcher = jack.Client("orvxruns", servername=server_name, no_start_server=True)
        self.watcher.set_xrun_callback(lambda delay: self.xruns.append(self.frames))
        self.watcher.activate()

    def close(self):
        try:
            self.watcher.deactivate()
            self.watcher.close()
        except Exception:
            pass
        super().close()

    def process(self, count):
        super().process(count)
        if self.stalls and self.frames >= self.stalls[0]:
            self.stalled.append(self.frames)
            self.stalls.pop(0)
            time.sleep(STALL_SECONDS)


def outrun_load(show, period):
    """The drill's graph above the machine's load from here on: its own priority raised, which
    the server, the program and the feeder's client inherit, and a realtime server of `period`
    frames in place of the one every drill starts with."""
    os.nice(-10)
    show.server.stop()
    show.server = app.Jack(show.server_name, show.env, show.log, block=period, sync=True, realtime=True)


def start_fed_take(show, feeder, settle):
    """The program started, fed by `feeder` instead of the plain one, and Record clicked after
    `settle` seconds; the take's entry once it runs, else None (said)."""
    show.start_program()
    if show.feeder:
        show.feeder.close()
    show.feeder = feeder
    feeder.connect()
    time.sleep(settle)
    show.click(4)
    take = show.wait_take(lambda t: t.get("en_cours") is True, 15)
    check(take is not None, "the take started")
    return take


def drill_overrun(show, shot):
    if not may_outrun_load():
        print("skipped: realtime threads and a raised priority are needed (root, or rtprio and nice limits)")
        return SKIP
    outrun_load(show, OVERRUN_PERIOD)
    feeder = StallingFeeder(show.server_name)
    if start_fed_take(show, feeder, 2) is None:
        return
    began = feeder.frames
    feeder.stalls = [began + s * RATE for s in (5, 10, 15)]
    while feeder.frames - began < 20 * RATE:
        time.sleep(0.05)
    take = stop_take(show)
    if not check(take is not None, "the take was filed"):
        return
    check(len(feeder.stalled) == 3, f"the feeder stalled three times at {feeder.stalled}")
    codes = rec.read_codes(show.track_files(take)[0])
    start = rec.frame_of(take["pistes"][0]["entree"], codes[0])  # feeder frame at the take's 0 (mod 2^23)

    def place(frame):
        return (frame - start) % rec.MOD

    # The cycle after a stall starts at the stalled cycle's end: the program counts the
    # overrun there, or a cycle later when the server's word comes after that cycle began.
    overruns = [s["position"] for s in take.get("pertes") or [] if s["cause"] == "surcharge"]
    reported = [place(f) for f in feeder.xruns]
    check(len(overruns) == 3, f"three overrun entries: {overruns} (the server reported {reported})")
    for k, frame in enumerate(feeder.stalled):
        near = [p for p in overruns if 0 <= p - place(frame) <= OVERRUN_PERIOD]
        check(len(near) == 1, f"stall {k + 1} at take position {place(frame)}: one overrun within a period ({near})")
        lengths = [s["longueur"] for s in take.get("pertes") or [] if s["position"] in near]
        check(lengths == [OVERRUN_PERIOD] * len(near), f"and it lasts one period: {lengths}")


class WatchFeeder(rec.Feeder):
    """The known signal, but input 12 silent from `cut` to `back` and input 20 frozen from `freeze`
    (feeder frames, set once the take runs)."""

    cut = back = freeze = 1 << 62

    def process(self, count):
        super().process(count)
        f0, f1 = self.frames - count, self.frames
        if f1 > self.cut and f0 < self.back:
            a, b = max(self.cut - f0, 0), min(self.back - f0, count)
            self.outs[11].get_array()[a:b] = 0.0
        if f1 > self.freeze:
            a = max(self.freeze - f0, 0)
            self.outs[19].get_array()[a:] = 0.25


def drill_watch(show, shot):
    feeder = WatchFeeder(show.server_name)
    if start_fed_take(show, feeder, 1) is None:
        return
    began = feeder.frames
    feeder.cut, feeder.back, feeder.freeze = began + 20 * RATE, began + 40 * RATE, began + 25 * RATE

    seen = {}  # (track, type, event) -> feeder frame when date.json first showed it
    shot_taken = False
    while feeder.frames - began < 46 * RATE:
        now = feeder.frames
        for a in (show.take() or {}).get("alertes_entrees") or []:
            seen.setdefault((a["piste"], a["type"], "debut"), now)
            if a.get("fin", -1) >= 0:
                seen.setdefault((a["piste"], a["type"], "fin"), now)
        if shot and not shot_taken and (11, "silence", "debut") in seen and now - feeder.cut > 12 * RATE:
            rec.window_shot(show, shot)
            shot_taken = True
        time.sleep(0.02)
    take = stop_take(show)
    if not check(take is not None, "the take was filed"):
        return

    def delay(key, since):
        return (seen[key] - since) / RATE if key in seen else None

    raised = delay((11, "silence", "debut"), feeder.cut)
    check(raised is not None and raised <= 11.0, f"\"no signal\" on track 12 {raised} s after the cut")
    cleared = delay((11, "silence", "fin"), feeder.back)
    check(cleared is not None and 0 <= cleared <= 1.0, f"and cleared {cleared} s after its return")
    stuck = delay((19, "fige", "debut"), feeder.freeze)
    check(stuck is not None and stuck <= 2.0, f"\"stuck\" on track 20 {stuck} s after the freeze")

    alerts = take.get("alertes_entrees") or []
    kinds = sorted({(a["piste"], a["type"]) for a in alerts})
    check(kinds == [(11, "silence"), (19, "fige")], f"only those two listed in the take: {kinds}")
    # Take positions: the take's sample 0 is feeder frame `start`.
    codes = rec.read_codes(show.track_files(take)[0])
    start = rec.frame_of(take["pistes"][0]["entree"], codes[0])
    for a in alerts:
        if (a["piste"], a["type"]) == (11, "silence"):
            cut = feeder.cut - start
            check(abs(a["debut"] - cut) <= 1600 and abs(a["fin"] - (feeder.back - start)) <= RATE,
                  f"track 12 listed from {a['debut']} to {a['fin']} (cut at {cut}, back at {feeder.back - start})")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    args = sys.argv[1:]
    reader = None
    if "--reader" in args:
        k = args.index("--reader")
        reader = os.path.abspath(args[k + 1])
        del args[k:k + 2]
    program, drill = os.path.abspath(args[0]), args[1]
    shot = os.path.abspath(args[2]) if len(args) > 2 else None
    if drill == "loss" and not reader:
        print("the loss drill needs --reader RPP_MARKERS", flush=True)
        return 2
    work = tempfile.mkdtemp(prefix=f"orv-health-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show, skipped = None, False
    try:
        show = rec.Show(work, log)
        show.program = program
        if drill == "overrun":
            show.env.pop("ORV_TEST_NO_OVERRUNS", None)
        if shot and drill != "overrun" and may_outrun_load():
            outrun_load(show, rec.BLOCK)  # a picture without the overruns of a loaded machine
        if drill == "loss":
            drill_loss(show, shot, reader)
        elif drill == "overrun":
            skipped = drill_overrun(show, shot) == SKIP
        else:
            drill_watch(show, shot)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else SKIP if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
