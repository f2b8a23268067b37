#!/usr/bin/python3
"""Writes a stereo 48 kHz 32-bit float WAV of music-like test material
(bass, chords, a kick every half second, noise), peaks near full scale.
Usage: make_music_wav.py OUT.wav SECONDS"""
import struct
import sys

import numpy as np

out, seconds = sys.argv[1], float(sys.argv[2])
fs = 48000
n = int(seconds * fs)
t = np.arange(n) / fs
phase = np.mod(np.arange(n), 0.5 * fs) / fs
hit = np.exp(-phase * 18.0)
rng = np.random.default_rng(78)
bass = 0.35 * np.sin(2 * np.pi * 55.0 * t) * (0.6 + 0.4 * hit)
chord = 0.12 * (np.sin(2 * np.pi * 220.0 * t) + np.sin(2 * np.pi * 277.2 * t) + np.sin(2 * np.pi * 329.6 * t))
kick = 0.45 * hit * np.sin(2 * np.pi * 60.0 * phase * (1.0 + 4.0 * hit))
air = 0.03 * rng.uniform(-1, 1, n)
left = bass + chord + kick + air + 0.05 * hit * rng.uniform(-1, 1, n)
right = bass + 0.9 * chord + kick + air + 0.05 * hit * rng.uniform(-1, 1, n)
data = np.empty(2 * n, dtype="<f4")
data[0::2] = left
data[1::2] = right
payload = data.tobytes()

with open(out, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(payload)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, fs, fs * 8, 8, 32))
    f.write(b"data" + struct.pack("<I", len(payload)) + payload)
