"""A second JACK client that feeds channel k of jack_signal.py into the k-th input port of another client.

jack_feed.py --target REGEX --channels N --ready FILE [--seconds S]

Connects its output k to the k-th port matching REGEX (sorted by port number), touches FILE once
the ports are connected and the signal runs, and exits after S seconds or when killed.
"""
import argparse
import os
import re
import sys
import time

import jack
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jack_signal  # noqa: E402


def port_number(name):
    m = re.search(r"(\d+)$", name)
    return int(m.group(1)) if m else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", required=True)
    ap.add_argument("--channels", type=int, default=128)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--seconds", type=float, default=120)
    a = ap.parse_args()

    client = jack.Client("orvfeed", no_start_server=True)
    block = client.blocksize
    # Each table is a whole period plus one block, so a block never wraps.
    tables = np.stack([np.concatenate([t, t[:block]]) for t in map(jack_signal.table, range(a.channels))])
    ports = [client.outports.register("out_%d" % (k + 1)) for k in range(a.channels)]
    state = {"frame": 0}

    @client.set_process_callback
    def process(frames):
        i = state["frame"] % jack_signal.PERIOD
        if i + frames > tables.shape[1]:
            raise jack.CallbackExit
        for k, port in enumerate(ports):
            port.get_array()[:] = tables[k, i:i + frames]
        state["frame"] += frames

    client.activate()
    targets = sorted(client.get_ports(a.target, is_audio=True, is_input=True), key=lambda p: port_number(p.name))
    if len(targets) < a.channels:
        print("only %d ports match %s" % (len(targets), a.target), file=sys.stderr)
        return 1
    for port, target in zip(ports, targets):
        client.connect(port, target)
    deadline = time.monotonic() + 10
    while state["frame"] < 4 * block and time.monotonic() < deadline:
        time.sleep(0.01)
    open(a.ready, "w").close()
    time.sleep(a.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
