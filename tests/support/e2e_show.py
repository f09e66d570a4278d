#!/usr/bin/python3
"""A whole show on the real program, proven sample by sample.

    e2e_show.py PROGRAM [--seconds 120]

128 armed tracks fed their own signal by a second JACK client, a setlist of 12 titles, a DiGiCo
test peer recalling a scene named after a title at each song, M and N pressed from the keyboard.
A quarter into the show the JACK server is killed and started again (the take is filed, a new one
starts with the running title at 0); later the program is SIGKILLed and started again (the take
is repaired) and Record is clicked for the rest of the show. Then every file equals its input,
every title sits at its recall or key press, every marker at its press, the JSON files read back
and the take lengths equal the files. Prints `figure show.cpu_per_track`: the program's CPU time
per track as a fraction of the time it ran the show.

The pedal cannot take part: the program reads MIDI through ALSA's sequencer only, and a machine
without /dev/snd offers it no device to open; its path is drilled in-process (e2e.pedal).

Also, as the DiGiCo peer: e2e_show.py --digico PORT REPLY REPORT SCENES_JSON, which recalls each
scene named on a line of its standard input.
"""
import argparse
import bisect
import json
import os
import select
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
import e2e_record as rec  # noqa: E402
from held_port import HeldPort  # noqa: E402

check = app.check
wait_for = app.wait_for
BLOCK, TRACKS, MOD = rec.BLOCK, rec.TRACKS, rec.MOD
SETLIST = ["Ouverture", "Deuxième chanson", "Le Vent", "Minuit", "Éclair", "Rivière", "Soleil",
           "Ballade", "Tempête", "L'Orage", "Final", "Rappel"]
# The link asks the DiGiCo for its current snapshot every 1001 ms and waits up to 50 ms for
# the answer: a recall reaches the program within this.
DIGICO_DELAY = 1.101
CHUNK = 1 << 20


def digico_peer(argv):
    """The DiGiCo test peer of e2e_console.py, its recalls told on standard input."""
    import e2e_console
    from peer_report import Report

    port, reply, report_path, scenes = int(argv[0]), int(argv[1]), argv[2], json.loads(argv[3])

    class Told(e2e_console.Recalls):
        def __init__(self):
            super().__init__(report_path + ".recalls", [float("inf")] * len(scenes), scenes)
            self.ended = False

        def due(self, elapsed):
            told = []
            while not self.ended and select.select([sys.stdin], [], [], 0)[0]:
                line = sys.stdin.readline()
                if not line:
                    self.ended = True
                    break
                told.append(line.rstrip("\n"))
            return told

    a = argparse.Namespace(port=port, reply=reply, until=24 * 3600.0)
    e2e_console.run_digico(a, Report(report_path), Told(), lambda bound: e2e_console.announce(report_path, bound))


def cpu_seconds(pid):
    """utime + stime of a live process."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Clock:
    """Which feeder frame ran at which wall-clock time: the recalls are timed by the wall clock."""

    def __init__(self, show):
        self.show = show
        self.samples = {}  # feeder generation -> ([wall], [frames])
        self.generation = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            feeder = self.show.feeder
            if feeder is not None:
                walls, frames = self.samples.setdefault(id(feeder), ([], []))
                walls.append(time.time())
                frames.append(feeder.frames)
            time.sleep(0.002)

    def frames_between(self, feeder, wall_from, wall_to):
        """Frames fed by `feeder` no later than wall_from and no earlier than wall_to."""
        walls, frames = self.samples.get(id(feeder), ([], []))
        i = bisect.bisect_right(walls, wall_from) - 1
        j = bisect.bisect_left(walls, wall_to)
        if i < 0 or j >= len(walls):
            return None
        return frames[i], frames[j]

    def stop(self):
        self.running = False
        self.thread.join(2)


class Segment:
    """One take of the show: what was pressed and recalled while it ran."""

    def __init__(self, feeder, take_id):
        self.feeder = feeder
        self.take_id = take_id
        self.titles = []   # (title, kind, data): kind "recall" (wall) or "key" (frames before, after) or "resume"
        self.markers = []  # (frames before, frames after)
        self.began = feeder.frames if feeder else 0


def unfold(start, near):
    """The frame congruent to `start` modulo 2^23 nearest to `near`."""
    return start + round((near - start) / MOD) * MOD


def check_exact(show, take, what, whole, leading_silence=False, near=0):
    """Every file holds its input sample for sample, all from one feeder frame, after a lead of
    silence when the feeder joined the take late. Read in chunks: a 30-minute take is 86 M
    frames per file. Returns the feeder frame at the take's position 0, unfolded near `near`."""
    files = show.track_files(take)
    check(len(files) == TRACKS, f"{what}: {len(files)} tracks filed")
    length = take["longueur"]
    start, frames = None, []
    for k, path in enumerate(files):
        info = sf.info(path)
        frames.append(info.frames)
        right = info.frames == length if whole else info.frames >= length
        if not check(right and info.subtype == "PCM_24" and info.samplerate == 48000 and info.channels == 1,
                     f"{what}: {os.path.basename(path)} is mono 24-bit 48 kHz of {length} frames"
                     f" ({info.frames} {info.subtype} {info.samplerate})"):
            continue
        k_in = take["pistes"][k]["entree"]
        first, position, bad, silent_until = None, 0, None, None
        for block in sf.blocks(path, blocksize=CHUNK, dtype="int32", always_2d=False, frames=length):
            codes = block.astype(np.int64) >> 8
            if first is None:
                offset = 0
                if leading_silence:
                    nonzero = np.flatnonzero(codes)
                    if len(nonzero) == 0:
                        position += len(codes)
                        continue
                    offset = int(nonzero[0])
                silent_until = position + offset
                first = (rec.frame_of(k_in, codes[offset]) - silent_until) % MOD
                codes, position = codes[offset:], position + offset
            want = rec.expected(k_in, first + position, len(codes))
            diff = np.flatnonzero(codes != want)
            if len(diff) and bad is None:
                bad = (position + int(diff[0]), int(codes[diff[0]]), int(want[diff[0]]))
            position += len(codes)
        if first is None:
            check(False, f"{what}: {os.path.basename(path)} holds only silence")
            continue
        if start is None:
            start = first
        check(first == start and bad is None,
              f"{what}: {os.path.basename(path)} equals its input exactly"
              + (f" after {silent_until} frames of silence" if leading_silence and k == 0 else "")
              + ("" if bad is None else f" (first difference at {bad[0]}: {bad[1]} != {bad[2]})")
              + ("" if first == start else f" (fed from frame {first}, track 1 from {start})"))
    return (unfold(start, near) if start is not None else None), frames


def press(show, segment, key):
    field = "titres" if key == "n" else "marqueurs"
    count = len((show.takes() or {}).get(field) or [])
    before = segment.feeder.frames
    show.key(key)
    saved = wait_for(lambda: len((show.takes() or {}).get(field) or []) > count, 5, 0.005)
    check(bool(saved), f"{key.upper()} pressed: saved in date.json")
    entry = (before, segment.feeder.frames)
    if key == "n":
        segment.titles.append((None, "key", entry))
    else:
        segment.markers.append(entry)


def recall(peer, segment, title):
    peer.stdin.write(title + "\n")
    peer.stdin.flush()
    segment.titles.append((title, "recall", None))


def drill(show, seconds, peer_report):
    clock = Clock(show)
    peer = show.peer
    t0 = None
    segments = []
    cpu = []  # (cpu seconds, wall seconds) of each run of the program

    def at(moment):
        while time.monotonic() - t0 < moment:
            time.sleep(0.005)

    def measure(begin_cpu, begin_wall):
        now = cpu_seconds(show.run.proc.pid)
        if now is not None and begin_cpu is not None:
            cpu.append((now - begin_cpu, time.monotonic() - begin_wall))

    # A plan in fractions of the show, so that the 30-minute run is the same show, slower.
    def f(x):
        return x * seconds / 120.0

    show.start_program()
    show.start_feeder()
    time.sleep(1)
    cpu_begin, wall_begin = cpu_seconds(show.run.proc.pid), time.monotonic()
    show.click(4)  # Record
    first = show.wait_take(lambda t: t.get("en_cours") is True, 15)
    if not check(first is not None, "Record: the take is filed in progress at once"):
        return
    t0 = time.monotonic()
    seg = Segment(show.feeder, first["id"])
    seg.near = show.feeder.frames
    segments.append(seg)
    title_index = 0

    def next_recall(s):
        nonlocal title_index
        recall(peer, s, SETLIST[title_index])
        title_index += 1

    def next_key(s):
        nonlocal title_index
        press(show, s, "n")
        s.titles[-1] = (SETLIST[title_index], "key", s.titles[-1][2])
        title_index += 1

    # Take 1: four titles (three recalled, one by N), three markers.
    at(f(3)); next_recall(seg)
    at(f(6)); press(show, seg, "m")
    at(f(9)); next_recall(seg)
    at(f(13)); next_key(seg)
    at(f(17)); press(show, seg, "m")
    at(f(21)); next_recall(seg)
    at(f(25)); press(show, seg, "m")
    at(f(30))

    # The interface goes: the take is filed; it comes back: a new take with the running title.
    # The server goes first: closing the feeder first would feed the take silence meanwhile.
    show.server.kill()
    show.feeder.close()
    show.feeder = None
    filed = show.wait_take(lambda t: t["id"] == first["id"] and t.get("en_cours") is False, 10)
    check(filed is not None, "JACK killed: the take is filed")
    show.server = app.Jack(show.server_name, show.env, show.log, block=rec.BLOCK, sync=True)
    second = show.wait_take(lambda t: t["id"] == first["id"] + 1 and t.get("en_cours") is True, 30)
    if not check(second is not None, "JACK back: a new take starts by itself"):
        return
    wait_for(lambda: sum(p.startswith("JUCEJack:in_") for p in (show.server.ports() or [])) == TRACKS, 10)
    show.start_feeder()
    t2 = time.monotonic() - t0
    seg = Segment(show.feeder, second["id"])
    seg.near = 0
    seg.titles.append((SETLIST[title_index - 1], "resume", None))
    segments.append(seg)
    at(t2 + f(4)); next_recall(seg)
    at(t2 + f(7)); press(show, seg, "m")
    at(t2 + f(10)); next_recall(seg)
    at(t2 + f(14)); next_key(seg)
    at(t2 + f(18)); press(show, seg, "m")
    at(t2 + f(24))

    # The program dies; started again, it repairs the take; Record again for the rest.
    measure(cpu_begin, wall_begin)
    seg.fed_at_kill = show.feeder.frames
    show.run.proc.send_signal(signal.SIGKILL)
    show.run.proc.wait(10)
    show.reply.hold()  # until the program starts again
    crashed = show.take()
    check(crashed is not None and crashed["id"] == second["id"] and crashed.get("en_cours") is True,
          "after SIGKILL date.json holds the take in progress")
    show.start_program()
    repaired = show.wait_take(lambda t: t["id"] == second["id"] and t.get("en_cours") is False, 20)
    check(repaired is not None, "started again, the program repairs the take")
    show.feeder.connect()
    time.sleep(0.5)
    cpu_begin, wall_begin = cpu_seconds(show.run.proc.pid), time.monotonic()
    show.click(4)
    third = show.wait_take(lambda t: t["id"] == second["id"] + 1 and t.get("en_cours") is True, 15)
    if not check(third is not None, "Record after the restart: a third take"):
        return
    t3 = time.monotonic() - t0
    seg = Segment(show.feeder, third["id"])
    seg.near = show.feeder.frames
    segments.append(seg)
    step = (seconds - t3 - 3) / 9.0
    at(t3 + step * 1); next_recall(seg)
    at(t3 + step * 2); press(show, seg, "m")
    at(t3 + step * 3); next_recall(seg)
    at(t3 + step * 4); next_recall(seg)
    at(t3 + step * 5); press(show, seg, "m")
    at(t3 + step * 6); next_recall(seg)
    at(t3 + step * 7); next_key(seg)
    at(t3 + step * 8); press(show, seg, "m")
    at(seconds)
    show.click(1)
    time.sleep(0.3)
    show.click(1)
    last = show.wait_take(lambda t: t["id"] == third["id"] and t.get("en_cours") is False, 30)
    measure(cpu_begin, wall_begin)
    check(last is not None, "two STOP clicks file the last take")
    peer.stdin.close()
    clock.stop()
    check(title_index == len(SETLIST), f"the whole setlist was played ({title_index} titles)")

    # The JSON files, as Python reads them.
    try:
        data = json.load(open(os.path.join(show.date, "date.json"), encoding="utf-8"))
        json.load(open(os.path.join(show.tour, "tournee.json"), encoding="utf-8"))
        check(True, "date.json and tournee.json are valid JSON")
    except (OSError, ValueError) as e:
        check(False, f"date.json and tournee.json are valid JSON: {e}")
        return
    takes = {t["id"]: t for t in data.get("prises") or []}
    check(sorted(takes) == [s.take_id for s in segments], f"three takes filed: {sorted(takes)}")
    recalls = json.load(open(peer_report + ".recalls")) if os.path.isfile(peer_report + ".recalls") else []
    check([r["scene"] for r in recalls] == [t for s in segments for t, k, _ in s.titles if k == "recall"],
          f"the peer recalled {len(recalls)} scenes")
    walls = iter(r["wall"] for r in recalls)

    for n, seg in enumerate(segments):
        take = takes.get(seg.take_id)
        if take is None:
            continue
        what = f"take {seg.take_id}"
        repaired_take = n == 1
        check(take.get("en_cours") is False and take.get("perdus") == 0 and take.get("recuperee", False) == repaired_take,
              f"{what}: filed, 0 lost, recovered only after the crash ({take.get('perdus')}, {take.get('recuperee')})")
        # The input watch runs (on by default) and a healthy show gives it nothing to flag.
        check(not take.get("alertes_entrees"), f"{what}: no input flagged ({take.get('alertes_entrees')})")
        start, frames = check_exact(show, take, what, whole=not repaired_take,
                                    leading_silence=n == 1, near=seg.near)
        if repaired_take:
            check(take["longueur"] == min(frames) and max(frames) - min(frames) <= rec.WRITER_PASS + BLOCK,
                  f"{what}: its length {take['longueur']} is the shortest file's, no file lost more than a"
                  f" writer pass ({min(frames)}..{max(frames)})")
            if start is not None:
                loss_ms = (seg.fed_at_kill - start - min(frames)) / 48.0
                print(f"info show.crash_loss_ms {loss_ms:.0f} (fed before SIGKILL, not in the shortest file)", flush=True)
                check(loss_ms <= rec.CRASH_LOSS_MS, f"{what}: the crash cost at most one writer pass ({loss_ms:.0f} ms)")
        else:
            check(set(frames) == {take["longueur"]}, f"{what}: its length {take['longueur']} equals every file")
        if start is None:
            continue

        songs = [s for s in data.get("titres") or [] if s["prise"] == seg.take_id]
        check([s["titre"] for s in songs] == [t for t, _, _ in seg.titles],
              f"{what}: titles {[s['titre'] for s in songs]}")
        for song, (title, kind, extra) in zip(songs, seg.titles):
            where = start + song["position"]
            if kind == "resume":
                check(song["position"] == 0, f"{what}: the running title {title} restarts at 0")
                continue
            if kind == "key":
                lo, hi = extra[0] - BLOCK, extra[1] + BLOCK
            else:
                wall = next(walls, None)
                span = clock.frames_between(seg.feeder, wall, wall + DIGICO_DELAY) if wall else None
                if not check(span is not None, f"{what}: {title} recalled while the take ran"):
                    continue
                lo, hi = span[0] - BLOCK, span[1] + BLOCK
                print(f"info show.recall {title} lands {(where - span[0]) / 48.0:.0f} ms after the recall", flush=True)
            check(lo <= where <= hi, f"{what}: {title} ({kind}) at feeder frame {where}, within {lo}..{hi}")
        markers = sorted((m for m in data.get("marqueurs") or [] if m["prise"] == seg.take_id),
                         key=lambda m: m["position"])
        check(len(markers) == len(seg.markers), f"{what}: {len(markers)} markers for {len(seg.markers)} presses")
        for m, (before, after) in zip(markers, seg.markers):
            where = start + m["position"]
            check(before - BLOCK <= where <= after + BLOCK,
                  f"{what}: marker {m['nom']} at feeder frame {where}, within {before - BLOCK}..{after + BLOCK}")

    if cpu:
        used = sum(c for c, _ in cpu)
        ran = sum(w for _, w in cpu)
        r = used / ran / TRACKS
        print(f"info show.cpu_seconds {used:.1f} over {ran:.1f} s", flush=True)
        print(f"figure show.cpu_per_track {r:.6f} <= 0.002", flush=True)
        check(r <= 0.002, f"the program's CPU per track {r:.6f} <= 0.002")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--digico":
        digico_peer(sys.argv[2:])
        return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--seconds", type=float, default=120.0)
    p.add_argument("--dir", default=os.environ.get("ORV_SHOW_DIR") or None,
                   help="where the show is recorded (a 30-minute show takes about 33 GB)")
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="orv-show-", dir=a.dir)
    log = open(os.path.join(work, "log.txt"), "w")
    show, peer = None, None
    try:
        show = rec.Show(work, log)
        show.program = os.path.abspath(a.program)
        # The show's tour: 12 titles, and the console followed.
        for path, extra in ((os.path.join(show.tour, "tournee.json"), {"nom": "Tournée test", "pistes": TRACKS,
                                                                       "sorties": TRACKS}),
                            (os.path.join(show.date, "date.json"), {"date": show.today, "lieu": "Salle test"})):
            with open(path, "w", encoding="utf-8") as out:
                json.dump(dict({"format": 1, "setlist": SETLIST}, **extra), out, ensure_ascii=False)
        # The peer binds a port the system chooses and names it; the program's reply port is
        # held until the program starts.
        reply = HeldPort()
        report = os.path.join(work, "digico")
        peer = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--digico", "0", str(reply.port),
                                 report, json.dumps(SETLIST)], stdin=subprocess.PIPE, text=True,
                                stdout=log, stderr=log, preexec_fn=app.die_with_parent)
        if not wait_for(lambda: os.path.exists(report + ".ready"), 15):
            raise RuntimeError("the DiGiCo peer did not start")
        port = int(open(report + ".ready").read())
        start_program = show.start_program

        def start_and_reply():
            reply.release()
            start_program()
        show.start_program = start_and_reply
        show.reply = reply
        app.write_settings(show.home, {"dossier": show.root, "derniereTournee": show.tour,
                                       "console": f"2|127.0.0.1|{port}|{reply.port}|1", "consoleScenes": "1"})
        show.peer = peer
        drill(show, a.seconds, report)
    except Exception as e:  # a broken environment is a failure, not a pass
        import traceback
        traceback.print_exc()
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if peer and peer.poll() is None:
            peer.kill()
            peer.wait(10)
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
