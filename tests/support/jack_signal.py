"""The known signal the JACK drills feed into every input, and its decoder.

Channel k at frame n carries ((n * 7919 + k * 104729) % 65536 - 32768) / 32768: exact in 24-bit
PCM, different on every channel, and since 7919 is odd, one sample gives n modulo 65536 back.
A file written with a 24-bit scale of 2^23 - 1 and read back with 2^23 is off the grid by less
than 1/256 of a step, which frame_of accepts.
"""
import numpy as np

PERIOD = 65536
STEP = 7919
SHIFT = 104729
STEP_INVERSE = pow(STEP, -1, PERIOD)


def signal(channel, start, count):
    n = np.arange(start, start + count, dtype=np.int64)
    return (((n * STEP + channel * SHIFT) % PERIOD) - 32768).astype(np.float64) / 32768.0


def table(channel):
    return signal(channel, 0, PERIOD).astype(np.float32)


def frame_of(channel, value):
    """n modulo PERIOD of a sample of `channel`, or None when the value is not on the grid."""
    code = value * 32768.0 + 32768.0
    if abs(code - round(code)) > 0.01:
        return None
    code = int(round(code)) % PERIOD
    return ((code - channel * SHIFT) * STEP_INVERSE) % PERIOD
