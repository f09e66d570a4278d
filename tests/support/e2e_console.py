#!/usr/bin/python3
"""Console peers that recall scenes at known moments, for the drills of a recording that follows
the console. Each speaks its console's protocol through a real implementation: liblo (DiGiCo),
libzmq with Google protobuf (HD96, message types of fake_hd96.py), mido (Allen & Heath, the
messages of fake_allen_heath.py).

    e2e_console.py MODE PORT REPORT --at 4,8,12 --scenes SCENES [--reply PORT] [--until S]

MODE is "digico", "hd96" or "allenheath". The clock starts when the program has linked (DiGiCo:
its first query; HD96: its subscriptions; Allen & Heath: its 128 name requests). SCENES lists one
scene per time, separated by ";": a name for the DiGiCo and the HD96, a scene number (1..16384)
for the Allen & Heath. REPORT gets one line per check ("ok ..." or "FAIL ..."), REPORT.ready once
the port is open, and REPORT.recalls the wall-clock time (s since 1970) of each recall as JSON.
The peer ends UNTIL seconds after the clock started (default 16).
"""
import argparse
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_report import Report, announce  # noqa: E402


class Recalls:
    def __init__(self, path, times, scenes):
        self.path = path
        self.plan = list(zip(times, scenes))
        self.done = []

    def due(self, elapsed):
        """The scenes whose time has come, once each."""
        due = [s for t, s in self.plan[len(self.done):] if t <= elapsed]
        return due

    def record(self, scene):
        self.done.append({"scene": scene, "wall": time.time()})
        with open(self.path, "w") as out:
            json.dump(self.done, out)


def run_digico(a, report, recalls, ready):
    import liblo

    server = liblo.Server(a.port or None, liblo.UDP)  # None: liblo finds a free port and binds it
    program = liblo.Address("127.0.0.1", a.reply, liblo.UDP)
    # Snapshot 100 is current when the program links: remembered by it, not reported.
    names = ["Avant le show"] + recalls_names(recalls)
    snapshots = [(100 + i, (i + 1) * 100, name) for i, name in enumerate(names)]
    state = {"start": None, "current": 100, "polls": 0}

    def handler(path, args, types, src):
        if state["start"] is None:
            state["start"] = time.monotonic()
        if path == "/Console/Name/?":
            server.send(program, liblo.Message("/Console/Name", ("s", "SD7 Quantum")))
        elif path == "/Console/Input_Channels/?":
            server.send(program, liblo.Message("/Console/Input_Channels", ("i", 8)))
        elif path == "/Snapshots/Current_Snapshot/?":
            state["polls"] += 1
            server.send(program, liblo.Message("/Snapshots/Current_Snapshot", ("i", state["current"])))
        elif path == "/Snapshots/names/?":
            bundle = liblo.Bundle()
            for ident, hundredths, name in snapshots:
                bundle.add(liblo.Message("/Snapshots/name", ("i", ident), ("i", hundredths), ("i", 0), ("s", name)))
            server.send(program, bundle)
        else:
            m = re.fullmatch(r"/Input_Channels/(\d+)/Channel_Input/name/\?", path)
            if m:
                server.send(program, liblo.Message(path[:-2], ("s", "Voie %s" % m.group(1))))

    server.add_method(None, None, handler)
    ready(server.port)
    deadline = time.monotonic() + 30 + a.until
    while time.monotonic() < deadline:
        server.recv(5)
        if state["start"] is None:
            continue
        elapsed = time.monotonic() - state["start"]
        for scene in recalls.due(elapsed):
            # A recall changes what the console answers; the program asks every second.
            state["current"] = 100 + names.index(scene)
            recalls.record(scene)
        if elapsed >= a.until:
            break
    report.check(state["start"] is not None, "the program queried the console")
    report.check(len(recalls.done) == len(recalls.plan), "%d scenes recalled" % len(recalls.done))
    report.check(state["polls"] >= len(recalls.plan), "current snapshot asked %d times" % state["polls"])


def recalls_names(recalls):
    return [s for _, s in recalls.plan]


def run_hd96(a, report, recalls, ready):
    import zmq
    from fake_hd96 import SCENE, SCENE_NAME, Console, input_path, update

    console = Console(a.port, report)
    ready(console.port)
    if not console.wait_event(zmq.EVENT_HANDSHAKE_SUCCEEDED, 15):
        report.check(False, "ZMTP handshake with the program")
        return
    if not console.subscriptions():
        return
    console.send(update([(input_path(j), "  HD %03d  " % (j + 1), 2 + j % 2) for j in range(128)], groups=4))
    console.send(update([(SCENE, "1", 2), (SCENE_NAME, "Avant le show", 3)]))
    start = time.monotonic()
    number = 1
    while time.monotonic() - start < a.until:
        console.stay(0.005)  # keeps answering libzmq's heartbeats
        for scene in recalls.due(time.monotonic() - start):
            number += 1
            console.send(update([(SCENE, str(number), 2), (SCENE_NAME, scene, 3)]))
            recalls.record(scene)
    report.check(len(recalls.done) == len(recalls.plan), "%d scenes recalled" % len(recalls.done))
    console.close()


def run_allenheath(a, report, recalls, ready):
    from fake_allen_heath import Mixer, bank, program

    mixer = Mixer(a.port)
    ready(mixer.port)
    if not mixer.accept(15):
        report.check(False, "program connects")
        return
    channels, malformed = mixer.requests(0, 10, until=128)
    report.check(channels == list(range(128)) and not malformed, "128 name requests (%d)" % len(channels))
    start = time.monotonic()
    while time.monotonic() - start < a.until:
        time.sleep(0.002)
        for scene in recalls.due(time.monotonic() - start):
            value = int(scene) - 1  # scene n is bank (n - 1) / 128, program (n - 1) % 128
            mixer.send(bank(0, value // 128) + program(0, value % 128))
            recalls.record(scene)
    report.check(len(recalls.done) == len(recalls.plan), "%d scenes recalled" % len(recalls.done))
    if mixer.connection is not None:
        mixer.drop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["digico", "hd96", "allenheath"])
    p.add_argument("port", type=int)
    p.add_argument("report")
    p.add_argument("--at", required=True)
    p.add_argument("--scenes", required=True)
    p.add_argument("--reply", type=int, default=0)
    p.add_argument("--until", type=float, default=16.0)
    a = p.parse_args()

    report = Report(a.report)
    times = [float(t) for t in a.at.split(",")]
    scenes = a.scenes.split(";")
    recalls = Recalls(a.report + ".recalls", times, scenes)

    def ready(bound):
        announce(a.report, bound)

    runs = {"digico": run_digico, "hd96": run_hd96, "allenheath": run_allenheath}
    try:
        runs[a.mode](a, report, recalls, ready)
    except Exception as error:  # reported, so that the test shows what went wrong
        report.check(False, "%s: %r" % (type(error).__name__, error))
    sys.exit(1 if report.failed or not report.lines else 0)


if __name__ == "__main__":
    main()
