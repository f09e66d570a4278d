"""Judges a recorded WAV file with libsndfile (python3-soundfile), sndfile-info and sox.

wav_check.py FILE --rate R --bits B --frames N [--expected RAW.f32] [--formula SLOT]
             [--windows START:COUNT,...] [--no-sox]

--expected: little-endian float32 samples the file must hold, within one quantisation step.
--exact:    with --expected, each stored integer must be the recorder's conversion of its float:
            x * 2^31 clipped to [-2^31, 2^31 - 128], truncated toward zero, then its top 16 or 24
            bits (an arithmetic shift, toward minus infinity); NaN gives the lowest value.
--formula:  the samples follow the recorder tests' signal for that slot (see signal()).
--windows:  with --formula, check only these spans (for files too big to read whole).
Prints "OK" and exits 0 when the file passes; else prints every fault and exits 1.
"""
import argparse
import struct
import subprocess
import sys

import numpy as np
import soundfile as sf

ALLOWED = {b"fmt ", b"data", b"JUNK", b"ds64"}


def signal(slot, start, count):
    n = np.arange(start, start + count, dtype=np.int64)
    return (((n * 7919 + slot * 104729) % 65536) - 32768).astype(np.float64) / 32768.0


def chunks(path):
    """Walks the RIFF/RF64 chunk list itself, without libsndfile's help."""
    found = []
    with open(path, "rb") as f:
        head = f.read(12)
        kind = head[:4]
        if len(head) < 12 or kind not in (b"RIFF", b"RF64") or head[8:12] != b"WAVE":
            return kind, None
        size = f.seek(0, 2)
        pos = 12
        while pos + 8 <= size:
            f.seek(pos)
            cid, clen = struct.unpack("<4sI", f.read(8))
            if cid == b"data" and kind == b"RF64":
                found.append((cid, None))
                break
            found.append((cid, clen))
            if cid == b"data":
                break
            pos += 8 + clen + (clen & 1)
        return kind, found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--rate", type=int, required=True)
    ap.add_argument("--bits", type=int, required=True)
    ap.add_argument("--frames", type=int, required=True)
    ap.add_argument("--expected")
    ap.add_argument("--exact", action="store_true")
    ap.add_argument("--formula", type=int)
    ap.add_argument("--windows")
    ap.add_argument("--no-sox", action="store_true")
    a = ap.parse_args()
    faults = []

    info = sf.info(a.file)
    subtype = {16: "PCM_16", 24: "PCM_24"}[a.bits]
    if info.channels != 1:
        faults.append(f"channels {info.channels}")
    if info.samplerate != a.rate:
        faults.append(f"rate {info.samplerate}")
    if info.subtype != subtype:
        faults.append(f"subtype {info.subtype}")
    if info.frames != a.frames:
        faults.append(f"frames {info.frames} != {a.frames}")

    kind, found = chunks(a.file)
    if found is None:
        faults.append(f"not a WAVE file ({kind!r})")
    else:
        ids = [c for c, _ in found]
        extra = [c for c in ids if c not in ALLOWED]
        if extra:
            faults.append(f"unexpected chunks {extra}")
        if b"data" not in ids or b"fmt " not in ids:
            faults.append(f"chunks {ids}")
        if kind == b"RF64" and b"ds64" not in ids:
            faults.append("RF64 without ds64")

    report = subprocess.run(["sndfile-info", a.file], capture_output=True, text=True).stdout
    for word in ("Error", "Unknown", "Should be", "truncated"):
        if word in report:
            faults.append(f"sndfile-info says {word!r}:\n{report}")

    if not a.no_sox:
        def soxi(flag):
            r = subprocess.run(["sox", "--i", flag, a.file], capture_output=True, text=True)
            return r.stdout.strip()
        for flag, want in (("-r", str(a.rate)), ("-c", "1"), ("-b", str(a.bits)), ("-s", str(a.frames))):
            got = soxi(flag)
            if got != want:
                faults.append(f"sox {flag}: {got!r} != {want!r}")

    step = 1.0 / (1 << (a.bits - 1)) + 1e-9
    if a.expected and a.exact:
        x = np.fromfile(a.expected, dtype="<f4").astype(np.float64)
        wide = np.where(np.isnan(x), -2.0 ** 31, x * 2.0 ** 31)
        model = np.trunc(np.clip(wide, -2.0 ** 31, 2.0 ** 31 - 128)).astype(np.int64) >> (32 - a.bits)
        got = sf.read(a.file, dtype="int32", always_2d=False)[0].astype(np.int64) >> (32 - a.bits)
        if len(got) != len(model):
            faults.append(f"read {len(got)} samples, expected {len(model)}")
        else:
            bad = np.nonzero(got != model)[0]
            if len(bad):
                i = bad[0]
                faults.append(f"{len(bad)} samples differ, first at {i}: {got[i]} != {model[i]} (float {x[i]!r})")
    elif a.expected:
        want = np.fromfile(a.expected, dtype="<f4").astype(np.float64)
        got, _ = sf.read(a.file, dtype="float64", always_2d=False)
        if len(got) != len(want):
            faults.append(f"read {len(got)} samples, expected {len(want)}")
        else:
            diff = np.abs(got - np.clip(want, -1.0, 1.0 - step))
            bad = np.nonzero(diff > step)[0]
            if len(bad):
                i = bad[0]
                faults.append(f"{len(bad)} samples differ, first at {i}: {got[i]} != {want[i]}")
    elif a.formula is not None:
        spans = [(0, a.frames)]
        if a.windows:
            spans = [tuple(int(x) for x in w.split(":")) for w in a.windows.split(",")]
        with sf.SoundFile(a.file) as f:
            for start, count in spans:
                f.seek(start)
                got = f.read(count, dtype="float64", always_2d=False)
                want = signal(a.formula, start, count)
                if len(got) != count:
                    faults.append(f"span {start}: read {len(got)} of {count}")
                    continue
                bad = np.nonzero(np.abs(got - want) > step)[0]
                if len(bad):
                    i = bad[0]
                    faults.append(f"span {start}: {len(bad)} samples differ, first at {start + i}")

    if faults:
        print("\n".join(faults))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
