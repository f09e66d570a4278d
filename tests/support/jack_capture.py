"""Captures another JACK client's outputs and judges a playback against the take's files.

jack_capture.py --source REGEX --channels N --seconds S --ready FILE --fade F
                (--soundcheck OUTPUT=TRACKFILE ... | --stereo GAIN TRACKFILE ...)

Connects the k-th port matching REGEX to its input k, touches FILE, captures S seconds from the
cycle before the first one in which an output sounds (within 60 s), then
checks with the files read by libsndfile (python3-soundfile), block by block (JACK cycles):
  --soundcheck: output o (0-based) carries TRACKFILE from the start of playback, faded in over
                F samples, then sample for sample, all outputs at one common take position;
                every output not listed stays silent;
  --stereo:     outputs 1 and 2 carry GAIN times the sum of all the files, clipped to -1..1,
                and every other output stays silent.
A block JACK skipped or repeated, on either side, is counted as a jump ("jumps=J"); a block that ends early in
silence and after which the take goes on from where it stopped, as dry ("dry=D": the player's
ring ran dry); a block that matches nothing near its place as bad ("bad=B": JACK let a late
client's buffer change while it was read). Every xrun JACK reports is noted with its time; a
disturbed block of any kind within W cycles (--window, default 4) of one is excused, any other
is "unexcused" and fails the capture, as does a tenth of the blocks bad or dry.
Prints "OK ... bad=B jumps=J dry=D unexcused=0 xruns=X" and exits 0 when the capture passes;
else prints every fault and exits 1.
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
    state = {"pos": 0, "armed": False, "sounding": False}
    times = np.zeros(total // block + 2, dtype=np.int64)  # per captured cycle, its JACK frame time
    xruns = []  # JACK frame times at which an xrun was reported

    @client.set_process_callback
    def process(frames):
        p = state["pos"]
        if not state["armed"] or p >= total:
            return
        # Until something sounds, the one silent cycle kept is overwritten: the capture's
        # seconds do not depend on how long the start takes.
        if p == block and not state["sounding"]:
            if not any(np.any(port.get_array()) for port in ports):
                p = 0
            state["sounding"] = p > 0
        times[p // block] = client.last_frame_time
        for k, port in enumerate(ports):
            data[k, p:p + frames] = port.get_array()
        state["pos"] = p + frames

    @client.set_xrun_callback
    def xrun(delay):
        xruns.append(client.frame_time)

    client.activate()
    sources = sorted(client.get_ports(a.source, is_audio=True, is_output=True), key=lambda p: port_number(p.name))
    if len(sources) < a.channels:
        print("only %d ports match %s" % (len(sources), a.source))
        sys.exit(1)
    for source, port in zip(sources, ports):
        client.connect(source, port)
    state["armed"] = True
    open(a.ready, "w").close()
    deadline = time.monotonic() + 60
    while not state["sounding"] and time.monotonic() < deadline:
        time.sleep(0.02)
    deadline = time.monotonic() + a.seconds + 20
    while state["pos"] < total and time.monotonic() < deadline:
        time.sleep(0.02)
    client.deactivate()
    client.close()
    return data[:, :state["pos"]], rate, block, times, np.array(xruns, dtype=np.int64)


def read_track(path, frames):
    x, _ = sf.read(path, dtype="float64", frames=frames, always_2d=True)
    return x[:, 0]


def judge(data, outputs, expected, block, faults, times, xruns, window):
    """Walks the capture block by block (JACK cycles, the engine's blocks). Playback starts at
    the first block where outputs[0] sounds, with take position 0; each later block should be
    the expected one on every listed output at one common position, going on from the previous
    one. JACK may skip or repeat a cycle of either client, so after a run of disturbed blocks
    the take is looked for anywhere from where it stood to some blocks past the capture's time
    (a jump). A block that holds the expected samples up to some point and silence after it is
    dry: the next one goes on from that point. A block that matches nothing is bad. Every
    disturbed block must lie within `window` cycles of an xrun.
    Returns (blocks, bad, jumps, dry, unexcused)."""
    frames = data.shape[1] - data.shape[1] % block
    sounding = [b for b in range(0, frames, block) if np.any(data[outputs[0], b:b + block])]
    if not sounding:
        faults.append("output %d: silent" % (outputs[0] + 1))
        return 0, 0, 0, 0, 0
    b0 = sounding[0]
    for o in outputs:
        if np.any(data[o, :b0]):
            faults.append("output %d: sound before playback" % (o + 1))

    def matches(b, p, n=block):
        return all(np.max(np.abs(data[o, b:b + n] - expected(o, p)[:n]), initial=0.0) < 1e-4 for o in outputs)

    def sounding_length(b):
        last = 0
        for o in outputs:
            nz = np.nonzero(data[o, b:b + block])[0]
            if len(nz):
                last = max(last, int(nz[-1]) + 1)
        return last

    reach = window * block
    unexcused = 0

    def disturbed(b, what):
        nonlocal unexcused
        if np.any(np.abs(xruns - times[b // block]) <= reach):
            return
        if unexcused < 5:
            print("block at capture frame %d, no xrun near: %s" % (b, what))
        unexcused += 1

    # nxt: the take position that follows the last block found; lag: blocks since then.
    nxt, lag, blocks, bad, jumps, dry = 0, 0, 0, 0, 0, 0
    for b in range(b0, frames, block):
        blocks += 1
        steps = [lag] + list(range(lag - 1, -2, -1)) + list(range(lag + 1, lag + 9))
        found = next((nxt + j * block for j in steps if nxt + j * block >= 0 and matches(b, nxt + j * block)), None)
        if found is not None:
            if found != nxt + lag * block:
                jumps += 1
                disturbed(b, "the take jumps from position %d to %d" % (nxt + lag * block, found))
            nxt, lag = found + block, 0
            continue
        k = sounding_length(b)
        if b != b0 and k < block and matches(b, nxt + lag * block, k):
            dry += 1
            disturbed(b, ("silent at position %d" % (nxt + lag * block)) if k == 0
                      else "dry after %d samples at position %d" % (k, nxt + lag * block))
            nxt, lag = nxt + lag * block + k, 0
            continue
        at = nxt + lag * block
        o = next(o for o in outputs if np.max(np.abs(data[o, b:b + block] - expected(o, at))) >= 1e-4)
        disturbed(b, "output %d is not its track at position %d or near it" % (o + 1, at))
        bad += 1
        lag += 1
    if unexcused:
        faults.append("%d of %d blocks disturbed with no xrun near them" % (unexcused, blocks))
    if (bad + dry) * 10 > blocks:  # however many xruns there were
        faults.append("%d of %d blocks bad or dry" % (bad + dry, blocks))
    return blocks, bad, jumps, dry, unexcused


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--channels", type=int, default=128)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--fade", type=int, default=240)
    ap.add_argument("--soundcheck", nargs="+", default=[])
    ap.add_argument("--stereo", nargs="+", default=[])
    ap.add_argument("--window", type=int, default=4)
    a = ap.parse_args()

    data, rate, block, times, xruns = capture(a)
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
        blocks, bad, jumps, dry, unexcused = judge(data, outputs, lambda o, p: refs[o][p:p + block] * gain_of(p), block,
                                                   faults, times, xruns, a.window)
        summary = "%d outputs carry their tracks, %d blocks" % (len(outputs), blocks)
        carried = set(outputs)
    else:
        gain = float(a.stereo[0])
        total = np.sum([read_track(p, length) for p in a.stereo[1:]], axis=0)
        expected = lambda o, p: np.clip(gain * total[p:p + block] * gain_of(p), -1.0, 1.0)
        blocks, bad, jumps, dry, unexcused = judge(data, [0, 1], expected, block, faults, times, xruns, a.window)
        clipped = int(np.sum(np.abs(np.clip(gain * total[:blocks * block], -1, 1)) >= 1.0))
        if blocks and clipped == 0:
            faults.append("the sum never reached the clip level")
        summary = "stereo sum, %d samples clipped, %d blocks" % (clipped, blocks)
        carried = {0, 1}

    for o in range(a.channels):
        if o not in carried and np.any(data[o]):
            faults.append("output %d: not silent" % (o + 1))
    summary += ", bad=%d jumps=%d dry=%d unexcused=%d xruns=%d" % (bad, jumps, dry, unexcused, len(xruns))
    for f in faults:
        print(f)
    if faults:
        print("FAIL %s" % summary)
        return 1
    print("OK %s" % summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
