"""Independent model of the brushed-metal texture; compares it with raw RGBA bytes from the program.

usage: metal_texture.py RAW light|dark RRGGBB
Exit 0 when every channel is within one level of the model (float rounding) and at least 99.9 % match exactly.
"""
import sys

import numpy as np

W, H = 512, 256


class JuceRandom:
    def __init__(self, seed):
        self.seed = seed

    def next_float(self):
        self.seed = (self.seed * 0x5DEECE66D + 11) & 0xFFFFFFFFFFFF
        value = (self.seed >> 16) & 0xFFFFFFFF
        r = np.float32(value) / np.float32(4294967296.0)
        return float(r) if r < 1.0 else float(np.nextafter(np.float32(1), np.float32(0)))


def model(light, metal):
    a, b, c = (5.0, 9.0, 2.2) if light else (2.6, 4.2, 1.2)
    rnd = JuceRandom(20261124)
    out = np.zeros((H, W, 3), dtype=np.int32)
    bias = 0.0
    for y in range(H):
        row = np.array([2 * rnd.next_float() - 1 for _ in range(W)])
        for _ in range(2):
            row = sum(np.roll(row, k) for k in range(-18, 19)) / 37.0
        peak = max(np.abs(row).max(), 0.001)
        bias = 0.6 * bias + 0.4 * (2 * rnd.next_float() - 1)
        jitter = np.array([rnd.next_float() - 0.5 for _ in range(W)])
        v = row / peak * b * 0.6 + bias * a + jitter * c
        for i, base in enumerate(metal):
            out[y, :, i] = np.clip(np.rint(base + v), 0, 255)
    return out


def main():
    raw, theme, colour = sys.argv[1], sys.argv[2], sys.argv[3]
    metal = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
    got = np.frombuffer(open(raw, "rb").read(), dtype=np.uint8).reshape(H, W, 4)
    if (got[:, :, 3] != 255).any():
        print("texture is not opaque")
        return 1
    want = model(theme == "light", metal)
    diff = np.abs(got[:, :, :3].astype(np.int32) - want)
    exact = (diff == 0).mean()
    print(f"max difference {diff.max()}, exact {exact:.5f}, std {got[:, :, 1].std():.2f}")
    return 0 if diff.max() <= 1 and exact > 0.999 else 1


if __name__ == "__main__":
    sys.exit(main())
