#!/usr/bin/python3
"""The timeline of the real program during and after a recording (its own X server, JACK dummy
server and home folder; the recording set-up is e2e_record.py's).

    e2e_arrange.py PROGRAM grow          two screenshots a few seconds apart while 128 tracks record
                                         differ in the lanes only in one band, where the new audio is,
                                         as wide as the audio that arrived
    e2e_arrange.py PROGRAM marker        after the take: a double-click in the ruler, a typed name and
                                         Return put a named marker in date.json at the clicked time
    e2e_arrange.py PROGRAM open          after a take, the program started again shows that take
                                         whole in the lanes, at the width its window has
    e2e_arrange.py PROGRAM shot OUT.png dark|light
                                         the window with the take just recorded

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
import e2e_record as rec  # noqa: E402

check = app.check
wait_for = app.wait_for


def lanes(size):
    """The lane area of the timeline in window pixels (x, y, w, h), as the layout places it."""
    w, h = size
    iw = max(w - 20, 0)
    panel = min(min(iw // 5, 340) if w - 20 >= 1300 else 260, iw)
    timeline_w = iw - panel - 8
    top = 66 + 6
    timeline_h = max(h - 24 - 66 - 12, 0)
    return 10 + 244, top + 102, timeline_w - 264, timeline_h - 102 - 20


def ruler(size):
    x, y, w, _ = lanes(size)
    return x, y - 64, w


def window_shot(show, path):
    full = os.path.join(show.work, "screen.png")
    w, h = show.size
    ok = app.screenshot(show.env, "", full) and subprocess.run(
        ["convert", full, "-crop", f"{w}x{h}+{(1920 - w) // 2}+{(1080 - h) // 2}", "+repage", path],
        timeout=60).returncode == 0
    return ok and app.pixels(path)


def window_origin(show):
    w, h = show.size
    return (1920 - w) // 2, (1080 - h) // 2


def record(show, seconds):
    if not check(show.start_take() is not None, "the take started"):
        raise RuntimeError("no recording")
    time.sleep(seconds)


def stop_recording(show):
    show.click(1)
    time.sleep(0.5)
    show.click(1)
    return show.wait_take(lambda t: t.get("en_cours") is False, 30)


def drill_grow(show):
    record(show, 3)
    lx, ly, lw, lh = lanes(show.size)
    first = window_shot(show, os.path.join(show.work, "a.png"))
    t0 = time.monotonic()
    time.sleep(4)
    second = window_shot(show, os.path.join(show.work, "b.png"))
    elapsed = time.monotonic() - t0
    if not check(first is not False and second is not False, "two screenshots"):
        return
    a = first[ly:ly + lh, lx:lx + lw].astype(int)
    b = second[ly:ly + lh, lx:lx + lw].astype(int)
    changed = np.nonzero(np.abs(a - b).sum(axis=2).sum(axis=0))[0]
    if not check(len(changed) > 0, "the lanes changed between the screenshots"):
        return
    c0, c1 = int(changed[0]), int(changed[-1])
    # One band: every changed column lies between the first and the last, with no gap wider than
    # the playhead's step between them.
    gaps = np.diff(changed)
    check(gaps.max(initial=1) <= 3, f"the changed columns {c0}..{c1} form one band (largest gap {gaps.max(initial=1)})")
    # The timeline starts a take one minute wide: the band is the audio of the elapsed time.
    pps = lw / 60.0
    band = c1 - c0 + 1
    check(abs(band - elapsed * pps) <= 0.25 * elapsed * pps + 12,
          f"the band is {band} pixels wide for {elapsed:.1f} s at {pps:.1f} pixels per second")
    # Left of the band the first screenshot already had waveform; right of it both are empty lane.
    empty = min(c1 + 30, lw - 1)
    had = np.abs(a[:, c0 // 2] - a[:, empty]).sum(axis=1) > 0
    check(c0 > 0 and had.mean() > 0.5, f"the band starts where the first screenshot's audio ended (column {c0})")
    # Within the band every recorded row shows new waveform, not just the playhead.
    rows_changed = np.nonzero(np.abs(a[:, c0:c1 + 1] - b[:, c0:c1 + 1]).sum(axis=2).sum(axis=1))[0]
    check(len(rows_changed) > 0.8 * lh, f"the band changed over {len(rows_changed)} of {lh} lane lines")
    stop_recording(show)


def drill_marker(show):
    record(show, 6)
    take = stop_recording(show)
    if not check(take is not None, "the take was filed"):
        return
    time.sleep(1.5)
    rx, ry, rw = ruler(show.size)
    seconds = take["longueur"] / 48000.0
    # The take opens whole: lane width / max(length, 10 s), no less than two minutes across.
    pps = max(rw / max(seconds, 10.0), min(rw / 120.0, 0.9 * rw / max(seconds, 1.0)))
    x = rx + 120
    expected = (x - rx) / pps * 48000
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(ry + 30))
    app.xdotool(show.env, "click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.8)
    app.xdotool(show.env, "type", "--delay", "30", "Larsen retour")
    app.xdotool(show.env, "key", "Return")

    def named():
        d = show.takes() or {}
        return [m for m in d.get("marqueurs", []) if m.get("nom") == "Larsen retour"]

    found = wait_for(named, 10)
    if check(bool(found), "a marker named as typed is in date.json"):
        m = found[0]
        check(m.get("prise") == take["id"], "the marker belongs to the take")
        check(abs(m["position"] - expected) <= 48000 / pps * 2,
              f"the marker is at {m['position']}, clicked at about {expected:.0f}")
    # Return gave the keys back to the window: M places a marker at once.
    before = len((show.takes() or {}).get("marqueurs", []))
    show.key("m")
    check(wait_for(lambda: len((show.takes() or {}).get("marqueurs", [])) == before + 1, 10),
          "the M key works again after the editor closed")


def drill_open(show):
    record(show, 6)
    take = stop_recording(show)
    if not check(take is not None, "the take was filed"):
        return
    check(show.run.close(show.x.display) == 0, "the program ends normally")
    show.feeder.close()
    show.feeder = None
    show.start_program()
    time.sleep(2)
    shot = window_shot(show, os.path.join(show.work, "open.png"))
    if not check(shot is not False, "a screenshot after the start"):
        return
    lx, ly, lw, lh = lanes(show.size)
    seconds = take["longueur"] / 48000.0
    # The take opens whole: lane width / max(length, 10 s), no less than two minutes across.
    pps = max(lw / max(seconds, 10.0), min(lw / 120.0, 0.9 * lw / max(seconds, 1.0)))
    image = shot[ly:ly + lh, lx:lx + lw].astype(int)
    empty = image[:, lw - 4]  # right of the take's end: bare lanes
    wave = np.nonzero(np.abs(image - empty[:, None, :]).sum(axis=2).sum(axis=0) > 3 * lh)[0]
    end = int(wave[-1]) + 1 if len(wave) else 0
    check(abs(end - seconds * pps) <= 12,
          f"the waveform ends at column {end} of {lw}, the whole {seconds:.1f} s take at {pps:.1f} pixels per second "
          f"ends at {seconds * pps:.0f}")
    check(len(wave) >= 0.8 * end, f"waveform in {len(wave)} of the take's {end} columns")


def drill_shot(show, out):
    record(show, 8)
    show.key("n")
    time.sleep(5)
    show.key("m")
    time.sleep(2)
    show.key("n")
    time.sleep(4)
    stop_recording(show)
    time.sleep(2)
    d = show.takes() or {}
    check(len(d.get("titres", [])) >= 2 and len(d.get("marqueurs", [])) >= 1,
          f"titles {d.get('titres')} and markers {d.get('marqueurs')} were placed")
    check(window_shot(show, out) is not False, "screenshot " + out)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix=f"orv-arrange-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = rec.Show(work, log)
        show.program = program
        if drill == "shot":
            if len(sys.argv) > 4 and sys.argv[4] == "light":
                app.write_settings(show.home, {"dossier": show.root, "derniereTournee": show.tour, "theme": "light"})
            drill_shot(show, os.path.abspath(sys.argv[3]))
        else:
            {"grow": drill_grow, "marker": drill_marker, "open": drill_open}[drill](show)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
