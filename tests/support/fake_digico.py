"""A DiGiCo console on liblo, following one timeline from the first query it receives.

  0 s        answers every query; ignores the first "/Snapshots/names" request and the first
             name request of channel 3; the current snapshot is 11
  --switch   the current snapshot becomes 12
  --silent   from this time, receives but answers nothing, for --silence seconds
  --rename   sends "/Snapshots/Rename/12" unasked
  --duration exits, writing every message received (time, path, types) to --log as JSON
--port 0: liblo finds a free port and binds it; LOG.ready names the port once it listens.
"""
import argparse
import json
import re
import time

import liblo
from peer_report import announce

SNAPSHOTS = [(10, 100, "Intro"), (11, 150, "Couplet"), (12, 200, "Final")]


def name_of(channel):
    return "  Kick  " if channel == 1 else "Voix %d" % channel


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--reply", type=int, required=True)
    p.add_argument("--channels", type=int, default=40)
    p.add_argument("--switch", type=float, default=4.0)
    p.add_argument("--silent", type=float, default=7.0)
    p.add_argument("--silence", type=float, default=7.0)
    p.add_argument("--rename", type=float, default=16.0)
    p.add_argument("--duration", type=float, default=18.0)
    p.add_argument("--log", required=True)
    a = p.parse_args()

    server = liblo.Server(a.port or None, liblo.UDP)
    program = liblo.Address("127.0.0.1", a.reply, liblo.UDP)
    received = []
    state = {"start": None, "names_asked": 0, "dropped3": False, "renamed": False}

    def now():
        return time.monotonic() - state["start"] if state["start"] is not None else 0.0

    def silent():
        return a.silent <= now() < a.silent + a.silence

    def handler(path, args, types, src):
        if state["start"] is None:
            state["start"] = time.monotonic()
        t = now()
        received.append({"t": round(t, 3), "path": path, "types": types, "from": src.hostname})
        if silent():
            return
        if path == "/Console/Name/?":
            server.send(program, liblo.Message("/Console/Name", ("s", "SD7 Quantum")))
        elif path == "/Console/Input_Channels/?":
            server.send(program, liblo.Message("/Console/Input_Channels", ("i", a.channels)))
        elif path == "/Snapshots/Current_Snapshot/?":
            current = 12 if t >= a.switch else 11
            server.send(program, liblo.Message("/Snapshots/Current_Snapshot", ("i", current)))
        elif path == "/Snapshots/names/?":
            state["names_asked"] += 1
            if state["names_asked"] == 1:
                return
            bundle = liblo.Bundle()
            for ident, hundredths, name in SNAPSHOTS:
                bundle.add(liblo.Message("/Snapshots/name", ("i", ident), ("i", hundredths), ("i", 0), ("s", name)))
            server.send(program, bundle)
        else:
            m = re.fullmatch(r"/Input_Channels/(\d+)/Channel_Input/name/\?", path)
            if m:
                channel = int(m.group(1))
                if channel == 3 and not state["dropped3"]:
                    state["dropped3"] = True
                    return
                server.send(program, liblo.Message(path[:-2], ("s", name_of(channel))))

    server.add_method(None, None, handler)
    announce(a.log, server.port)
    deadline = time.monotonic() + a.duration + 30  # never outlive a test that forgot us
    while time.monotonic() < deadline:
        server.recv(20)
        if state["start"] is None:
            continue
        if not state["renamed"] and now() >= a.rename:
            state["renamed"] = True
            received.append({"t": round(now(), 3), "path": "rename sent", "types": "", "from": ""})
            server.send(program, liblo.Message("/Snapshots/Rename/12", ("s", "Final")))
        if now() >= a.duration:
            break

    with open(a.log, "w") as f:
        json.dump(received, f)


if __name__ == "__main__":
    main()
