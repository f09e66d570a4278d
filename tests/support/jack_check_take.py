"""Judges a take recorded from jack_feed.py with libsndfile (python3-soundfile).

jack_check_take.py --rate R --frames N --block B [--xruns FILE] [--window W] FILE=CHANNEL ...

Every FILE must be a mono 24-bit WAV of N frames at R Hz. Cut into blocks of B frames (the
audio callback's blocks), a good block is one where every file holds a stretch of its channel
CHANNEL of jack_signal.py, sample for sample, all files from the same frame of the signal: the
right signal on the right track, all tracks aligned to the sample. From one good block to the
next the signal moves on by B frames, unless JACK skipped or repeated a cycle ("jumps=J"); a
client that JACK finds late (an xrun) can be written to while it is read, which spoils a block
("bad=B"). Only an xrun explains either: each one must lie within W blocks (default 4) of an
xrun the feed logged in FILE (its frame counts, the signal's own frames); any other is
"unexcused" and fails the take.
Prints "OK ... bad=B jumps=J unexcused=0" and exits 0 when the take passes; else describes the
first faults and exits 1.
"""
import argparse
import os
import sys

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jack_signal  # noqa: E402


def block_frames(x, channel, block):
    """Per block of x, the signal frame it starts at, or -1 when the block is not a stretch of
    channel's signal."""
    frames = []
    for b in range(0, len(x), block):
        piece = x[b:b + block]
        start = jack_signal.frame_of(channel, piece[0])
        if start is not None and np.any(piece != jack_signal.signal(channel, start, len(piece))):
            start = None
        frames.append(-1 if start is None else start)
    return np.array(frames, dtype=np.int64)


def read_xruns(path):
    if not path or not os.path.exists(path):
        return np.zeros(0, dtype=np.int64)
    with open(path) as f:
        return np.array([int(line) for line in f if line.strip()], dtype=np.int64)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, required=True)
    ap.add_argument("--frames", type=int, required=True)
    ap.add_argument("--block", type=int, required=True)
    ap.add_argument("--xruns")
    ap.add_argument("--window", type=int, default=4)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()

    faults = []
    table = []
    names = []
    for item in a.files:
        path, channel = item.rsplit("=", 1)
        name = os.path.basename(path)
        info = sf.info(path)
        if info.samplerate != a.rate or info.channels != 1 or info.subtype != "PCM_24" or info.frames != a.frames:
            faults.append("%s: %d Hz, %d channels, %s, %d frames" % (name, info.samplerate, info.channels, info.subtype, info.frames))
            continue
        x, _ = sf.read(path, dtype="float64")
        table.append(block_frames(x, int(channel), a.block))
        names.append(name)
    if faults:
        for f in faults:
            print(f)
        return 1

    table = np.stack(table)
    # A good block: every file holds its own channel's signal, all from the same frame.
    good = np.all(table >= 0, axis=0) & np.all(table == table[0], axis=0)
    good_at = np.nonzero(good)[0]
    if len(good_at) == 0:
        print("FAIL no good block")
        return 1
    frames = table[0, good_at]

    # The signal frame each disturbed block stands at, from the nearest good block before it.
    disturbed = []
    for b in np.nonzero(~good)[0]:
        i = np.searchsorted(good_at, b) - 1
        ref = good_at[max(i, 0)]
        wrong = [names[k] for k in range(len(names)) if table[k, b] < 0]
        what = ("wrong signal in " + ", ".join(wrong[:4])) if wrong else \
            "files not aligned (frames %s)" % sorted(set(table[:, b].tolist()))[:4]
        disturbed.append((b, table[0, ref] + (b - ref) * a.block, "bad: " + what))
    steps = (np.diff(frames) - a.block * np.diff(good_at)) % jack_signal.PERIOD != 0
    for i in np.nonzero(steps)[0]:
        disturbed.append((good_at[i + 1], frames[i + 1], "jump from frame %d" % frames[i]))
    disturbed.sort()

    xruns = read_xruns(a.xruns)
    reach = a.window * a.block
    unexcused = [d for d in disturbed if not np.any(np.abs(xruns - d[1]) <= reach)]
    for b, frame, what in unexcused[:5]:
        print("block at %d (signal frame %d), no xrun near: %s" % (b * a.block, frame, what))

    bad = int(np.sum(~good))
    jumps = int(np.sum(steps))
    summary = "%d files, %d blocks, bad=%d jumps=%d unexcused=%d xruns=%d" % (
        len(names), len(good), bad, jumps, len(unexcused), len(xruns))
    if unexcused or bad * 10 > len(good):
        print("FAIL " + summary)
        return 1
    print("OK " + summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
