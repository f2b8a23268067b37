#!/usr/bin/python3
"""velmor-render --measure against ffmpeg's BS.1770 meter (ebur128, peak=sample+true, its
per-frame metadata at full precision): integrated loudness, loudness range, sample peak,
true peak, largest short-term and momentary loudness, per file.

usage: measure_vs_ffmpeg.py VELMOR_RENDER [FILE ...]
Without files it makes its own (a few seconds each, in a temporary folder): music-like
stereo at 48 kHz, mono speech-like bursts at 44.1 kHz, pink-ish noise at 96 kHz, and a
float file with peaks over full scale. Prints a table; exits 1 when a figure is further
from ffmpeg's than 0.05 LU (loudness) or 0.1 dB (peaks)."""
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

LIMITS = {"integratedLufs": 0.05, "loudnessRangeLu": 0.05, "maxShortTermLufs": 0.05,
          "maxMomentaryLufs": 0.05, "samplePeakDbfs": 0.1, "truePeakDbtp": 0.1}


def write_float_wav(path, rate, channels):
    data = np.stack(channels, axis=1).astype("<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, len(channels), rate, rate * 4 * len(channels),
                                       4 * len(channels), 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def make_fixtures(folder):
    rng = np.random.default_rng(25)
    files = []
    fs = 48000
    t = np.arange(8 * fs) / fs
    beat = np.exp(-np.mod(t, 0.5) * 14.0)
    music = 0.3 * np.sin(2 * np.pi * 55 * t) * (0.5 + 0.5 * beat) + 0.1 * np.sin(2 * np.pi * 330 * t) \
        + 0.4 * beat * np.sin(2 * np.pi * 70 * np.mod(t, 0.5)) + 0.02 * rng.standard_normal(len(t))
    music *= np.where(t < 4, 0.3, 1.0)  # a quiet half, so the range and gates have work
    files.append(("music48.wav", fs, [music, 0.9 * music + 0.01 * rng.standard_normal(len(t))]))
    fs = 44100
    t = np.arange(7 * fs) / fs
    bursts = (np.sin(2 * np.pi * 3.0 * t) > 0.2) * np.sin(2 * np.pi * 180 * t * (1 + 0.1 * np.sin(2 * np.pi * 2 * t)))
    files.append(("speech44-mono.wav", fs, [0.25 * bursts + 0.001 * rng.standard_normal(len(t))]))
    fs = 96000
    white = rng.standard_normal(5 * fs)
    pink = np.cumsum(white) * 0.002
    pink -= np.convolve(pink, np.ones(4801) / 4801, mode="same")
    files.append(("noise96.wav", fs, [0.2 * pink, 0.2 * np.roll(pink, 999)]))
    fs = 48000
    t = np.arange(5 * fs) / fs
    hot = 1.6 * np.sin(2 * np.pi * 997 * t) * np.exp(-np.mod(t, 1.0) * 3)
    files.append(("over48.wav", fs, [hot, 0.5 * hot]))
    paths = []
    for name, rate, channels in files:
        path = os.path.join(folder, name)
        write_float_wav(path, rate, channels)
        paths.append(path)
    return paths


def ffmpeg_figures(path):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                          "ebur128=peak=sample+true:metadata=1,ametadata=mode=print:file=-", "-f", "null", "-"],
                         capture_output=True, text=True, check=True).stdout
    last, peak_m, peak_s, sample, true = {}, -1e9, -1e9, 0.0, 0.0
    for line in out.splitlines():
        if "=" not in line or not line.startswith("lavfi.r128."):
            continue
        key, value = line[len("lavfi.r128."):].split("=", 1)
        v = float(value)
        last[key] = v
        if key == "M":
            peak_m = max(peak_m, v)
        elif key == "S":
            peak_s = max(peak_s, v)
        elif key.startswith("sample_peaks_ch"):
            sample = max(sample, v)
        elif key.startswith("true_peaks_ch"):
            true = max(true, v)
    db = lambda x: 20 * np.log10(x) if x > 0 else float("-inf")
    return {"integratedLufs": last["I"], "loudnessRangeLu": last["LRA"], "samplePeakDbfs": db(sample),
            "truePeakDbtp": db(true), "maxShortTermLufs": peak_s, "maxMomentaryLufs": peak_m}


def main():
    renderer, files = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        files = files or make_fixtures(folder)
        ours = json.loads(subprocess.run([renderer, "--measure", "--json"] + files, capture_output=True, text=True,
                                         check=True).stdout)
        ours = ours if isinstance(ours, list) else [ours]
        worst, failed = {k: 0.0 for k in LIMITS}, 0
        print("%-20s %-18s %9s %9s %7s" % ("file", "figure", "velmor", "ffmpeg", "diff"))
        for path, mine in zip(files, ours):
            theirs = ffmpeg_figures(path)
            for key, limit in LIMITS.items():
                a, b = mine[key], theirs[key]
                diff = a - b
                worst[key] = max(worst[key], abs(diff))
                bad = abs(diff) > limit
                failed += bad
                print("%-20s %-18s %9.3f %9.3f %+7.3f%s" % (os.path.basename(path)[:20], key, a, b, diff,
                                                            "  <- over %.2f" % limit if bad else ""))
        print("largest differences: " + ", ".join("%s %.3f" % kv for kv in worst.items()))
        print("%d passed, %d failed" % (len(files) * len(LIMITS) - failed, failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
