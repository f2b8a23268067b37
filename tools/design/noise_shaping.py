#!/usr/bin/python3
"""Designs the error-feedback filters of velmor-render's `--dither shaped` (mastering/Dither.cpp)
for 44.1 and 48 kHz, and prints their taps and the noise they give.

The curve: Terhardt's threshold of hearing in quiet (E. Terhardt, "Calculating virtual pitch",
Hearing Research 1, 1979; the form used by the MPEG-1 psychoacoustic models),
    ATH(f) = 3.64 (f/kHz)^-0.8 - 6.5 exp(-0.6 (f/kHz - 3.3)^2) + 0.001 (f/kHz)^4   dB SPL,
taken relative to its lowest point (about 3.3 kHz). Where the ear is less sensitive the noise
may be louder, so the noise's curve in dB is that threshold:
  - followed `below` dB per dB under the lowest point (the low side, where the curve is gentle);
  - followed `above` dB per dB over it: the whole of the steep rise above 12 kHz would ask for
    100 dB and more of shaping, which no short filter gives and which only makes the loop's
    excursions large;
  - held at its value at `floor_hz` below it (the threshold goes to infinity at DC);
  - held at its value at `top_hz` above it, then falling `fall` dB per kHz (nobody hears there,
    and a lower top keeps the filter's gain, so the loop's swing, down).

The noise transfer function is 1 + sum(b[k] z^-k), monic. Minimum phase, its mean log magnitude
over the band is zero (Gerzon and Craven, "Optimal noise shaping and dither of digital signals",
AES 87th convention, 1989), so the curve fixes the shape and the shape fixes the level: there is
no gain to choose. The curve is made minimum phase through its real cepstrum, cut to `taps`
taps (any zero outside the unit circle reflected in), then refined by Levenberg-Marquardt least
squares on the dB response (the level left free, as the theorem sets it), every step kept
minimum phase. The quantiser feeds its errors back through h[k] = -b[k].

The parameters were chosen so the noise of a 16-bit output meets sox's `dither -s` within 1 dB
in total and in the loud bands (bench/dither_vs_sox.py judges it).

usage: tools/design/noise_shaping.py   (numpy only)"""
import numpy as np

DESIGNS = {
    # rate: taps, below, above, floor_hz, top_hz, fall (dB per kHz)
    44100: dict(taps=20, below=1.0, above=0.45, floor_hz=150.0, top_hz=18500.0, fall=3.0),
    48000: dict(taps=16, below=1.0, above=0.47, floor_hz=100.0, top_hz=17750.0, fall=0.0),
}
GRID = 2048  # points over 0 to half the rate


def terhardt(f):
    k = f / 1000.0
    return 3.64 * k ** -0.8 - 6.5 * np.exp(-0.6 * (k - 3.3) ** 2) + 1e-3 * k ** 4


def curve(f, below, above, floor_hz, top_hz, fall):
    fine = np.linspace(1000.0, 8000.0, 70001)
    lowest = fine[np.argmin(terhardt(fine))]
    t = terhardt(np.clip(f, floor_hz, top_hz)) - terhardt(lowest)
    t = np.where(np.clip(f, floor_hz, top_hz) < lowest, below * t, above * t)
    return t - fall * np.maximum(f - top_hz, 0.0) / 1000.0


def response_db(b, w):
    z = np.exp(-1j * np.outer(w, np.arange(1, len(b) + 1)))
    a = 1.0 + z @ b
    return 20.0 * np.log10(np.abs(a)), a, z


def minimum_phase(t_db, taps):
    """The first taps of the minimum-phase response with |A| = 10^(t/20), t on 0..pi."""
    log_mag = np.log(10.0 ** (t_db / 20.0))
    full = np.r_[log_mag, log_mag[-2:0:-1]]
    c = np.fft.ifft(full).real
    m = len(full)
    fold = np.zeros(m)
    fold[0] = c[0]
    fold[1:m // 2] = 2.0 * c[1:m // 2]
    fold[m // 2] = c[m // 2]
    h = np.fft.ifft(np.exp(np.fft.fft(fold))).real
    roots = np.roots(np.r_[1.0, h[1:taps + 1] / h[0]])
    # Cutting the response short can push a zero out: reflect it in (the same magnitude shape,
    # up to a constant the level absorbs), a little inside the circle.
    roots = np.where(np.abs(roots) > 0.98, 0.98 * roots / np.abs(roots) ** 2 * np.minimum(np.abs(roots), 1.0), roots)
    return np.real(np.poly(roots))[1:]


def inside(b):
    return np.all(np.abs(np.roots(np.r_[1.0, b])) < 0.995)


def refine(b, t_db, w, iterations=300):
    ln10 = np.log(10.0)

    def residual(b):
        d, _, _ = response_db(b, w)
        r = d - t_db
        return r - np.mean(r)  # the level is the theorem's, not ours

    r = residual(b)
    cost = r @ r
    lam = 1e-2
    for _ in range(iterations):
        _, a, z = response_db(b, w)
        jac = (20.0 / ln10) * np.real(z / a[:, None])
        jac -= jac.mean(axis=0)
        g, hess = jac.T @ r, jac.T @ jac
        while True:
            trial = b + np.linalg.solve(hess + lam * np.diag(np.diag(hess)), -g)
            if inside(trial):
                tr = residual(trial)
                if tr @ tr < cost:
                    b, r, cost, lam = trial, tr, tr @ tr, max(lam / 3.0, 1e-7)
                    break
            lam *= 4.0
            if lam > 1e8:
                return b
    return b


def design(rate, taps, **shape):
    f = np.linspace(0.0, rate / 2.0, GRID + 1)
    t = curve(np.maximum(f, 1.0), **shape)
    b = minimum_phase(t - t.mean(), taps)
    return refine(b, t, np.pi * f / (rate / 2.0))


def noise_report(b, rate):
    """The noise against plain TPDF (dB): in total and per 2 kHz band."""
    f = (np.arange(8192) + 0.5) * rate / 2.0 / 8192
    p = 10.0 ** (response_db(b, np.pi * f / (rate / 2.0))[0] / 10.0)
    edges = np.arange(0.0, rate / 2.0 + 1.0, 2000.0) if rate == 48000 else np.linspace(0.0, rate / 2.0, 12)
    return 10 * np.log10(p.mean()), [10 * np.log10(p[(f >= lo) & (f < hi)].mean()) for lo, hi in zip(edges[:-1], edges[1:])]


def main():
    for rate, d in DESIGNS.items():
        shape = {k: v for k, v in d.items() if k != "taps"}
        b = design(rate, d["taps"], **shape)
        assert inside(b)
        w = np.linspace(0.0, np.pi, 4097)
        mean_log = np.mean(response_db(b, w)[0][1:-1])
        total, bands = noise_report(b, rate)
        print("// %d Hz, %d taps, %s" % (rate, d["taps"], ", ".join("%s %g" % kv for kv in shape.items())))
        print("// noise %+.2f dB against plain TPDF; per 2 kHz band: %s; mean dB of the response %.3f"
              % (total, " ".join("%+.1f" % x for x in bands), mean_log))
        h = -b
        print("constexpr double shaping%d[] = {" % (rate // 1000))
        for i in range(0, len(h), 4):
            print("    " + " ".join("%.17g," % x for x in h[i:i + 4]))
        print("};")


if __name__ == "__main__":
    main()
