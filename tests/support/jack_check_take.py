"""Judges a take recorded from jack_feed.py with libsndfile (python3-soundfile).

jack_check_take.py --rate R --frames N --block B FILE=CHANNEL ...

Every FILE must be a mono 24-bit WAV of N frames at R Hz. Cut into blocks of B frames (the
audio callback's blocks), a good block is one where every file holds a stretch of its channel
CHANNEL of jack_signal.py, sample for sample, all files from the same frame of the signal: the
right signal on the right track, all tracks aligned to the sample. From one good block to the
next the signal moves on by B frames, unless JACK skipped or repeated a cycle ("jumps=J").
A client that JACK finds late (an xrun) can be written to while it is read, which spoils a
block ("bad=B"); the caller weighs both counts against the xruns it saw.
Prints "OK ... bad=B jumps=J" and exits 0 unless a file is malformed or a tenth of the blocks
are bad; the first bad blocks are described before it.
"""
import argparse
import os
import sys

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jack_signal  # noqa: E402


def block_frames(x, channel, block):
    """Per block of x, the signal frame (mod PERIOD) it starts at, or -1 when the block is not a
    stretch of channel's signal."""
    frames = []
    for b in range(0, len(x), block):
        piece = x[b:b + block]
        start = jack_signal.frame_of(channel, piece[0])
        if start is not None and np.max(np.abs(piece - jack_signal.signal(channel, start, len(piece)))) > 1e-6:
            start = None
        frames.append(-1 if start is None else start)
    return np.array(frames, dtype=np.int64)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, required=True)
    ap.add_argument("--frames", type=int, required=True)
    ap.add_argument("--block", type=int, required=True)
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
    bad = np.nonzero(~good)[0]
    for b in bad[:5]:
        wrong = [names[i] for i in range(len(names)) if table[i, b] < 0]
        print("block at %d: %s" % (b * a.block, ("wrong signal in " + ", ".join(wrong[:4])) if wrong
                                   else "files not aligned (frames %s)" % sorted(set(table[:, b].tolist()))[:4]))
    frames = table[0, good]
    jumps = int(np.sum((np.diff(frames) - a.block * np.diff(np.nonzero(good)[0])) % jack_signal.PERIOD != 0))
    if len(bad) * 10 > len(good):
        print("FAIL %d of %d blocks bad" % (len(bad), len(good)))
        return 1
    print("OK %d files, %d blocks, bad=%d jumps=%d" % (len(names), len(good), len(bad), jumps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
