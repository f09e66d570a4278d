#!/usr/bin/python3
"""Drills of the copy of every take in a second folder ("Copie de secours"), on the real program:
its own X server, JACK dummy server (128 inputs) and home folder, 128 tracks fed the known signal.
Volumes that fill are tmpfs mounts of this drill, in a private mount namespace (run as root).

    e2e_mirror.py PROGRAM healthy      60 s: both copies exact and byte-identical, "copie_verifiee"
    e2e_mirror.py PROGRAM copy_full    the copy's volume fills mid-take
    e2e_mirror.py PROGRAM main_full    the main volume fills mid-take
    e2e_mirror.py PROGRAM slow         the copy's writer stalls 10 s (ORV_MIRROR_STALL)
    e2e_mirror.py PROGRAM crash        SIGKILL mid-take, both copies repaired at the next start
    e2e_mirror.py PROGRAM changed      a byte changed in the copy after the stop is named
    e2e_mirror.py PROGRAM shot OUT     a screenshot of the banner of a failed copy during a take

Exit status 0 when every check holds.
"""
import json
import os
import shutil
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
wait_for = app.wait_for
RATE = 48000


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path], check=True)


def fill(path):
    """Shrinks the tmpfs at `path` to what it holds plus 1 MB: the next writes find it full.
    The copy goes on writing meanwhile, and a size below what the volume already holds is
    refused: read it again and retry until the shrink lands."""
    for _ in range(100):
        st = os.statvfs(path)
        used = (st.f_blocks - st.f_bfree) * st.f_frsize
        r = subprocess.run(["mount", "-o", f"remount,size={used + (1 << 20)}", path], capture_output=True)
        if r.returncode == 0:
            return
    raise RuntimeError(f"the volume at {path} could not be shrunk: {r.stderr.decode(errors='replace')}")


class Copy:
    """The copy's date folder, shaped like rec.Show for rec.check_take_exact."""

    def __init__(self, show, root):
        self.root = root
        self.date = os.path.join(root, os.path.basename(show.tour), show.today)

    def takes(self):
        try:
            with open(os.path.join(self.date, "date.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def take(self, index=-1):
        t = (self.takes() or {}).get("prises") or []
        return t[index] if t else None

    def wait_take(self, condition, timeout):
        return wait_for(lambda: (lambda t: t if t and condition(t) else None)(self.take()), timeout, 0.05)

    def track_files(self, take):
        return [os.path.join(self.date, p["fichier"]) for p in take["pistes"]]


def prepare(work, log, main_tmpfs=False, env=None):
    show = rec.Show(work, log)
    copy_root = os.path.join(work, "copie")
    mount_tmpfs(copy_root, "6G")
    if main_tmpfs:
        aside = os.path.join(work, "aside")
        shutil.copytree(show.root, aside)
        mount_tmpfs(show.root, "7G")
        shutil.copytree(aside, show.root, dirs_exist_ok=True)
    app.write_settings(show.home, {"dossier": show.root, "derniereTournee": show.tour, "copieSecours": copy_root})
    show.env.update(env or {})
    return show, Copy(show, copy_root)


def stop_take(show, what):
    show.click(1)
    time.sleep(0.5)
    show.click(1)
    return show.wait_take(lambda t: t.get("en_cours") is False, 30) or check(False, f"{what}: STOP files the take")


def wait_fed(show, began, seconds):
    """Moments counted in samples fed, not wall-clock time: on a loaded machine the synchronous
    server runs slower than real time, and the failure positions are checked in frames."""
    wait_for(lambda: show.feeder.frames - began >= seconds * RATE, 6 * seconds, 0.01)


def prefix(take, frames):
    """The take as far as `frames`: what a file that stopped there must hold."""
    return dict(take, longueur=frames)


def same_start(a, b, what):
    check(a is not None and a == b, f"{what}: both copies start at the same feeder frame ({a}, {b})")


def drill_healthy(show, copy):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    time.sleep(60)
    take = stop_take(show, "healthy")
    if not take:
        return
    copied = copy.wait_take(lambda t: "copie_verifiee" in t, 120)
    if not check(copied is not None, "the copy's date.json is read by Python's json and tells the comparison"):
        return
    check(copied["longueur"] == take["longueur"] and take["longueur"] >= 59 * RATE, f"same length {take['longueur']}")
    same_start(rec.check_take_exact(show, take, "main"), rec.check_take_exact(copy, copied, "copy"), "healthy")
    differ = [p for p, q in zip(show.track_files(take), copy.track_files(copied))
              if subprocess.run(["cmp", "-s", p, q]).returncode != 0]
    check(not differ, f"every copy is byte-identical to its main file ({len(differ)} differ)")
    check(copied["copie_verifiee"] is True and "copie_differente" not in copied, "the comparison reports them identical")
    with open(os.path.join(show.date, "date.json"), encoding="utf-8") as f:
        check(json.load(f)["prises"][-1].get("copie_verifiee") is True, "the main date.json says so too")


def banner_shown(show, probe):
    """The red banner's band under the header, on screen (the window is centred by the X server)."""
    w, h = show.size
    left, top = (1920 - w) // 2, (1080 - h) // 2
    band = probe.strip(left + 200, top + 80, w - 400, 8)
    return band is not None and rec.red_share(band) > 0.3


def drill_copy_full(show, copy, shot=None):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    wait_fed(show, show.feeder.frames, 10)
    probe = rec.ScreenProbe(show.x.display)
    check(not banner_shown(show, probe), "no banner while both copies record")
    fill(copy.root)
    filled = time.monotonic()
    seen = wait_for(lambda: banner_shown(show, probe), 10, 0.05)
    probe.close()
    check(seen and (show.take() or {}).get("en_cours") is True,
          f"the copy's failure raises the banner during the take ({time.monotonic() - filled:.1f} s after the fill)")
    time.sleep(6)
    if shot:
        rec_shot(show, shot)
    time.sleep(9)
    take = stop_take(show, "copy full")
    if not take:
        return
    main = show.take()
    check("copie_echec" in main, f"the main date.json holds where the copy failed ({main.get('copie_echec')})")
    start = rec.check_take_exact(show, main, "main")
    copied = copy.take() or take
    frames = [sf.info(f).frames for f in copy.track_files(copied)]
    check(min(frames) >= 9 * RATE and max(frames) < main["longueur"], f"the copy's files stop mid-take ({min(frames)}..{max(frames)})")
    same_start(start, rec.check_take_exact(copy, prefix(copied, min(frames)), "copy up to its failure", whole=False), "copy full")
    check(9 * RATE <= main.get("copie_echec", -1) <= min(frames),
          f"the failure position {main.get('copie_echec')} is where the copy's files stop ({min(frames)})")


def drill_main_full(show, copy):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    wait_fed(show, show.feeder.frames, 10)
    fill(show.root)
    time.sleep(15)
    show.click(1)
    time.sleep(0.5)
    show.click(1)
    copied = copy.wait_take(lambda t: t.get("en_cours") is False and "copie_verifiee" in t, 60)
    if not check(copied is not None, "the take is filed in the copy's date.json"):
        return
    check("principal_echec" in copied and copied["principal_echec"] < copied["longueur"],
          f"the copy's date.json holds where the main failed ({copied.get('principal_echec')})")
    check(copied["longueur"] >= 24 * RATE, f"with the take's whole length ({copied['longueur']})")
    start = rec.check_take_exact(copy, copied, "copy, whole take")
    frames = [sf.info(f).frames for f in show.track_files(copied)]
    check(max(frames) < copied["longueur"], f"the main files stop at their failure ({min(frames)}..{max(frames)})")
    check(9 * RATE <= copied["principal_echec"] <= min(frames),
          f"the failure position {copied['principal_echec']} is where the main files stop ({min(frames)})")
    same_start(start, rec.check_take_exact(show, prefix(copied, min(frames)), "main up to its failure", whole=False), "main full")
    play_from_copy(show, copy, copied)


def play_from_copy(show, copy, copied, picks=(0, 45, 90, 127)):
    """The take, open after the stop, played in virtual soundcheck: a few outputs carry the copy's
    tracks exactly over the whole take, past the frame where the main files stop."""
    heard = [copied["pistes"][k]["entree"] for k in picks]
    length = copied["longueur"]
    show.feeder.close()
    show.feeder = rec.Feeder(show.server_name, capture_seconds=length // RATE + 4, heard=heard)
    show.feeder.connect()
    show.feeder.listen()
    probe = rec.ScreenProbe(show.x.display)
    down = 36 if banner_shown(show, probe) else 0  # the write error's banner pushes the timeline down
    probe.close()
    x, y = rec.timeline_listen_choice(show)
    y += down
    # "Balance virtuelle : piste n vers sortie n", the second item of the listening choice.
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(y))
    app.xdotool(show.env, "click", "1")
    time.sleep(0.8)
    app.xdotool(show.env, "mousemove", "--window", show.run.window, str(x), str(y + 13 + 34))
    app.xdotool(show.env, "click", "1")
    time.sleep(0.5)
    show.feeder.capturing = True
    show.key("space")
    want_frames = min(length + 2 * RATE, show.feeder.captured.shape[1])
    heard_all = wait_for(lambda: show.feeder.capture_at >= want_frames, length / RATE + 60, 0.02)
    show.feeder.capturing = False
    show.key("space")
    if not check(heard_all, f"the take plays for its length ({show.feeder.capture_at} of {want_frames} frames heard)"):
        return
    fade = 240  # the player fades a start in and the end out over 5 ms
    offset = None
    for i, k in enumerate(picks):
        path = copy.track_files(copied)[k]
        played, _ = sf.read(path, dtype="float32")
        cap = show.feeder.captured[i]
        if offset is None:
            probe = played[1000:1064]
            offset = next((int(c) - 1000 for c in np.nonzero(cap == probe[0])[0]
                           if np.array_equal(cap[c:c + 64], probe)), None)
            if not check(offset is not None and offset >= 0, "the first track is found on its output"):
                return
        seen = cap[offset + fade:offset + length - fade]
        want = played[fade:length - fade]
        bad = np.nonzero(seen != want[:len(seen)])[0]
        check(len(seen) == len(want) and len(bad) == 0,
              f"output {heard[i] + 1} plays the copy's {os.path.basename(path)} exactly, past the main's failure at "
              f"{copied['principal_echec']} ({len(seen)} of {len(want)} samples, first difference at {bad[:1]})")


def drill_slow(show, copy):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    time.sleep(30)
    take = stop_take(show, "slow")
    copied = copy.wait_take(lambda t: "copie_verifiee" in t, 120)
    if not take or not check(copied is not None, "the copy is filed"):
        return
    rec.check_take_exact(show, take, "main")
    lost = copied.get("copie_perdus", 0)
    check(lost >= 7 * RATE, f"the copy counts its dropped blocks ({lost} frames)")
    spans = None
    for p, q in zip(show.track_files(take), copy.track_files(copied)):
        a, b = rec.read_codes(p), rec.read_codes(q)
        if not check(len(a) == len(b), f"{os.path.basename(q)} as long as its main file"):
            continue
        diff = a != b
        check(np.all(b[diff] == 0), f"{os.path.basename(q)}: it differs only by silence")
        zeros = np.nonzero(b == 0)[0]
        check(len(zeros) >= lost and np.count_nonzero(diff) <= lost, f"{os.path.basename(q)}: the silence is the count dropped")
        here = (zeros[0], zeros[-1]) if len(zeros) else None
        spans = spans or here
        check(here == spans, f"{os.path.basename(q)}: its silence sits where every track's does")
    # The main's loss ledger holds the copy's drops where the copy's files hold their silence.
    ledger = show.wait_take(lambda t: any(s["cause"] == "copie" for s in t.get("pertes") or []), 20)
    copies = [s for s in (ledger or {}).get("pertes") or [] if s["cause"] == "copie"]
    check(sum(s["longueur"] for s in copies) == lost, f"the ledger's copy spans {copies} hold the {lost} frames dropped")
    if copies and spans:
        check(copies[0]["position"] == spans[0], f"the first at {copies[0]['position']}, where the silence starts ({spans[0]})")


def drill_crash(show, copy):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    time.sleep(20)
    show.run.proc.send_signal(signal.SIGKILL)
    show.run.proc.wait(10)
    show.feeder.close()
    show.feeder = None
    check((copy.take() or {}).get("en_cours") is True, "after SIGKILL the copy's date.json holds the take in progress")
    show.start_program()
    main = show.wait_take(lambda t: t.get("en_cours") is False, 20)
    copied = copy.wait_take(lambda t: t.get("en_cours") is False, 20)
    check(main is not None, "the next start repairs the take in the main folder")
    if not check(copied is not None, f"and in the copy (\"en_cours\" {(copy.take() or {}).get('en_cours')})") or main is None:
        return
    check(copied.get("recuperee") is True, "the copy's take is marked \"recuperee\"")
    for where, t, what in ((show, main, "main"), (copy, copied, "copy")):
        frames = [sf.info(f).frames for f in where.track_files(t)]
        check(t["longueur"] == min(frames) and t["longueur"] > 15 * RATE, f"{what}: length {t['longueur']} is its shortest file's")
    same_start(rec.check_take_exact(show, main, "repaired main", whole=False),
               rec.check_take_exact(copy, copied, "repaired copy", whole=False), "crash")


def drill_changed(show, copy):
    take = show.start_take()
    if not check(take is not None, "the take started"):
        return
    time.sleep(8)
    take = stop_take(show, "changed")
    copied = copy.wait_take(lambda t: t.get("en_cours") is False, 30)
    if not take or not check(copied is not None, "the copy is filed"):
        return
    victim = copy.track_files(copied)[5]
    with open(victim, "r+b") as f:
        f.seek(os.path.getsize(victim) // 2)
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0x5A]))
    reported = copy.wait_take(lambda t: "copie_verifiee" in t, 60)
    check(reported is not None and reported["copie_verifiee"] is False, "the comparison finds a difference")
    check(reported and reported.get("copie_differente") == [copied["pistes"][5]["fichier"]],
          f"and names that file alone ({reported and reported.get('copie_differente')})")


def rec_shot(show, out):
    full = os.path.join(show.work, "screen.png")
    w, h = show.size
    ok = app.screenshot(show.env, "", full) and subprocess.run(
        ["convert", full, "-crop", f"{w}x{h}+{(1920 - w) // 2}+{(1080 - h) // 2}", "+repage", out],
        timeout=60).returncode == 0
    check(ok, "screenshot " + out)


def main():
    if os.geteuid() != 0:
        print("skipped: the volumes that fill are tmpfs mounts, which need root", flush=True)
        return 77
    if os.environ.get("ORV_MIRROR_NS") != "1":
        # The tmpfs mounts live and die with a private mount namespace of this drill.
        env = dict(os.environ, ORV_MIRROR_NS="1")
        return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv, env=env).returncode
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix=f"orv-mirror-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        env = {}
        if drill == "slow":
            env["ORV_MIRROR_STALL"] = f"{10 * RATE} 10000"
        if drill == "changed":
            env["ORV_MIRROR_CHECK_DELAY_MS"] = "5000"
        show, copy = prepare(work, log, main_tmpfs=drill == "main_full", env=env)
        show.program = program
        if drill == "shot":
            drill_copy_full(show, copy, os.path.abspath(sys.argv[3]))
        else:
            {"healthy": drill_healthy, "copy_full": drill_copy_full, "main_full": drill_main_full,
             "slow": drill_slow, "crash": drill_crash, "changed": drill_changed}[drill](show, copy)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        for p in (os.path.join(work, "copie"), show.root if show else None):
            if p:
                subprocess.run(["umount", "-l", p], stderr=subprocess.DEVNULL)
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
