"""Captures another JACK client's outputs and judges a playback against the take's files.

jack_capture.py --source REGEX --channels N --seconds S --ready FILE --fade F
                (--soundcheck OUTPUT=TRACKFILE ... | --stereo GAIN TRACKFILE ...)

Connects the k-th port matching REGEX to its input k, touches FILE, captures S seconds, then
checks with the files read by libsndfile (python3-soundfile), block by block (JACK cycles):
  --soundcheck: output o (0-based) carries TRACKFILE from the start of playback, faded in over
                F samples, then sample for sample, all outputs at one common take position;
                every output not listed stays silent;
  --stereo:     outputs 1 and 2 carry GAIN times the sum of all the files, clipped to -1..1,
                and every other output stays silent.
A block JACK skipped or repeated is counted as a jump ("jumps=J"); a block that matches nothing
near its place (JACK let a late client's buffer change while it was read, an xrun) as bad
("bad=B"); the caller weighs both against the xruns it saw.
Prints "OK ... bad=B jumps=J" and exits 0 when the capture passes (a tenth of the blocks bad
fails it); else prints every fault and exits 1.
"""
import argparse
import os
import re
import sys
import time

import jack
import numpy as np
import soundfile as sf


def port_number(name):
    m = re.search(r"(\d+)$", name)
    return int(m.group(1)) if m else 0


def capture(a):
    client = jack.Client("orvcapture", no_start_server=True)
    rate = client.samplerate
    block = client.blocksize
    total = int(a.seconds * rate)
    data = np.zeros((a.channels, total + client.blocksize), dtype=np.float32)
    ports = [client.inports.register("in_%d" % (k + 1)) for k in range(a.channels)]
    state = {"pos": 0, "armed": False}

    @client.set_process_callback
    def process(frames):
        p = state["pos"]
        if not state["armed"] or p >= total:
            return
        for k, port in enumerate(ports):
            data[k, p:p + frames] = port.get_array()
        state["pos"] = p + frames

    client.activate()
    sources = sorted(client.get_ports(a.source, is_audio=True, is_output=True), key=lambda p: port_number(p.name))
    if len(sources) < a.channels:
        print("only %d ports match %s" % (len(sources), a.source))
        sys.exit(1)
    for source, port in zip(sources, ports):
        client.connect(source, port)
    state["armed"] = True
    open(a.ready, "w").close()
    deadline = time.monotonic() + a.seconds + 20
    while state["pos"] < total and time.monotonic() < deadline:
        time.sleep(0.02)
    client.deactivate()
    client.close()
    return data[:, :state["pos"]], rate, block


def read_track(path, frames):
    x, _ = sf.read(path, dtype="float64", frames=frames, always_2d=True)
    return x[:, 0]


def judge(data, outputs, expected, block, faults):
    """Walks the capture block by block (JACK cycles, the engine's blocks). Playback starts at
    the first block where outputs[0] sounds, with take position 0; each later block should be
    the expected one on every listed output at one common position, the previous one plus a
    block unless JACK skipped or repeated a cycle (a jump). A block that matches no nearby
    position is bad (JACK let a late client's buffer change while it was read).
    Returns (blocks, bad, jumps)."""
    frames = data.shape[1] - data.shape[1] % block
    sounding = [b for b in range(0, frames, block) if np.any(data[outputs[0], b:b + block])]
    if not sounding:
        faults.append("output %d: silent" % (outputs[0] + 1))
        return 0, 0, 0
    b0 = sounding[0]
    for o in outputs:
        if np.any(data[o, :b0]):
            faults.append("output %d: sound before playback" % (o + 1))

    def matches(b, p):
        return all(np.max(np.abs(data[o, b:b + block] - expected(o, p))) < 1e-4 for o in outputs)

    p, blocks, bad, jumps = -block, 0, 0, 0
    for b in range(b0, frames, block):
        candidates = [c for c in [p + block, p] + [p + k * block for k in range(2, 9)] if c >= 0]
        found = next((c for c in candidates if matches(b, c)), None)
        blocks += 1
        if found is None:
            if bad < 5:
                o = next(o for o in outputs if np.max(np.abs(data[o, b:b + block] - expected(o, p + block))) >= 1e-4)
                print("block at capture frame %d: output %d is not its track at position %d or near it" % (b, o + 1, p + block))
            bad += 1
            p += block
            continue
        jumps += 0 if b == b0 or found == p + block else 1
        p = found
    if bad * 10 > blocks:
        faults.append("%d of %d blocks bad" % (bad, blocks))
    return blocks, bad, jumps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--channels", type=int, default=128)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--fade", type=int, default=240)
    ap.add_argument("--soundcheck", nargs="+", default=[])
    ap.add_argument("--stereo", nargs="+", default=[])
    a = ap.parse_args()

    data, rate, block = capture(a)
    data = data.astype(np.float64)
    length = data.shape[1] + 8 * block
    gain_of = lambda p: np.minimum(np.arange(p, p + block, dtype=np.float64) / a.fade, 1.0)
    faults = []

    if a.soundcheck:
        refs = {}
        for item in a.soundcheck:
            o, path = item.split("=", 1)
            refs[int(o)] = read_track(path, length)
        outputs = sorted(refs)
        blocks, bad, jumps = judge(data, outputs, lambda o, p: refs[o][p:p + block] * gain_of(p), block, faults)
        summary = "%d outputs carry their tracks, %d blocks, bad=%d jumps=%d" % (len(outputs), blocks, bad, jumps)
        carried = set(outputs)
    else:
        gain = float(a.stereo[0])
        total = np.sum([read_track(p, length) for p in a.stereo[1:]], axis=0)
        expected = lambda o, p: np.clip(gain * total[p:p + block] * gain_of(p), -1.0, 1.0)
        blocks, bad, jumps = judge(data, [0, 1], expected, block, faults)
        clipped = int(np.sum(np.abs(np.clip(gain * total[:blocks * block], -1, 1)) >= 1.0))
        if blocks and clipped == 0:
            faults.append("the sum never reached the clip level")
        summary = "stereo sum, %d samples clipped, %d blocks, bad=%d jumps=%d" % (clipped, blocks, bad, jumps)
        carried = {0, 1}

    for o in range(a.channels):
        if o not in carried and np.any(data[o]):
            faults.append("output %d: not silent" % (o + 1))
    for f in faults:
        print(f)
    if faults:
        return 1
    print("OK %s" % summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
