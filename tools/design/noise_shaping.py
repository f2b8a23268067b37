#!/usr/bin/python3
"""Designs the error-feedback filters of velmor-render's `--dither shaped` (mastering/Dither.cpp)
for 44.1 and 48 kHz, and prints their taps and the noise they give.

The curve: the threshold of hearing of ISO 226:2003 (the Tf column of its table, free field,
at the one-third-octave frequencies 20 Hz to 12.5 kHz), joined by a monotone cubic in log
frequency, which keeps its plateau at 8-12.5 kHz; the standard stops at 12.5 kHz, so the steep
rise above `knee_hz` is Terhardt's formula (E. Terhardt, "Calculating virtual pitch", Hearing
Research 1, 1979; the form of the MPEG-1 psychoacoustic models),
    ATH(f) = 3.64 (f/kHz)^-0.8 - 6.5 exp(-0.6 (f/kHz - 3.3)^2) + 0.001 (f/kHz)^4   dB SPL,
added on from the standard's value there, so the two meet without a step. Taken relative to
the curve's lowest point (3.15 kHz, the table's lowest): where the ear is less sensitive the noise may be
louder, so the noise's curve in dB is that threshold,
  - followed `below` dB per dB under the lowest point (more steeply than the threshold itself:
    what puts as much noise under 2 kHz as sox's filters do);
  - followed `mid` dB per dB from the lowest point up to `knee_hz`, and `top` dB per dB of the
    rise above it: the whole of the rise would ask for 100 dB and more of shaping, which no
    short filter gives and which only makes the loop's excursions large;
  - held at its value at `floor_hz` below it (the threshold goes to infinity at DC);
  - held at its value at `top_hz` above it (reached over a soft knee `soft` dB wide, or at once
    if 0), then falling `fall` dB per kHz (nobody hears there, and a lower top keeps the
    filter's gain, so the loop's swing, down).

The noise transfer function is 1 + sum(b[k] z^-k), monic. Minimum phase, its mean log magnitude
over the band is zero (Gerzon and Craven, "Optimal noise shaping and dither of digital signals",
AES 87th convention, 1989), so the curve fixes the shape and the shape fixes the level: there is
no gain to choose. The curve is made minimum phase through its real cepstrum, cut to `taps`
taps (any zero outside the unit circle reflected in), then refined by Levenberg-Marquardt least
squares on the dB response (the level left free, as the theorem sets it), every step kept
minimum phase. The quantiser feeds its errors back through h[k] = -b[k].

The parameters were fitted (least squares on the predicted levels) so the noise of a 16-bit
output meets sox's `dither -s` within 1 dB in total and in every 2 kHz band; measured by
bench/dither_vs_sox.py, the largest difference is 0.5 dB (10-12 kHz) at either rate. With the
knee at the standard's last point (12.5 kHz) the 12-14 kHz band stays 2.5 dB short: sox's filters
start their rise a little earlier.

usage: tools/design/noise_shaping.py   (numpy only)"""
import numpy as np

DESIGNS = {
    # rate: taps, below, mid, top, floor_hz, top_hz, soft (dB), fall (dB per kHz), knee_hz
    44100: dict(taps=20, below=1.40, mid=0.450, top=0.483, floor_hz=350.0, top_hz=18400.0, soft=0.0, fall=2.84,
                knee_hz=11000.0),
    48000: dict(taps=16, below=1.73, mid=0.512, top=0.615, floor_hz=800.0, top_hz=17200.0, soft=12.9, fall=0.48,
                knee_hz=11500.0),
}
GRID = 2048  # points over 0 to half the rate

# ISO 226:2003, threshold of hearing Tf (dB SPL) at the standard's one-third-octave frequencies.
ISO226_HZ = np.array([20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
                      1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500])
ISO226_TF = np.array([78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6, 6.2, 4.4,
                      3.0, 2.2, 2.4, 3.5, 1.7, -1.3, -4.2, -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3])


def monotone_cubic(x, xs, ys):
    """Fritsch and Carlson's monotone piecewise cubic through (xs, ys): smooth, and no overshoot
    between the table's points (a plain spline would add bumps the standard does not have)."""
    h = np.diff(xs)
    d = np.diff(ys) / h
    m = np.r_[d[0], np.where(d[:-1] * d[1:] > 0.0, (d[:-1] + d[1:]) / 2.0, 0.0), d[-1]]  # flat at the extremes
    for k in np.flatnonzero(d != 0.0):
        a, b = m[k] / d[k], m[k + 1] / d[k]
        if a * a + b * b > 9.0:
            m[k], m[k + 1] = 3.0 * a * d[k] / np.hypot(a, b), 3.0 * b * d[k] / np.hypot(a, b)
    x = np.clip(x, xs[0], xs[-1])
    i = np.clip(np.searchsorted(xs, x) - 1, 0, len(xs) - 2)
    t = (x - xs[i]) / h[i]
    return ((2 * t ** 3 - 3 * t ** 2 + 1) * ys[i] + (t ** 3 - 2 * t ** 2 + t) * h[i] * m[i]
            + (3 * t ** 2 - 2 * t ** 3) * ys[i + 1] + (t ** 3 - t ** 2) * h[i] * m[i + 1])


def iso226(f):
    return monotone_cubic(np.log(f), np.log(ISO226_HZ), ISO226_TF)


def terhardt(f):
    k = f / 1000.0
    return 3.64 * k ** -0.8 - 6.5 * np.exp(-0.6 * (k - 3.3) ** 2) + 1e-3 * k ** 4


def threshold(f, knee_hz):
    """ISO 226 up to the knee, Terhardt's rise above it (in dB SPL)."""
    return iso226(np.minimum(f, knee_hz)) + terhardt(np.maximum(f, knee_hz)) - terhardt(knee_hz)


def curve(f, below, mid, top, floor_hz, top_hz, soft, fall, knee_hz):
    fine = np.exp(np.linspace(np.log(2000.0), np.log(5000.0), 30001))
    lowest = fine[np.argmin(iso226(fine))]
    g = np.maximum(f, floor_hz)
    t = threshold(g, knee_hz) - iso226(lowest)
    at_knee = iso226(knee_hz) - iso226(lowest)
    c = np.where(g < lowest, below * t, np.where(g < knee_hz, mid * t, mid * at_knee + top * (t - at_knee)))
    ceiling = mid * at_knee + top * (threshold(top_hz, knee_hz) - iso226(lowest) - at_knee)
    c = -soft * np.logaddexp(-c / soft, -ceiling / soft) if soft > 0.0 else np.minimum(c, ceiling)
    return c - fall * np.maximum(f - top_hz, 0.0) / 1000.0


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
