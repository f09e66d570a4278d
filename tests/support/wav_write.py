"""Writes a mono 24-bit WAV file of the recorder tests' signal with libsndfile.

wav_write.py FILE RATE FRAMES SLOT
"""
import sys

import numpy as np
import soundfile as sf


def main():
    path, rate, frames, slot = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    n = np.arange(frames, dtype=np.int64)
    samples = (((n * 7919 + slot * 104729) % 65536) - 32768).astype(np.float64) / 32768.0
    sf.write(path, samples, rate, subtype="PCM_24", format="WAV")
    print("OK")


if __name__ == "__main__":
    main()
