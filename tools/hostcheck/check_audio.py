#!/usr/bin/env python3
"""Compares what Ardour recorded (the plug-in's input) with what it exported (the
plug-in's output): finite, not silent, changed and louder; and, when the offline
renderer is given, equal to the renderer's output for the same settings once the
host's start-of-playback declick has passed through the detectors.
Exit status 0 when every check passes."""
import argparse
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wav_io import read_wav, write_wav_float  # noqa: E402

MATCH_TOLERANCE = 1e-5  # while the start-up difference dies away; afterwards only float rounding remains


def db(v):
    return 20.0 * np.log10(max(v, 1e-12))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--input', nargs='+', required=True, help='recorded take, one file per channel or one stereo file')
    ap.add_argument('--output', required=True, help='exported master bus')
    ap.add_argument('--renderer', help='velmor-render binary for the sample comparison (optional)')
    ap.add_argument('--level', required=True)
    ap.add_argument('--turbo', required=True, choices=['on', 'off'])
    ap.add_argument('--block', type=int, required=True, help="the host's processing block size")
    ap.add_argument('--min-gain-db', type=float, default=6.0)
    ap.add_argument('--workdir', required=True)
    a = ap.parse_args()

    takes = [read_wav(p) for p in a.input]
    rate = takes[0][1]
    x = np.hstack([t[0] for t in takes])
    y, out_rate = read_wav(a.output)
    failures = 0

    def check(ok, what):
        nonlocal failures
        print('  [%s] %s' % ('ok' if ok else 'FAIL', what))
        failures += 0 if ok else 1

    print('  input : %d frames x %d ch at %d Hz, RMS %.1f dBFS, peak %.1f dBFS'
          % (x.shape[0], x.shape[1], rate, db(rms(x)), db(np.abs(x).max())))
    print('  output: %d frames x %d ch at %d Hz, RMS %.1f dBFS, peak %.1f dBFS'
          % (y.shape[0], y.shape[1], out_rate, db(rms(y)), db(np.abs(y).max())))
    check(y.shape == x.shape and out_rate == rate, 'output has the input\'s length, channels and rate')
    check(bool(np.all(np.isfinite(y))), 'output is finite')
    check(db(rms(y)) > -60.0, 'output is not silent')
    n = min(len(x), len(y))
    check(float(np.abs(y[:n] - x[:n]).max()) > 0.01, 'output differs from input')
    gain = db(rms(y)) - db(rms(x))
    check(gain > a.min_gain_db, 'output is louder by %.1f dB (more than %.0f dB expected)' % (gain, a.min_gain_db))

    if a.renderer and n == len(x):
        stereo_in = os.path.join(a.workdir, 'take.wav')
        ref_path = os.path.join(a.workdir, 'reference.wav')
        write_wav_float(stereo_in, x, rate)
        subprocess.run([a.renderer, '-q', '--level', a.level, '--turbo', a.turbo, '--bits', '32',
                        '--block', str(a.block), '-o', ref_path, stereo_in], check=True, stdout=subprocess.DEVNULL)
        ref, _ = read_wav(ref_path)
        diff = np.abs(ref[:n] - y[:n]).max(axis=1)
        off = np.nonzero(diff > MATCH_TOLERANCE)[0]
        settled = int(off[-1]) + 1 if len(off) else 0
        print('  renderer (level %s, turbo %s, block %d): output equals it from frame %d (%.3f s) on; '
              'largest difference after that %.2g'
              % (a.level, a.turbo, a.block, settled, settled / rate, float(diff[settled:].max()) if settled < n else float('nan')))
        check(settled < n // 2, 'host output matches the offline renderer sample for sample after the start')
        tail = float(diff[n // 2:].max())
        check(tail < 1e-6, 'second half: largest difference %.2g (float rounding only)' % tail)
    elif a.renderer:
        print('  renderer comparison skipped: lengths differ')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
