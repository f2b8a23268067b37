#!/usr/bin/python3
"""velmor-render's quantiser judged against sox and against ideal rounding, as a user would:
render, then read the output's error against the input with numpy.

- Every sample dithered: a -130 dBFS signal with 15 % exact zeros gets the noise sox's `dither`
  gives it (the zeros are not skipped), within 0.3 dB.
- Silence stays silence: a tone between stretches of digital silence, TPDF and shaped, at 44.1
  and 48 kHz: the leading silence is all zeros and the trailing one is zeros after a hold-off
  as short as sox's `dither -a` leaves (within a few dozen samples), the same at both ends.
- One rounding: a 64-bit float tone near full scale to 24 bits without dither is within 0.3 dB
  of the nearest step's noise (a float on the way costs 1.8 dB).

usage: dither_vs_sox.py path/to/velmor-render"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def write_wav(path, x, fs, double=False):
    """A mono float WAV written here, the samples exactly as given (sox would convert them)."""
    width = 8 if double else 4
    data = x.astype("<f8" if double else "<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, fs, width * fs, width, 8 * width))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read(path):
    raw = subprocess.run(["sox", path, "-t", "f64", "-c", "1", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float64)


def run(command, d):
    subprocess.run(command, cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def db(e):
    return 10 * np.log10(np.mean(e ** 2))


def every_sample_dithered(renderer, d):
    fs = 44100
    rng = np.random.default_rng(7)
    u = rng.random(10 * fs)
    x = np.where(u < 0.15, 0.0, 10 ** (-130 / 20) * (2 * rng.random(len(u)) - 1)).astype(np.float32).astype(np.float64)
    write_wav(os.path.join(d, "sparse.wav"), x, fs)
    run([renderer, "-q", "--enable", "off", "--bits", "16", "-o", "v.wav", "sparse.wav"], d)
    run(["sox", "-R", "sparse.wav", "-b", "16", "s.wav", "dither"], d)
    ours, sox = db(read(os.path.join(d, "v.wav")) - x), db(read(os.path.join(d, "s.wav")) - x)
    check(abs(ours - sox) <= 0.3, "-130 dBFS with 15 %% zeros, TPDF: noise %.2f dBFS, sox dither %.2f" % (ours, sox))


def silence_stays_silence(renderer, d):
    for fs in (44100, 48000):
        t = np.arange(fs)
        x = np.r_[np.zeros(fs), 10 ** (-60 / 20) * np.sin(2 * np.pi * 997 * t / fs), np.zeros(fs)]
        write_wav(os.path.join(d, "gap.wav"), x, fs)
        for ours, theirs in (("tpdf", []), ("shaped", ["-s"])):
            run([renderer, "-q", "--enable", "off", "--bits", "16", "--dither", ours, "-o", "v.wav", "gap.wav"], d)
            run(["sox", "-R", "gap.wav", "-b", "16", "s.wav", "dither", "-a"] + theirs, d)
            results = []
            for name in ("v.wav", "s.wav"):
                nz = np.flatnonzero(read(os.path.join(d, name)))
                results.append((nz[0] - fs, nz[-1] - (2 * fs - 1)))
            (lead, trail), (sox_lead, sox_trail) = results
            check(lead >= 0 and trail <= max(sox_trail, 0) + 32,
                  "%g kHz %s: first noise %d samples into the tone (sox -a %d), last %d after it (sox -a %d)"
                  % (fs / 1000, ours, lead, sox_lead, trail, sox_trail))


def one_rounding(renderer, d):
    fs = 48000
    x = 0.89 * np.sin(2 * np.pi * 997 * np.arange(5 * fs) / fs)
    write_wav(os.path.join(d, "tone64.wav"), x, fs, double=True)
    run([renderer, "-q", "--enable", "off", "--bits", "24", "--dither", "off", "-o", "v.wav", "tone64.wav"], d)
    run(["sox", "-D", "tone64.wav", "-b", "24", "s.wav"], d)
    ideal = db(np.round(x * 2 ** 23) / 2 ** 23 - x)
    ours, sox = db(read(os.path.join(d, "v.wav")) - x), db(read(os.path.join(d, "s.wav")) - x)
    check(ours - ideal <= 0.3, "64-bit 997 Hz at -1 dBFS to 24 bits: noise %.2f dBFS, ideal rounding %.2f, sox %.2f"
          % (ours, ideal, sox))


def main():
    renderer = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        every_sample_dithered(renderer, d)
        silence_stays_silence(renderer, d)
        one_rounding(renderer, d)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
