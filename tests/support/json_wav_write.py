#!/usr/bin/python3
"""Writes mono 24-bit WAV files of silence with libsndfile: json_wav_write.py rate path frames [path frames ...]"""
import sys

import numpy
import soundfile

rate = int(sys.argv[1])
args = sys.argv[2:]
for path, frames in zip(args[0::2], args[1::2]):
    soundfile.write(path, numpy.zeros(int(frames), dtype="float32"), rate, subtype="PCM_24")
