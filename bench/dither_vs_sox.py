#!/usr/bin/python3
"""velmor-render's dither against sox's, on a 1 kHz tone at -90 dBFS (20 s, float, at 44.1 and
48 kHz) rendered to 16 bits with --enable off: the level of what is left once the tone is fitted
out (the noise floor), how far the 2nd to 7th harmonics stand above the floor around them, and
the noise's level in bands of 2 kHz (eleven at 44.1 kHz, twelve at 48). After each rate's table,
the shaped dither against sox's `dither -s`: the difference in total and per band, and the
largest difference among the bands within 30 dB of sox's loudest.

usage: bench/dither_vs_sox.py path/to/velmor-render"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

def read(path):
    raw = subprocess.run(["sox", path, "-t", "f64", "-c", "1", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float64)


def analyse(path, FS):
    x = read(path)
    t = np.arange(len(x))
    basis = np.vstack([np.sin(2 * np.pi * 1000 * t / FS), np.cos(2 * np.pi * 1000 * t / FS)]).T
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    noise_db = 10 * np.log10(np.mean((x - basis @ coef) ** 2))
    seg = 8192
    w = np.hanning(seg)
    k = len(x) // seg
    psd = sum(np.abs(np.fft.rfft(x[i * seg:(i + 1) * seg] * w)) ** 2 for i in range(k)) / (k * np.sum(w ** 2) * FS / 2)
    f = np.fft.rfftfreq(seg, 1 / FS)
    harmonics = []
    for h in range(2, 8):
        b = int(round(h * 1000 / (FS / seg)))
        floor = np.median(np.r_[psd[b - 40:b - 5], psd[b + 5:b + 40]])
        harmonics.append(10 * np.log10(psd[b - 2:b + 3].max() / floor))
    keep = np.ones_like(psd, bool)
    b1 = int(round(1000 / (FS / seg)))
    keep[b1 - 4:b1 + 5] = False
    edges = np.linspace(0, FS / 2, int(FS / 2 / 2000) + 1)
    bands = [10 * np.log10(np.mean(psd[(f >= lo) & (f < hi) & keep]) * FS / 2) for lo, hi in zip(edges[:-1], edges[1:])]
    return noise_db, harmonics, bands


def write_float_wav(path, x, FS):
    """A mono 32-bit float WAV written here, not by sox: sox's own conversion rounds a -90 dBFS
    tone to 24 bits, which at 48 kHz (48 samples a period) puts samples of the 1 kHz tone exactly
    on the 16-bit grid, where velmor-render rightly does not dither."""
    data = x.astype("<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, FS, 4 * FS, 4, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def table(renderer, d, FS):
    x = 10 ** (-90 / 20) * np.sin(2 * np.pi * 1000 * np.arange(20 * FS) / FS)
    write_float_wav(os.path.join(d, "tone.wav"), x, FS)
    runs = [
        ("velmor --dither off", [renderer, "-q", "--enable", "off", "--bits", "16", "--dither", "off", "-o", "v-off.wav", "tone.wav"], "v-off.wav"),
        ("sox -D (rounded)", ["sox", "-D", "tone.wav", "-b", "16", "s-off.wav"], "s-off.wav"),
        ("velmor (default tpdf)", [renderer, "-q", "--enable", "off", "--bits", "16", "-o", "v-tpdf.wav", "tone.wav"], "v-tpdf.wav"),
        ("sox dither", ["sox", "-R", "tone.wav", "-b", "16", "s-tpdf.wav", "dither"], "s-tpdf.wav"),
        ("velmor --dither shaped", [renderer, "-q", "--enable", "off", "--bits", "16", "--dither", "shaped", "-o", "v-shaped.wav", "tone.wav"], "v-shaped.wav"),
        ("sox dither -s", ["sox", "-R", "tone.wav", "-b", "16", "s-s.wav", "dither", "-s"], "s-s.wav"),
    ]
    nb = int(FS / 2 / 2000)
    print("%g kHz:\n" % (FS / 1000))
    print("| output | noise floor dBFS | harmonics 2-7 kHz over the floor, dB | noise per 2 kHz band, dB (0-2 kHz ... %d-%d kHz) |"
          % (2 * nb - 2, FS // 2000))
    print("|---|---|---|---|")
    result = {}
    for name, command, out in runs:
        subprocess.run(command, cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        noise, harmonics, bands = result[name] = analyse(os.path.join(d, out), FS)
        print("| %s | %.2f | %s | %s |" % (name, noise, " ".join("%.1f" % h for h in harmonics),
                                           " ".join("%.1f" % b for b in bands)))
    ours, theirs = result["velmor --dither shaped"], result["sox dither -s"]
    diff = np.array(ours[2]) - np.array(theirs[2])
    loud = np.array(theirs[2]) >= max(theirs[2]) - 30
    print("\nshaped - sox dither -s: total %+.2f dB; per band %s; bands within 30 dB of sox's loudest (%s): "
          "largest difference %.2f dB, elsewhere %.2f dB\n"
          % (ours[0] - theirs[0], " ".join("%+.1f" % v for v in diff),
             ", ".join("%d-%d" % (2 * i, 2 * i + 2) for i in np.flatnonzero(loud)),
             np.abs(diff[loud]).max(), np.abs(diff[~loud]).max() if (~loud).any() else 0.0))


def main():
    renderer = os.path.abspath(sys.argv[1])
    for FS in (44100, 48000):
        with tempfile.TemporaryDirectory() as d:
            table(renderer, d, FS)


if __name__ == "__main__":
    main()
