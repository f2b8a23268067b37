#!/usr/bin/env python3
"""Compares a track's exports from Ardour with the offline renderer, sample for sample.

The take is what the track recorded (the plug-in's input). The bypass export plays
the same session with the plug-ins deactivated: where it differs from the take is
the host's own export fade-in, measured rather than assumed. From the end of that
ramp on, the plug-in's export must equal velmor-render's output for the take,
bit for bit, on every channel the track feeds. Ardour runs plug-ins on silence while
the transport stands, so whether the plug-in has seen some silent blocks when the
export starts depends on timing; those blocks leave the chain's state a little apart
from a fresh one for the first few dozen samples. The take is therefore also rendered
after one block of silence, and the export must equal one of the two renders exactly. The renderer runs the same processor
code, so that match proves the host delivers the settings, the state and the audio
as velmor-render does; that the settings themselves reach the sound is checked apart:
the export must differ from the renderer's output with Level at 0 and with Turbo
flipped, and be clearly louder than the take. Exit status 0 when every check passes,
3 when the bypass export is not the take (a fault of the host's own path, described)."""
import argparse
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wav_io import read_wav, write_wav_float  # noqa: E402

MIN_GAIN_DB = 6.0  # Level 0.8 drives by 14.4 dB
MAX_RAMP_SECONDS = 0.5  # a host declick is milliseconds; more means the bypass export is not the take
MAX_SHIFT = 64  # frames either way a misplaced bypass export is searched for
# Exit status when the bypass export itself is not the take: no plug-in code runs in that
# export (a deactivated insert only copies its inputs), so the caller may export it again.
HOST_BYPASS_FAULT = 3


def db(v):
    return 20.0 * np.log10(max(v, 1e-12))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def describe_bypass_fault(b, x, y, other_paths, rate):
    """Says what the host did instead of passing the take, so a rare failure explains itself."""
    n = len(x)
    for c in range(x.shape[1]):
        off = np.nonzero(b[:, c] != x[:, c])[0]
        if len(off):
            d = b[off, c] - x[off, c]
            print('    channel %d: %d frames differ (frames %d to %d), largest difference %.3g, '
                  'difference RMS %.1f dB against the take\'s %.1f dBFS'
                  % (c, len(off), off[0], off[-1], float(np.abs(d).max()), db(rms(d)), db(rms(x[:, c]))))
    tail = slice(MAX_SHIFT, n - MAX_SHIFT)
    for k in range(-MAX_SHIFT, MAX_SHIFT + 1):
        if k and np.array_equal(b[MAX_SHIFT + k:n - MAX_SHIFT + k], x[tail]):
            print('    the bypass export is the take played %d frames %s' % (abs(k), 'late' if k > 0 else 'early'))
    same_as_plugin = np.all(b == y, axis=1)
    if same_as_plugin.any():
        print('    %d frames equal the plug-in\'s export (frames %d to %d)'
              % (int(same_as_plugin.sum()), np.argmax(same_as_plugin), n - 1 - np.argmax(same_as_plugin[::-1])))
    if other_paths:
        o = np.hstack([read_wav(p)[0] for p in other_paths])
        if len(o) == n:
            for c in range(x.shape[1]):
                extra = b[:, c] - x[:, c]
                for oc in range(o.shape[1]):
                    hit = np.abs(extra - o[:, oc]) < 1e-6
                    if hit.sum() > rate // 10:
                        print('    channel %d carries the muted track\'s channel %d on %d frames'
                              % (c, oc, int(hit.sum())))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--input', nargs='+', required=True, help='recorded take, one file per channel')
    ap.add_argument('--output', required=True, help="the plug-in's export of the master bus")
    ap.add_argument('--bypass', required=True, help='the same export with the plug-ins deactivated')
    ap.add_argument('--renderer', required=True, help='velmor-render')
    ap.add_argument('--level', required=True)
    ap.add_argument('--turbo', required=True, choices=['on', 'off'])
    ap.add_argument('--block', type=int, required=True, help="the host's processing block size")
    ap.add_argument('--max-lead', type=int, default=0,
                    help='frames the export may run ahead of the renderer (the host starting a track early); '
                         'never behind, which would be latency the plug-in does not report')
    ap.add_argument('--workdir', required=True)
    ap.add_argument('--other', nargs='*', default=[], help="the muted track's take, to name a leak of it")
    a = ap.parse_args()

    takes = [read_wav(p) for p in a.input]
    rate = takes[0][1]
    x = np.hstack([t[0] for t in takes])
    y, out_rate = read_wav(a.output)
    b, _ = read_wav(a.bypass)
    channels = x.shape[1]
    failures = 0

    def check(ok, what):
        nonlocal failures
        print('  [%s] %s' % ('ok' if ok else 'FAIL', what))
        failures += 0 if ok else 1
        return ok

    print('  input : %d frames x %d ch at %d Hz, RMS %.1f dBFS' % (x.shape[0], channels, rate, db(rms(x))))
    print('  output: %d frames x %d ch at %d Hz, RMS %.1f dBFS' % (y.shape[0], y.shape[1], out_rate, db(rms(y))))
    if not check(len(y) == len(x) and len(b) == len(x) and out_rate == rate and y.shape[1] >= channels,
                 "exports have the take's length and rate"):
        return 1
    check(bool(np.all(np.isfinite(y))), 'output is finite')

    # The master bus carries the track on its first channels; the bypass export shows
    # which changes the host makes on its own.
    fed = source = list(range(channels))
    differs = np.nonzero(np.any(b[:, fed] != x[:, source], axis=1))[0]
    ramp = int(differs[-1]) + 1 if len(differs) else 0
    print('  host fade-in (bypass export against the take): %d frames (%.1f ms)' % (ramp, 1000.0 * ramp / rate))
    if not check(ramp <= MAX_RAMP_SECONDS * rate, 'the host passes the take unchanged after its fade-in'):
        describe_bypass_fault(b[:, fed], x[:, source], y[:, fed], a.other, rate)
        return HOST_BYPASS_FAULT

    take_path = os.path.join(a.workdir, 'take.wav')
    write_wav_float(take_path, x, rate)

    # The take after one block of silence: what the plug-in plays when the host ran it on
    # silence before the export began.
    lead_in_path = os.path.join(a.workdir, 'take-after-silence.wav')
    write_wav_float(lead_in_path, np.vstack([np.zeros((a.block, channels)), x]), rate)

    def render(level, turbo, after_silence=False):
        path = os.path.join(a.workdir, 'reference-%s-%s%s.wav' % (level, turbo, '-after-silence' if after_silence else ''))
        run = subprocess.run([a.renderer, '-q', '--level', level, '--turbo', turbo, '--bits', '32',
                              '--block', str(a.block), '-o', path, lead_in_path if after_silence else take_path],
                             stdout=subprocess.DEVNULL)
        if not check(run.returncode == 0, 'velmor-render --level %s --turbo %s%s ran (exit status %d)'
                     % (level, turbo, ' (after a block of silence)' if after_silence else '', run.returncode)):
            return None
        out = read_wav(path)[0]
        return out[a.block:] if after_silence else out

    ref = render(a.level, a.turbo)
    ref_after_silence = render(a.level, a.turbo, after_silence=True)
    if ref is None or ref_after_silence is None:
        return 1

    # The start and lead at which the export equals the renderer from the end of the ramp on.
    n = len(x)
    got = y[:, fed]
    match = None
    for start, reference in (('from a fresh start', ref), ('after a block of silence', ref_after_silence)):
        expected = reference[:, source]
        for lead in range(0, a.max_lead + 1):
            if np.array_equal(got[ramp:n - lead], expected[ramp + lead:]):
                match = (start, lead)
                break
        if match:
            break
    if match is None:
        for start, reference in (('from a fresh start', ref), ('after a block of silence', ref_after_silence)):
            diff = np.abs(got[ramp:] - reference[ramp:, source]).max(axis=1)
            off = np.nonzero(diff)[0]
            print('  against the render %s: %d of %d frames differ, the first at frame %d, largest difference %.3g'
                  % (start, len(off), n - ramp, ramp + int(off[0]), float(diff.max())))
    else:
        print('  the export equals the render %s' % match[0])
        if match[1]:
            print('  the host plays this track %d frames early; compared at that offset' % match[1])
    check(match is not None, 'channels %s equal velmor-render (level %s, turbo %s, block %d) sample for sample '
          'from frame %d on' % (fed, a.level, a.turbo, a.block, ramp))

    # The same code behind both sides would agree even if it ignored a control.
    lead = match[1] if match else 0
    for level, turbo, what in (('0', a.turbo, 'Level at 0'), (a.level, 'off' if a.turbo == 'on' else 'on', 'Turbo flipped')):
        other = render(level, turbo)
        if other is not None:
            check(not np.array_equal(got[ramp:n - lead], other[ramp + lead:, source]),
                  'the export differs from velmor-render with %s' % what)
    gain = db(rms(got)) - db(rms(x))
    check(gain > MIN_GAIN_DB, 'the export is louder than the take by %.1f dB (more than %.0f dB expected)' % (gain, MIN_GAIN_DB))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
