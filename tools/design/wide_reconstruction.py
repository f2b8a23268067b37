#!/usr/bin/python3
"""Designs the wide reconstruction of the ceiling stage's true-peak detector
(mastering/InterSamplePeaks.cpp): the filter that makes the points halfway between samples, for
a passband that reaches close to Nyquist, as an ideal (sinc) reconstruction reads a signal.

A half-band filter: a Kaiser-windowed sinc cut at Nyquist, so the 2x points at the samples are
the samples themselves and only the half-sample phase is computed (`taps` weights, symmetric).
Its response at a fraction f of Nyquist is R(f), the half-sample point's gain on a tone against
the ideal's (a symmetric filter keeps the phase exact). The 2x filter as a whole passes the tone
at (1 + R) / 2 and its image at (1 - R) / 2: at the samples the two add up to the tone, halfway
between they read R of it, so R is how low the reconstruction can read a tone there.
The 2x points then go to 8x through the detector's short 2x -> 8x filter (flat to 1e-4 dB up to
the original Nyquist, checked here too).

usage: tools/design/wide_reconstruction.py [--taps N] [--beta B] [--header FILE] [WAV ...]
  prints the response; with WAV files (float or integer, the outputs of a ceiling stage), the
  largest |half-sample point| of this filter and of an ideal 2x FFT resampling, and the worst
  shortfall of the first against the second over points within 1 dB of the file's largest;
  --header writes the weights as the C++ header the detector includes. (numpy only)

The chosen design (the defaults): 192 taps, the steep filter's own span, so one sweep of the
samples serves both; beta 5, ripple under 0.01 dB to 0.9 of Nyquist and within 0.02 dB to 0.975
(21.5 kHz at 44.1 kHz), R 0.89 at 0.989 (21.8 kHz), 0.23 at 0.998. On the released tracks at
-9 LUFS the outputs then read within 0.02 dB of the ceiling by the ideal reconstruction. 256 taps
(beta 7) would be flat to 0.985 and 384 to 0.99, for a longer reach and a third or twice more
of the detector's filtering; 192 was enough for every track measured (bench/README.md).
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))


def half_phase(taps, beta):
    """Weights of x[a - taps/2 + 1 + j] for the point a + 1/2, summing to 1."""
    half = taps // 2
    d = 0.5 + half - 1 - np.arange(taps)
    r = d / half
    w = np.sinc(d) * np.i0(beta * np.sqrt(np.maximum(0.0, 1.0 - r * r))) / np.i0(beta)
    return w / w.sum()


def response(w, fraction):
    """Gain of the half-sample point on a tone at `fraction` of Nyquist, relative to the ideal."""
    half = len(w) // 2
    d = 0.5 + half - 1 - np.arange(len(w))  # the point lies d samples after each tap
    omega = np.pi * fraction
    return abs(np.sum(w * np.exp(-1j * omega * d)) / np.exp(0j))


def fine_response():
    """The detector's 2x -> 8x filter (17 taps at 2x, Kaiser beta 10): worst gain error in dB
    up to the original Nyquist (a quarter of the 2x rate), over its quarter-step phases."""
    half = 8
    worst = 0.0
    for k in (1, 2, 3):
        e = k / 4 + half - 1 - np.arange(2 * half + 1)
        r = e / half
        w = np.where(np.abs(e) < half, np.sinc(e) * np.i0(10.0 * np.sqrt(np.maximum(0.0, 1 - r * r))), 0.0)
        w /= w.sum()
        for f in np.linspace(0.0, 0.25, 200):
            worst = max(worst, abs(20 * np.log10(abs(np.sum(w * np.exp(-2j * np.pi * f * e))))))
    return worst


def compare(w, path):
    import ideal_true_peak as ideal

    x, rate = ideal.read_wav(path)
    worst, ours, theirs = 0.0, 0.0, 0.0
    for c in range(x.shape[1]):
        s = x[:, c]
        halfway = np.convolve(s, w[::-1], mode="full")[len(w) // 2:][:len(s)]  # point n + 1/2
        exact = np.empty(len(s))
        step = 1 << 16
        padded = np.concatenate([np.zeros(ideal.MARGIN), s, np.zeros(ideal.MARGIN + step)])
        for start in range(0, len(s), step):
            length = min(step, len(s) - start)
            seg = padded[start:start + step + 2 * ideal.MARGIN].copy()
            seg[:ideal.MARGIN] *= ideal.FADE
            seg[ideal.MARGIN + length:2 * ideal.MARGIN + length] *= ideal.FADE[::-1]
            spectrum = np.fft.rfft(seg)
            spectrum[-1] *= 0.5
            padded_spectrum = np.zeros(len(seg) + 1, dtype=complex)
            padded_spectrum[:len(spectrum)] = spectrum
            y = np.fft.irfft(padded_spectrum, 2 * len(seg)) * 2
            exact[start:start + length] = y[2 * ideal.MARGIN + 1:2 * (ideal.MARGIN + length) + 1:2]
        a, b = np.abs(halfway), np.abs(exact)
        theirs, ours = max(theirs, b.max()), max(ours, a.max())
        near = b > b.max() * 10 ** (-1 / 20)
        worst = max(worst, float(np.max(20 * np.log10(b[near] / np.maximum(a[near], 1e-12)))))
    return 20 * np.log10(ours), 20 * np.log10(theirs), worst


def header(w, taps, beta):
    lines = [
        "#pragma once",
        "",
        "// Made by tools/design/wide_reconstruction.py --taps %d --beta %g: the half-sample phase of" % (taps, beta),
        "// a half-band Kaiser-windowed sinc cut at Nyquist; weight j for x[a - %d + j], point a + 1/2." % (taps // 2 - 1),
        "namespace WideReconstruction",
        "{",
        "constexpr int taps = %d;" % taps,
        "constexpr double weights[taps] = {",
    ]
    for i in range(0, taps, 4):
        lines.append("    " + " ".join("%.17g," % v for v in w[i:i + 4]))
    lines += ["};", "} // namespace WideReconstruction", ""]
    return "\n".join(lines)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--taps", type=int, default=192)
    p.add_argument("--beta", type=float, default=5.0)
    p.add_argument("--header")
    p.add_argument("wavs", nargs="*")
    a = p.parse_args()
    w = half_phase(a.taps, a.beta)
    print("taps %d beta %g; 2x -> 8x filter flat within %.5f dB to Nyquist" % (a.taps, a.beta, fine_response()))
    ripple = max(abs(20 * np.log10(response(w, f))) for f in np.linspace(0, 0.9, 400))
    print("passband ripple to 0.9 of Nyquist: %.4f dB" % ripple)
    for hz in (20000, 21000, 21500, 21800, 22000):
        for rate in (44100, 48000):
            g = response(w, hz / (rate / 2))
            print("  %5d Hz at %d: R %.4f (%.3f dB)" % (hz, rate, g, 20 * np.log10(g)))
    for path in a.wavs:
        ours, theirs, worst = compare(w, path)
        print("%s: largest half-sample point %.3f dB, ideal %.3f dB, worst shortfall near the top %.3f dB" %
              (path, ours, theirs, worst))
    if a.header:
        with open(a.header, "w") as f:
            f.write(header(w, a.taps, a.beta))


if __name__ == "__main__":
    main()
