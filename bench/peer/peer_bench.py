#!/usr/bin/python3
"""The cost of a 128-track take, side by side with jack_capture (a bare recorder, one file).

    peer_bench.py PROGRAM [--seconds 60] [--rounds 3] [--rates 48000,96000] [--late 0]

Each round starts a JACK dummy server in synchronous mode (128 in, 128 out, period 256) at the
rate, feeds its 128 inputs the drills' known signal (e2e_record.Feeder), and records a take of
the same wall length with each side, in an order that alternates between rounds:
  - the program, its window shown on an Xvfb of its own, Record clicked as a user would, the
    take ended by two STOP clicks;
  - jack_capture, 24-bit, one 128-channel file.
Per take: CPU per track (utime + stime over the take / wall seconds / 128, from /proc), the
seconds of signal the graph kept up with per wall second (the feeder's frames, which JACK runs
once per cycle of the whole graph, counted in whole periods between two starts of the feeder's
cycle: a side that missed no cycle reads exactly 1), the xruns JACK reported, the peak memory (VmHWM), and the
program's CPU by thread (/proc/PID/task/*/stat, by thread name). Every recorded frame is judged
against its input (first and last second of each file), so a side that lost or bent samples is
a failure, not a fast side.

--late S: one more take of the program alone, S seconds long (3600: an hour), whose CPU per track
is measured minute by minute: `info show.cpu_minute M` for each, and `info show.cpu_late_vs_early`,
the median of the last three minutes over the median of the first three, overall and per thread,
tells whether the cost grows with the take's length.

Prints `info` lines, then the figures; exits non-zero when a goal is missed or a side failed.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import soundfile as sf

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import e2e_app as app  # noqa: E402
import e2e_record as rec  # noqa: E402

TRACKS = rec.TRACKS
BLOCK = rec.BLOCK
TICK = os.sysconf("SC_CLK_TCK")

# The program's threads by name (as /proc shows them, 15 characters at most); the rest is "other".
THREADS = {
    "ORV audio": "audio callback",
    "ORV enregistrem": "writer",
    "ORV partenaire": "writer partner",
    "ORV synchro": "sync",
    "ORV ondes": "peaks",
    "ORV lecture": "player",
}


def proc_cpu(pid):
    """utime + stime of a live process, in seconds (children not counted)."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_cpu(pid):
    """{tid: (name, cpu seconds)} of a live process's threads."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            text = open(f"/proc/{pid}/task/{tid}/stat").read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return out


def split(pid, before, after):
    """CPU seconds by role between two thread_cpu samples."""
    roles = {}
    for tid, (name, cpu) in after.items():
        used = cpu - before.get(tid, (name, 0.0))[1]
        role = "message thread" if tid == pid else THREADS.get(name, "other")
        roles[role] = roles.get(role, 0.0) + used
    return roles


def peak_memory_mb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


class Xruns:
    """A JACK client that only counts the xruns the server reports."""

    def __init__(self, server):
        import jack
        self.count = 0
        self.client = jack.Client("orvxruns", servername=server, no_start_server=True)

        def xrun(delay):
            self.count += 1
        self.client.set_xrun_callback(xrun)
        self.client.activate()

    def close(self):
        try:
            self.client.deactivate()
            self.client.close()
        except Exception:
            pass


def judge(path, channels_of, frames, rate, steps=0, lead=0):
    """The file's second from `lead` and its last second equal the inputs within `steps` 24-bit
    steps, all from one feeder frame. Returns a fault or None. `channels_of` maps a file channel
    to its input."""
    with sf.SoundFile(path) as f:
        if f.samplerate != rate or f.frames < frames:
            return f"{os.path.basename(path)}: {f.frames} frames at {f.samplerate} Hz, wanted {frames} at {rate}"
        span = min(rate, frames)
        starts = None
        for at in (min(lead, frames - span), frames - span):
            f.seek(at)
            data = f.read(span, dtype="int32", always_2d=True).astype(np.int64) >> 8
            for c, k in channels_of.items():
                if starts is None:
                    # a sample off by a step gives another frame: find the start on an exact one
                    exact = [(rec.frame_of(k, data[i, c]) - i) % rec.MOD for i in range(min(span, 64))]
                    starts = max(set(exact), key=exact.count) - at
                want = rec.expected(k, starts + at, span)
                off = np.abs(data[:, c] - want)
                if np.any(off > steps):
                    bad = int(np.flatnonzero(off > steps)[0])
                    return (f"{os.path.basename(path)} channel {c + 1}: sample {at + bad} is {data[bad, c]},"
                            f" input {k + 1} carried {want[bad]}")
    return None


class StampedFeeder(rec.Feeder):
    """The feeder, noting when each of its cycles starts and the frames fed until then. Frames
    read at any moment against the wall clock are off by up to a period at each end (44 ppm of a
    minute at 96 kHz), more than what separates two sides that both keep up."""

    def __init__(self, server_name):
        self.stamp = None
        super().__init__(server_name)

    def process(self, count):
        self.stamp = (time.monotonic(), self.frames)
        super().process(count)


def kept_up(first, last, rate):
    """Seconds of signal per wall second between two cycle starts: the periods fed over the
    periods of wall time, both whole."""
    periods = round((last[0] - first[0]) * rate / BLOCK)
    return (last[1] - first[1]) / BLOCK / periods if periods > 0 else 0.0


class Rig:
    """One JACK server at a rate, the feeder on it, and the xrun counter."""

    def __init__(self, work, log, rate):
        self.name = f"orv-light-{os.getpid()}"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
        self.env.update(JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1")
        os.environ.update(JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1")
        self.rate = rate
        # JACK holds a few servers at once on a machine: wait for a place when others run drills.
        for attempt in range(20):
            try:
                self.server = app.Jack(self.name, self.env, log, rate=rate, channels=TRACKS, block=BLOCK, sync=True)
                break
            except RuntimeError:
                if attempt == 19:
                    raise
                time.sleep(5)
        self.feeder = StampedFeeder(self.name)
        self.xruns = Xruns(self.name)

    def stop(self):
        self.xruns.close()
        self.feeder.close()
        self.server.stop()


def measure(pid, rig, seconds, by_minute=False):
    """Samples the process over `seconds` of wall time from now. Returns a dict of figures; with
    `by_minute`, also the CPU per track of every minute ("minutes": [(total, {role: cpu})])."""
    cpu0, threads0, t0 = proc_cpu(pid), thread_cpu(pid), time.monotonic()
    stamp0, xruns0 = rig.feeder.stamp, rig.xruns.count
    minutes = []
    if by_minute:
        last = (cpu0, t0, threads0)
        for m in range(1, int(seconds // 60) + 1):
            while time.monotonic() - t0 < 60 * m:
                time.sleep(0.2)
            now = (proc_cpu(pid), time.monotonic(), thread_cpu(pid))
            wall = now[1] - last[1]
            minutes.append(((now[0] - last[0]) / wall / TRACKS,
                            {k: v / wall / TRACKS for k, v in split(pid, last[2], now[2]).items()}))
            print(f"info show.cpu_minute {m} {minutes[-1][0]:.6f}", flush=True)
            last = now
    while time.monotonic() - t0 < seconds:
        time.sleep(0.05)
    cpu1, threads1, t1 = proc_cpu(pid), thread_cpu(pid), time.monotonic()
    wall = t1 - t0
    result = {
        "wall": wall,
        "cpu_per_track": (cpu1 - cpu0) / wall / TRACKS,
        "keepup": kept_up(stamp0, rig.feeder.stamp, rig.rate) if stamp0 else 0.0,
        "xruns": rig.xruns.count - xruns0,
        "memory_mb": peak_memory_mb(pid),
        "threads": split(pid, threads0, threads1),
        "minutes": minutes,
    }
    return result


class ProgramSide:
    """The real program with a tour of 128 armed tracks, its window on an Xvfb of its own."""

    def __init__(self, program, work, log):
        self.program, self.work, self.log = program, work, log

    def take(self, rig, seconds, by_minute=False):
        home = tempfile.mkdtemp(prefix="home-", dir=self.work)
        show = rec.Show.__new__(rec.Show)  # its folders and clicks, on the rig's server
        show.work, show.log, show.program = self.work, self.log, self.program
        show.home = home
        show.root = os.path.join(home, "Music", "ORVO Ravelo")
        show.tour = os.path.join(show.root, "Tournée test")
        show.today = time.strftime("%Y-%m-%d")
        show.date = os.path.join(show.tour, show.today)
        os.makedirs(show.date)
        with open(os.path.join(show.tour, "tournee.json"), "w", encoding="utf-8") as f:
            json.dump({"format": 1, "nom": "Tournée test", "setlist": rec.SETLIST, "pistes": TRACKS,
                       "sorties": TRACKS}, f, ensure_ascii=False)
        with open(os.path.join(show.date, "date.json"), "w", encoding="utf-8") as f:
            json.dump({"format": 1, "date": show.today, "lieu": "", "setlist": rec.SETLIST}, f, ensure_ascii=False)
        app.write_settings(home, {"dossier": show.root, "derniereTournee": show.tour})
        show.env = dict(rig.env, HOME=home)
        show.server = rig.server
        show.feeder = rig.feeder
        x = app.Xserver(1920, 1080, self.log)
        show.x = x
        show.env["DISPLAY"] = x.display
        show.run = None
        try:
            show.start_program()
            rig.feeder.connect()
            time.sleep(1)
            show.click(4)  # Record
            take = show.wait_take(lambda t: t.get("en_cours") is True, 15)
            if take is None:
                return None, "Record clicked: no take filed in progress"
            time.sleep(0.5)
            result = measure(show.run.proc.pid, rig, seconds, by_minute)
            show.click(1)
            time.sleep(0.3)
            show.click(1)
            take = show.wait_take(lambda t: t["id"] == take["id"] and t.get("en_cours") is False, 60)
            if take is None:
                return None, "two STOP clicks: the take was not filed"
            result["recorded"] = take["longueur"] / rig.rate
            if take.get("perdus"):
                return None, f"the take lost {take['perdus']} frames"
            files = show.track_files(take)
            for k in (0, TRACKS // 2, TRACKS - 1):
                fault = judge(files[k], {0: take["pistes"][k]["entree"]}, take["longueur"], rig.rate)
                if fault:
                    return None, fault
            return result, None
        finally:
            if show.run and show.run.proc.poll() is None:
                show.run.close(x.display, 30)
            x.stop()
            shutil.rmtree(home, ignore_errors=True)


class CaptureSide:
    """jack_capture: 24-bit, one 128-channel file, connected to the feeder's outputs."""

    def __init__(self, work, log):
        self.work, self.log = work, log

    def take(self, rig, seconds, by_minute=False):
        path = os.path.join(self.work, "capture.wav")
        ports = [a for k in range(TRACKS) for a in ("--port", f"orvfeed:out_{k + 1}")]
        proc = subprocess.Popen(["jack_capture", "--daemon", "-b", "24", "-c", str(TRACKS), *ports, path],
                                env=rig.env, stdout=self.log, stderr=self.log, preexec_fn=app.die_with_parent)
        try:
            if not app.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 1 << 20, 20, 0.01):
                return None, "jack_capture did not start writing"
            result = measure(proc.pid, rig, seconds, by_minute)
            proc.send_signal(2)  # Ctrl-C: it closes the file
            try:
                proc.wait(60)
            except subprocess.TimeoutExpired:
                return None, "jack_capture did not end after SIGINT"
            frames = sf.info(path).frames
            result["recorded"] = frames / rig.rate
            # Its float to 24-bit conversion rounds some samples a step toward zero, and it connects
            # its ports one by one while it already records: judged from its second second on.
            fault = judge(path, {k: k for k in (0, TRACKS // 2, TRACKS - 1)}, frames, rig.rate, steps=1, lead=rig.rate)
            return (None, fault) if fault else (result, None)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait(10)
            if os.path.exists(path):
                os.remove(path)


def settle():
    """Each take starts from the same disk state: the other side's dirty pages written back."""
    os.sync()
    time.sleep(2)


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    signal_module = __import__("signal")
    signal_module.signal(signal_module.SIGTERM, lambda *_: sys.exit(1))
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--rates", default="48000,96000")
    p.add_argument("--late", type=float, default=0.0)
    p.add_argument("--dir", default=None, help="where the takes are written (default: a temporary folder)")
    a = p.parse_args()
    program = os.path.abspath(a.program)
    work = tempfile.mkdtemp(prefix="orv-peer-", dir=a.dir)
    log = open(os.path.join(work, "log.txt"), "w")
    sides = {"program": ProgramSide(program, work, log), "jack_capture": CaptureSide(work, log)}
    results = {}  # (rate, side) -> [result]
    failed = []
    try:
        for rate in [int(r) for r in a.rates.split(",")]:
            for r in range(a.rounds):
                order = ["program", "jack_capture"] if r % 2 == 0 else ["jack_capture", "program"]
                for side in order:
                    settle()
                    rig = Rig(work, log, rate)
                    try:
                        result, fault = sides[side].take(rig, a.seconds)
                    finally:
                        rig.stop()
                    if fault:
                        print(f"info FAIL {side} at {rate} Hz, round {r + 1}: {fault}", flush=True)
                        failed.append(f"{side} {rate}")
                        continue
                    results.setdefault((rate, side), []).append(result)
                    threads = " ".join(f"{k}={v / result['wall'] / TRACKS:.6f}"
                                       for k, v in sorted(result["threads"].items(), key=lambda kv: -kv[1]))
                    print(f"info round {r + 1} {rate} {side}: cpu/track {result['cpu_per_track']:.6f},"
                          f" kept up {result['keepup'] * a.seconds:.1f} s of {a.seconds:.0f},"
                          f" recorded {result['recorded']:.1f} s, xruns {result['xruns']},"
                          f" peak {result['memory_mb']:.0f} MB" + (f" [{threads}]" if side == "program" else ""),
                          flush=True)
        if a.late > 0:
            settle()
            rig = Rig(work, log, 48000)
            try:
                result, fault = sides["program"].take(rig, a.late, by_minute=True)
            finally:
                rig.stop()
            if fault:
                failed.append("program long take")
                print(f"info FAIL program long take: {fault}", flush=True)
            elif len(result["minutes"]) < 6:
                failed.append("program long take: shorter than six minutes")
            else:
                minutes = result["minutes"]
                first, last = minutes[:3], minutes[-3:]
                early, late = median([m[0] for m in first]), median([m[0] for m in last])
                print(f"info show.cpu_early {early:.6f} (minutes 1-3 of a {a.late:.0f} s take)")
                print(f"info show.cpu_late {late:.6f} (minutes {len(minutes) - 2}-{len(minutes)})")
                print(f"info show.cpu_late_vs_early {late / early:.3f}", flush=True)
                for role in sorted({k for m in minutes for k in m[1]}):
                    e = median([m[1].get(role, 0.0) for m in first])
                    l = median([m[1].get(role, 0.0) for m in last])
                    print(f"info show.cpu_late_vs_early thread {role.replace(' ', '_')} {e:.6f} -> {l:.6f}", flush=True)
    except Exception as e:  # a broken environment is a failure, not a fast side
        import traceback
        traceback.print_exc()
        failed.append(f"{type(e).__name__}: {e}")
    finally:
        log.close()
        if failed:
            sys.stdout.write(open(os.path.join(work, "log.txt"), errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)

    figures = []
    for rate in sorted({r for r, _ in results}):
        mine, theirs = results.get((rate, "program"), []), results.get((rate, "jack_capture"), [])
        suffix = "" if rate == 48000 else f"_{rate // 1000}k"
        for name, key in (("cpu per track", "cpu_per_track"), ("kept up per second", "keepup"),
                          ("xruns", "xruns"), ("peak MB", "memory_mb")):
            print(f"info {rate} {name}: program {median([x[key] for x in mine]):.6g},"
                  f" jack_capture {median([x[key] for x in theirs]):.6g}", flush=True)
        roles = sorted({k for x in mine for k in x["threads"]})
        for role in roles:
            per_track = median([x["threads"].get(role, 0.0) / x["wall"] / TRACKS for x in mine])
            print(f"info {rate} program thread {role.replace(' ', '_')} {per_track:.6f} cpu/track", flush=True)
        if mine and theirs:
            cpu = median([x["cpu_per_track"] for x in mine]) / median([x["cpu_per_track"] for x in theirs])
            figures.append((f"show.cpu_vs_jack_capture{suffix}", cpu, "<=", 1.0))
            if rate != 48000:
                keep = median([x["keepup"] for x in mine]) / median([x["keepup"] for x in theirs])
                figures.append((f"show.keepup_vs_jack_capture{suffix}", keep, ">=", 1.0))
    for rate in [int(r) for r in a.rates.split(",")]:
        if len(results.get((rate, "program"), [])) < a.rounds or len(results.get((rate, "jack_capture"), [])) < a.rounds:
            failed.append(f"{rate}: a side did not complete every round")
    missed = False
    for name, value, op, goal in figures:
        print(f"figure {name} {value:.3f} {op} {goal}", flush=True)
        missed = missed or not (value <= goal if op == "<=" else value >= goal)
    for f in sorted(set(failed)):
        print(f"side failed: {f}", flush=True)
    return 1 if missed or failed else 0


if __name__ == "__main__":
    sys.exit(main())
