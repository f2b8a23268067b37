#!/usr/bin/python3
"""The true peak of a WAV file (16/24/32-bit integer or 32/64-bit float) by an ideal band-limited
reconstruction: the signal taken as its samples' sinc interpolation (passband flat right up to
Nyquist, nothing above), as a 16x zero-padded FFT resampling gives it.

The file is cut into windows of `WINDOW` samples, each transformed with `MARGIN` samples of its
neighbours on either side (zeros beyond the file's ends: the file is taken to lie in silence),
upsampled by 16 in the frequency domain (the Nyquist bin split between its two images) and read
over its own samples only. The margins fade out towards their far ends (half a Hann window): a
plain cut there would reach into the window through the sinc's slowly converging tail (near
Nyquist the tail of a cut tone falls off only as 1/(distance x distance to Nyquist): 0.01 dB at
150 Hz below Nyquist and 8192 samples away), while the part a fade takes off is itself smooth
and band-limited, so its interpolation is nil where the fade has not begun. Read so, the windows
agree with a transform of the whole file within 1e-4 dB. Each local maximum of |x| among the 16x points is refined
by a parabola through it and its neighbours (at 16x a tone at Nyquist moves 0.2 rad a point,
so the plain points can read 0.04 dB low; the parabola leaves under 1e-4 dB).

usage: bench/ideal_true_peak.py FILE.wav [...]   prints "dBTP  file" per file (numpy only)
"""
import struct
import sys

import numpy as np

FACTOR = 16
WINDOW = 1 << 17
MARGIN = 1 << 14
FADE = 0.5 - 0.5 * np.cos(np.pi * (np.arange(MARGIN) + 0.5) / MARGIN)  # 0 -> 1 over a margin


def read_wav(path):
    """Samples as float64 in [-1, 1), shape (frames, channels), and the rate."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    code, channels, rate, bits = fmt
    width = bits // 8
    frames = len(samples) // (width * channels)
    raw = samples[:frames * width * channels]
    if code == 3:
        x = np.frombuffer(raw, dtype="<f4" if bits == 32 else "<f8").astype(np.float64)
    elif bits == 24:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = (np.where(v >= 1 << 23, v - (1 << 24), v)).astype(np.float64) / (1 << 23)
    elif bits in (16, 32):
        x = np.frombuffer(raw, dtype="<i2" if bits == 16 else "<i4").astype(np.float64) / (1 << (bits - 1))
    else:
        raise SystemExit(f"{path}: {bits}-bit samples not read here")
    return x.reshape(frames, channels), rate


def upsampled(segment):
    """The segment's sinc interpolation at FACTOR times its rate (periodic over the segment)."""
    n = len(segment)
    spectrum = np.fft.rfft(segment)
    if n % 2 == 0:
        spectrum[-1] *= 0.5  # the Nyquist bin's two images, each half
    padded = np.zeros(n * FACTOR // 2 + 1, dtype=complex)
    padded[:len(spectrum)] = spectrum
    return np.fft.irfft(padded, n * FACTOR) * FACTOR


def refined_peak(y):
    """Largest |y|, each local maximum refined by the parabola through it and its neighbours."""
    a = np.abs(y)
    if len(a) < 3:
        return float(a.max(initial=0.0))
    left, mid, right = a[:-2], a[1:-1], a[2:]
    curvature = 2.0 * mid - left - right
    local = (mid >= left) & (mid >= right) & (curvature > 0)
    lift = np.zeros_like(mid)
    lift[local] = (right[local] - left[local]) ** 2 / (8.0 * curvature[local])
    return float(max(a.max(), (mid + lift).max()))


def channel_peak(x):
    peak = 0.0
    padded = np.concatenate([np.zeros(MARGIN), x, np.zeros(MARGIN + WINDOW)])
    for start in range(0, len(x), WINDOW):
        length = min(WINDOW, len(x) - start)
        segment = padded[start:start + WINDOW + 2 * MARGIN].copy()
        segment[:MARGIN] *= FADE
        segment[MARGIN + length:2 * MARGIN + length] *= FADE[::-1]
        y = upsampled(segment)
        # Own samples only, with one 16x point either side so the refinement sees neighbours.
        own = y[MARGIN * FACTOR - 1:(MARGIN + length) * FACTOR + 1]
        peak = max(peak, refined_peak(own))
    return peak


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    for path in sys.argv[1:]:
        x, _ = read_wav(path)
        peak = max(channel_peak(x[:, c]) for c in range(x.shape[1]))
        db = 20.0 * np.log10(peak) if peak > 0 else float("-inf")
        print(f"{db:.3f}  {path}")


if __name__ == "__main__":
    main()
