#!/usr/bin/python3
"""Pre-record drill on the real program: 128 tracks fed the known signal on a JACK dummy server,
OPTIONS > Pré-enregistrement at 10 s.

    e2e_prerecord.py PROGRAM

1. Record 3 s after the device started: the take begins at the device start (before the feeder
   was connected: silence, then the input exactly).
2. Record with 10 s kept: every file begins exactly 10 s of frames before the press and equals the
   input to its last sample; an M pressed 3 s after Record sits at 13 s; date.json's start time is
   the time of the first sample.
3. The date question answered 4 s after the press: the take still begins 10 s before the press.

Exit status 0 when every check holds.
"""
import json
import os
import signal
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402
import e2e_record as rec  # noqa: E402

check = app.check
wait_for = app.wait_for
BLOCK, MOD, RATE = rec.BLOCK, rec.MOD, 48000
SPAN = 10 * RATE


def wait_frames(show, frames):
    while show.feeder.frames < frames:
        time.sleep(0.005)


def record_click(show):
    """Record clicked: (feeder frame before, feeder frame once the take is filed, ms before, ms after)."""
    before, ms = show.feeder.frames, int(time.time() * 1000)
    show.click(4)
    take = show.wait_take(lambda t: t.get("en_cours") is True and t["id"] not in show.done, 15)
    return take, before, show.feeder.frames, ms, int(time.time() * 1000)


def stop_take(show, take):
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    filed = show.wait_take(lambda t: t["id"] == take["id"] and t.get("en_cours") is False, 20)
    if filed:
        show.done.add(filed["id"])
    return filed


def in_bracket(value, lo, hi, what):
    return check(lo <= value <= hi, f"{what}: {value} within {lo}..{hi}")


def start_feeder(show):
    """The feeder joined to the program's inputs beside what JUCE connected them to (the dummy
    server's silent capture ports): their count never drops, so JUCE never restarts the device."""
    if show.feeder:
        show.feeder.close()
    show.feeder = rec.Feeder(show.server_name)
    for k in range(rec.TRACKS):
        show.feeder.client.connect(show.feeder.outs[k], f"JUCEJack:in_{k + 1}")


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return 0


def wait_span_held(show, timeout=60):
    """The program holds the span's memory, touched page by page before it keeps a block: its
    resident size past the recorder's ring and the span (20 s of 128 tracks), and settled."""
    want = (8 + 20) * RATE * rec.TRACKS * 4
    last, deadline = -1, time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = rss(show.run.proc.pid)
        if now >= want and now == last:
            return True
        last = now
        time.sleep(0.2)
    return False


def drill_device_start(show):
    show.start_program()
    # The span is kept from the device start on; the feeder comes once it is surely kept.
    check(wait_span_held(show), "the program holds the span in memory")
    time.sleep(0.3)
    start_feeder(show)
    wait_frames(show, 3 * RATE)
    take, before, after, _, _ = record_click(show)
    if not check(take is not None, "device start: Record filed a take"):
        return
    wait_frames(show, after + 2 * RATE)
    filed = stop_take(show, take)
    if not check(filed is not None, "device start: the take was stopped and filed"):
        return
    kept = filed.get("preenregistrement", 0)
    check(0 < kept < SPAN, f"less than the span was kept since the device start: {kept} frames")
    check(kept > before, f"the take reaches back before the feeder existed, to the device start: {kept} > {before} frames")
    # The inputs were silent until the feeder connected them: each file holds silence, then its
    # input exactly, all tracks from the same feeder frame at the take's position 0.
    starts = set()
    for k, path in enumerate(show.track_files(filed)):
        codes = rec.read_codes(path)
        if not check(len(codes) == filed["longueur"], f"device start: {os.path.basename(path)} holds the take's length"):
            continue
        nonzero = np.nonzero(codes)[0]
        if not check(len(nonzero) > 0 and nonzero[0] > 0,
                     f"device start: {os.path.basename(path)} begins with the silence before the feeder came"):
            continue
        z = int(nonzero[0])
        entree = filed["pistes"][k]["entree"]
        start = (rec.frame_of(entree, codes[z]) - z) % MOD
        starts.add(start)
        want = rec.expected(entree, start + z, len(codes) - z)
        check(np.array_equal(codes[z:], want), f"device start: {os.path.basename(path)} then equals its input exactly")
    if check(len(starts) == 1, f"every track begins at the same frame ({len(starts)} starts)"):
        press = (starts.pop() + kept) % MOD
        in_bracket(press, before - BLOCK, after + BLOCK, "the live audio begins at the press")


def drill_span(show):
    wait_frames(show, show.feeder.frames + 12 * RATE)  # kept again from nothing after the last take
    take, before, after, ms0, ms1 = record_click(show)
    if not check(take is not None, "span: Record filed a take"):
        return
    wait_frames(show, before + 3 * RATE)
    m0 = show.feeder.frames
    show.key("m")
    saved = wait_for(lambda: any(m["prise"] == take["id"] for m in (show.takes() or {}).get("marqueurs") or []), 5, 0.005)
    m1 = show.feeder.frames
    check(bool(saved), "span: M placed a marker")
    wait_frames(show, m1 + 2 * RATE)
    filed = stop_take(show, take)
    if not check(filed is not None, "span: the take was stopped and filed"):
        return
    check(filed.get("preenregistrement") == SPAN, f"date.json files the 10 s kept: {filed.get('preenregistrement')}")
    check(filed["perdus"] == 0, f"no sample lost ({filed['perdus']})")
    start = rec.check_take_exact(show, filed, "span")
    if start is None:
        return
    in_bracket((start + SPAN) % MOD, before - BLOCK, after + BLOCK, "every file begins exactly 10 s before the press")
    markers = [m for m in show.takes().get("marqueurs") or [] if m["prise"] == filed["id"]]
    if check(len(markers) == 1, f"one marker in the take ({len(markers)})"):
        pos = markers[0]["position"]
        in_bracket(pos, (m0 - start) % MOD - BLOCK, (m1 - start) % MOD + BLOCK, "the marker lies at its key press")
        in_bracket(pos, SPAN + (m0 - after) - BLOCK, SPAN + (m1 - before) + BLOCK, "M pressed 3 s after Record sits at 13 s")
    in_bracket(filed["debut"], ms0 - 10000 - 2, ms1 - 10000 + 2, "the start time is that of the first sample")


def drill_question(show):
    show.run.close(show.x.display)
    path = os.path.join(show.date, "date.json")
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    data["date"] = "2020-01-01"  # an older date that holds takes: Record asks first
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    show.start_program()
    start_feeder(show)
    wait_frames(show, 15 * RATE)
    before = show.feeder.frames
    show.click(4)
    box = wait_for(lambda: app.xdotool(show.env, "search", "--onlyvisible", "--name", "^La date ouverte est le"), 10)
    shown = show.feeder.frames
    if not check(bool(box), "Record on an older date asks where to record"):
        return
    box = box.split()[0]
    where = wait_for(lambda: (lambda b: b if len(b) == 3 else None)(rec.button_centres(show, box)), 10, 0.2) or []
    if not check(len(where) == 3, f"the question shows three buttons {where}"):
        return
    wait_frames(show, before + 4 * RATE)
    a0 = show.feeder.frames
    x, y = where[1]  # "Dans cette date"
    app.xdotool(show.env, "mousemove", "--window", box, str(x), str(y))
    app.xdotool(show.env, "click", "1")
    take = show.wait_take(lambda t: t.get("en_cours") is True and t["id"] not in show.done, 15)
    a1 = show.feeder.frames
    if not check(take is not None, "question: \"Dans cette date\" starts the take"):
        return
    wait_frames(show, a1 + 2 * RATE)
    filed = stop_take(show, take)
    if not check(filed is not None, "question: the take was stopped and filed"):
        return
    kept = filed.get("preenregistrement", 0)
    in_bracket(kept, SPAN + a0 - shown - BLOCK, SPAN + a1 - before + BLOCK, "the span and the question's time are kept")
    start = rec.check_take_exact(show, filed, "question")
    if start is not None:
        in_bracket((start + SPAN) % MOD, before - BLOCK, shown + BLOCK, "the take still begins 10 s before the press")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="orv-prerecord-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = rec.Show(work, log)
        show.program = program
        show.done = set()
        app.write_settings(show.home, {"dossier": show.root, "derniereTournee": show.tour, "preEnregistrement": "10"})
        drill_device_start(show)
        drill_span(show)
        drill_question(show)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
