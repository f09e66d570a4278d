"""A second JACK client that feeds channel k of jack_signal.py into the k-th input port of another client.

jack_feed.py --target REGEX --channels N --ready FILE [--seconds S] [--xruns FILE]

Connects its output k to the k-th port matching REGEX (sorted by port number), touches FILE once
the ports are connected and the signal runs, and exits after S seconds or when killed. With
--xruns, every xrun JACK reports appends a line to that file at once: the feed's frame count
then, which is the signal frame the inputs carried at the time.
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
    ap.add_argument("--xruns")
    a = ap.parse_args()

    client = jack.Client("orvfeed", no_start_server=True)
    block = client.blocksize
    offsets = (np.arange(a.channels, dtype=np.int64) * jack_signal.SHIFT)[:, None]
    steps = np.arange(block, dtype=np.int64)[None, :] * jack_signal.STEP
    ports = [client.outports.register("out_%d" % (k + 1)) for k in range(a.channels)]
    state = {"frame": 0}

    @client.set_process_callback
    def process(frames):
        n = state["frame"]
        codes = (n * jack_signal.STEP + steps[:, :frames] + offsets) % jack_signal.PERIOD
        values = ((codes - jack_signal.HALF) / jack_signal.HALF).astype(np.float32)
        for k, port in enumerate(ports):
            port.get_array()[:] = values[k]
        state["frame"] = n + frames

    if a.xruns:
        log = open(a.xruns, "a")

        @client.set_xrun_callback
        def xrun(delay):
            log.write("%d\n" % state["frame"])
            log.flush()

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
