#!/usr/bin/python3
"""Show health drills on the real program (its own X server, JACK dummy server and home folder).

    e2e_health.py PROGRAM loss [SHOT]    the writer held by the test seam 20 s into the take until
                                         the ring has lost 2 s (about 10 s): the ledger holds one
                                         disk loss whose place and length are the silence in every
                                         file, sample for sample
    e2e_health.py PROGRAM overrun        the feeder blocks the graph for 40 ms (7.5 periods), three
                                         times: three overrun entries, each within one period of
                                         its stall; every overrun kept is one the server reported
    e2e_health.py PROGRAM watch [SHOT]   the feeder zeroes input 12 from 20 s to 40 s and freezes
                                         input 20 from 25 s: "no signal" on 12 within 11 s of the
                                         cut and cleared within 1 s of its return, "stuck" on 20
                                         within 2 s, both listed in the take, nothing else flagged

SHOT: a screenshot of the window while the loss band or the flagged input shows.
Exit status 0 when every check holds.
"""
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
import e2e_record as rec  # noqa: E402

check = app.check
RATE = 48000


def window_shot(show, out):
    full = os.path.join(show.work, "screen.png")
    w, h = show.size
    ok = app.screenshot(show.env, "", full) and subprocess.run(
        ["convert", full, "-crop", f"{w}x{h}+{(1920 - w) // 2}+{(1080 - h) // 2}", "+repage", out],
        timeout=60).returncode == 0
    check(ok, "screenshot " + out)


def stop_take(show):
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    return show.wait_take(lambda t: t.get("en_cours") is False, 30)


def drill_loss(show, shot):
    show.env["ORV_TEST_WRITER_STALL"] = "20:2"
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    began = show.feeder.frames
    while show.feeder.frames - began < 40 * RATE:
        time.sleep(0.05)
    if shot:
        window_shot(show, shot)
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



class StallingFeeder(rec.Feeder):
    """The known signal; its process callback holds the graph for 40 ms at each frame of `stalls`
    (set once the take runs), and every overrun the server reports is noted at the frame then."""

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
            time.sleep(0.04)


def drill_overrun(show, shot):
    show.start_program()
    if show.feeder:
        show.feeder.close()
    show.feeder = feeder = StallingFeeder(show.server_name)
    feeder.connect()
    time.sleep(1)
    show.click(4)
    take = show.wait_take(lambda t: t.get("en_cours") is True, 15)
    if not check(take is not None, "the take started"):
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

    overruns = [s["position"] for s in take.get("pertes") or [] if s["cause"] == "surcharge"]
    period = rec.BLOCK
    for k, frame in enumerate(feeder.stalled):
        near = [p for p in overruns if abs(p - place(frame)) <= period]
        check(len(near) == 1, f"stall {k + 1} at take position {place(frame)}: one overrun within a period ({near})")
    reported = [place(f) for f in feeder.xruns]
    unexplained = [p for p in overruns if not any(abs(p - r) <= period for r in reported)]
    check(not unexplained, f"every overrun kept is one the server reported ({len(overruns)} kept, "
                           f"{len(reported)} reported, unexplained {unexplained})")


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
    show.start_program()
    if show.feeder:
        show.feeder.close()
    show.feeder = feeder = WatchFeeder(show.server_name)
    feeder.connect()
    time.sleep(1)
    show.click(4)
    take = show.wait_take(lambda t: t.get("en_cours") is True, 15)
    if not check(take is not None, "the take started"):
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
            window_shot(show, shot)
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
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    shot = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix=f"orv-health-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = rec.Show(work, log)
        show.program = program
        if drill == "overrun":
            show.env.pop("ORV_TEST_NO_OVERRUNS", None)
        {"loss": drill_loss, "overrun": drill_overrun, "watch": drill_watch}[drill](show, shot)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
