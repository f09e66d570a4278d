"""The known signal the JACK drills feed into every input, and its decoder.

Channel k at frame n carries ((n * 7919 + k * 104729) % 2^24 - 2^23) / 2^23: on the 24-bit grid
(exact in float32 and in 24-bit PCM), different on every channel, and since 7919 is odd, one
sample gives n back modulo 2^24 (349 s at 48 kHz): within a drill, the feed's own frame count.
"""
import numpy as np

PERIOD = 1 << 24
HALF = 1 << 23
STEP = 7919
SHIFT = 104729
STEP_INVERSE = pow(STEP, -1, PERIOD)


def signal(channel, start, count):
    n = np.arange(start, start + count, dtype=np.int64)
    return (((n * STEP + channel * SHIFT) % PERIOD) - HALF).astype(np.float64) / HALF


def table(channel, count):
    return signal(channel, 0, count).astype(np.float32)


def frame_of(channel, value):
    """n modulo PERIOD of a sample of `channel`, or None when the value is not on the grid."""
    code = value * HALF + HALF
    if code != round(code):
        return None
    code = int(round(code)) % PERIOD
    return ((code - channel * SHIFT) * STEP_INVERSE) % PERIOD
