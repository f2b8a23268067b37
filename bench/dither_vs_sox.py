#!/usr/bin/python3
"""velmor-render's dither against sox's, on a 1 kHz tone at -90 dBFS (20 s, 44.1 kHz, float)
rendered to 16 bits with --enable off: the level of what is left once the tone is fitted out
(the noise floor), how far the 2nd to 7th harmonics stand above the floor around them, and
the noise's level in eleven bands of 2 kHz.

usage: bench/dither_vs_sox.py path/to/velmor-render"""
import os
import subprocess
import sys
import tempfile

import numpy as np

FS = 44100


def read(path):
    raw = subprocess.run(["sox", path, "-t", "f64", "-c", "1", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float64)


def analyse(path):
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
    edges = np.linspace(0, FS / 2, 12)
    bands = [10 * np.log10(np.mean(psd[(f >= lo) & (f < hi) & keep]) * FS / 2) for lo, hi in zip(edges[:-1], edges[1:])]
    return noise_db, harmonics, bands


def main():
    renderer = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        x = (10 ** (-90 / 20) * np.sin(2 * np.pi * 1000 * np.arange(20 * FS) / FS)).astype("<f4")
        x.tofile(os.path.join(d, "tone.f32"))
        subprocess.run(["sox", "-t", "f32", "-r", str(FS), "-c", "1", "tone.f32", "-e", "floating-point", "-b", "32",
                        "tone.wav"], cwd=d, check=True)
        runs = [
            ("velmor --dither off", [renderer, "-q", "--enable", "off", "--bits", "16", "--dither", "off", "-o", "v-off.wav", "tone.wav"], "v-off.wav"),
            ("sox -D (rounded)", ["sox", "-D", "tone.wav", "-b", "16", "s-off.wav"], "s-off.wav"),
            ("velmor (default tpdf)", [renderer, "-q", "--enable", "off", "--bits", "16", "-o", "v-tpdf.wav", "tone.wav"], "v-tpdf.wav"),
            ("sox dither", ["sox", "-R", "tone.wav", "-b", "16", "s-tpdf.wav", "dither"], "s-tpdf.wav"),
            ("velmor --dither shaped", [renderer, "-q", "--enable", "off", "--bits", "16", "--dither", "shaped", "-o", "v-shaped.wav", "tone.wav"], "v-shaped.wav"),
            ("sox dither -f lipshitz", ["sox", "-R", "tone.wav", "-b", "16", "s-lip.wav", "dither", "-f", "lipshitz"], "s-lip.wav"),
            ("sox dither -s", ["sox", "-R", "tone.wav", "-b", "16", "s-s.wav", "dither", "-s"], "s-s.wav"),
        ]
        print("| output | noise floor dBFS | harmonics 2-7 kHz over the floor, dB | noise per 2 kHz band, dB (0-2 kHz ... 20-22 kHz) |")
        print("|---|---|---|---|")
        for name, command, out in runs:
            subprocess.run(command, cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            noise, harmonics, bands = analyse(os.path.join(d, out))
            print("| %s | %.2f | %s | %s |" % (name, noise, " ".join("%.1f" % h for h in harmonics),
                                               " ".join("%.1f" % b for b in bands)))


if __name__ == "__main__":
    main()
