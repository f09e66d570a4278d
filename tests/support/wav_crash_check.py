"""Judges, with libsndfile, the files a recording left when it was killed mid-take.

wav_crash_check.py [--fitted] FOLDER RATE PUSHED BACKLOG SLOT...

PUSHED: samples the child had pushed at its last report; BACKLOG: samples then still in the
recorder's ring. Each "NN.wav" (NN = slot + 1) must be readable, hold the test signal exactly,
and hold at least all the audio up to its last header flush (4 s of audio per file, plus one
writer pass); ondes.bin must hold whole columns equal to the peaks of that audio.
--fitted: the headers were set from the data on disk (the repair): each file and ondes.bin then
hold all but the last tenth of a second the writer handed to the system, plus one writer pass.
"""
import math
import os
import sys

import numpy as np
import soundfile as sf


def signal(slot, count):
    n = np.arange(count, dtype=np.int64)
    return (((n * 7919 + slot * 104729) % 65536) - 32768).astype(np.float64) / 32768.0


def main():
    args = sys.argv[1:]
    fitted = args[:1] == ["--fitted"]
    if fitted:
        args = args[1:]
    folder, rate, pushed, backlog = args[0], int(args[1]), int(args[2]), int(args[3])
    slots = [int(s) for s in args[4:]]
    faults = []
    # what may be missing: since the last header flush, or since the last hand-over to the system
    behind = rate // 10 + 8192 if fitted else 4 * rate + 2 * 8192
    lowest = pushed - backlog - behind
    per_peak = max(1, rate // 50)
    audio = []

    for slot in slots:
        path = os.path.join(folder, "%02d.wav" % (slot + 1))
        try:
            info = sf.info(path)
            got, _ = sf.read(path, dtype="float64", always_2d=False)
        except Exception as e:  # unreadable is the fault this drill looks for
            faults.append(f"{path}: {e}")
            continue
        frames = info.frames
        if info.samplerate != rate or info.channels != 1:
            faults.append(f"{path}: {info}")
        if frames < lowest:
            faults.append(f"{path}: {frames} frames, fewer than {lowest} (pushed {pushed}, backlog {backlog})")
        if frames > pushed + 20 * 960:
            faults.append(f"{path}: {frames} frames, more than were pushed ({pushed})")
        step = 1.0 / (1 << 23) + 1e-12  # the writer scales by 2^31 - 1: one step at most
        bad = np.nonzero(np.abs(got - signal(slot, frames)) > step)[0]
        if len(bad):
            faults.append(f"{path}: {len(bad)} samples differ, first at {bad[0]}")
        audio.append(got)

    peaks = os.path.join(folder, "ondes.bin")
    data = open(peaks, "rb").read()
    if data[:4] != b"OVP1" or int.from_bytes(data[4:6], "little") != len(slots) or int.from_bytes(data[6:8], "little") != 50:
        faults.append(f"ondes.bin header {data[:8]!r}")
    columns = (len(data) - 8) // len(slots)
    if audio:
        shortest = min(len(a) for a in audio)
        if columns * per_peak < shortest - behind - per_peak:
            faults.append(f"ondes.bin has {columns} columns for {shortest} samples")
        checked = 0
        for c in range(min(columns, shortest // per_peak)):
            for t, a in enumerate(audio):
                p = min(1.0, float(np.max(np.abs(a[c * per_peak:(c + 1) * per_peak]))))
                want = min(255, int(math.floor(255.0 * math.sqrt(p) + 0.5)))
                # the audio read back is within a step of what the recorder measured
                if abs(data[8 + c * len(slots) + t] - want) > 1:
                    faults.append(f"column {c} track {t}: {data[8 + c * len(slots) + t]} != {want}")
                    break
            checked += 1
        if checked == 0:
            faults.append("no column to check")

    if faults:
        print("\n".join(faults[:20]))
        return 1
    print(f"OK {columns} columns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
