#!/usr/bin/env python3
"""The render table of the Windows checks: test signals, the jobs, and the comparison.

  render_table.py prepare <folder> <velmor-render>
      writes the inputs (stereo 48 kHz and mono 44.1 kHz, neither a whole number of blocks),
      renders each case with the Linux velmor-render into <folder>/linux-*.wav, and writes
      <folder>/jobs.txt for velmor_bundle_render (outputs <folder>/windows-*.wav)
  render_table.py compare <folder>
      compares each Windows render with the Linux one sample for sample and prints the table;
      exit status 0 only if every case is identical to the bit (and the settings make a
      difference, so a plug-in that ignored them could not pass).

velmor-render itself does not give the same bits on every x86-64 CPU: glibc runs its own
FMA-compiled pow (and exp, log, sin, cos) where the CPU has FMA and AVX2, and those round
the last bit of some results differently from the plain ones. Each case is therefore also
rendered on Linux with those variants switched off (GLIBC_TUNABLES), as on a CPU without
FMA; a Windows render must equal one of the two Linux renders to the bit, and the table says
which.
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'hostcheck'))
from wav_io import read_wav, write_wav_float  # noqa: E402

# name, level, enable, turbo, safe, monitor
SETTINGS = [
    ('normal', 0.5, 1, 0, 0, 0),
    ('turbo', 1.0, 1, 1, 0, 0),
    ('safe', 0.8, 1, 0, 1, 0),
    ('turbo+safe', 0.8, 1, 1, 1, 0),
    ('monitor', 0.35, 1, 0, 1, 1),
    ('enable off', 0.9, 0, 1, 0, 0),
]
BLOCKS = [1, 64, 512, 4096]
# glibc's math without its FMA-compiled variants, as on a CPU without FMA.
PLAIN_MATH = 'glibc.cpu.hwcaps=-AVX2,-FMA'
# name, channels, rate, frames
LAYOUTS = [('stereo 48k', 2, 48000, 48000 + 300), ('mono 44.1k', 1, 44100, 44100 + 77)]


def signal(channels, rate, frames):
    """Music-like material: a bass, a chord that swells, noise, and a loud burst to limit."""
    t = np.arange(frames) / rate
    rng = np.random.default_rng(7)
    music = (0.45 * np.sin(2 * np.pi * 55.0 * t)
             + 0.25 * np.sin(2 * np.pi * 440.0 * t) * np.sin(3.0 * t)
             + 0.15 * np.sin(2 * np.pi * 660.0 * t + 0.3))
    burst = np.where((t > 0.4) & (t < 0.55), 1.6, 1.0)
    left = music * burst + 0.1 * (rng.random(frames) - 0.5)
    right = 0.8 * music * burst + 0.1 * (rng.random(frames) - 0.5)
    x = np.stack([left, right], axis=1)[:, :channels]
    return x.astype(np.float32)


def cases():
    for layout in LAYOUTS:
        for setting in SETTINGS:
            for block in BLOCKS:
                yield layout, setting, block


def case_name(layout, setting, block):
    return '%s_%s_b%d' % (layout[0].split()[0], setting[0].replace(' ', '-').replace('+', '-'), block)


def prepare(folder, renderer):
    os.makedirs(folder, exist_ok=True)
    for name, channels, rate, frames in LAYOUTS:
        write_wav_float(os.path.join(folder, 'in-%s.wav' % name.split()[0]), signal(channels, rate, frames), rate)

    onoff = ('off', 'on')
    jobs = []
    for layout, setting, block in cases():
        name = case_name(layout, setting, block)
        source = 'in-%s.wav' % layout[0].split()[0]
        _, level, enable, turbo, safe, monitor = setting
        for prefix, tunables in (('linux', None), ('linux-plain', PLAIN_MATH)):
            env = dict(os.environ)
            if tunables:
                env['GLIBC_TUNABLES'] = tunables
            subprocess.run([renderer, os.path.join(folder, source), '-o', os.path.join(folder, '%s-%s.wav' % (prefix, name)),
                            '--level', repr(level), '--enable', onoff[enable], '--turbo', onoff[turbo],
                            '--safe', onoff[safe], '--monitor', onoff[monitor], '--bits', '32',
                            '--block', str(block), '-q'], check=True, env=env, stdout=subprocess.DEVNULL)
        jobs.append('%s windows-%s.wav %d %r %d %d %d %d' % (source, name, block, level, enable, turbo, safe, monitor))

    with open(os.path.join(folder, 'jobs.txt'), 'w') as f:
        f.write('\n'.join(jobs) + '\n')
    print('prepared %d renders' % len(jobs))


def compare(folder):
    failures = 0
    rows = {}
    for layout, setting, block in cases():
        name = case_name(layout, setting, block)
        linux, _ = read_wav(os.path.join(folder, 'linux-%s.wav' % name))
        try:
            windows, _ = read_wav(os.path.join(folder, 'windows-%s.wav' % name))
        except (OSError, ValueError) as e:
            print('%s: no Windows render (%s)' % (name, e))
            rows[(layout[0], setting[0], block)] = 'missing'
            failures += 1
            continue
        plain, _ = read_wav(os.path.join(folder, 'linux-plain-%s.wav' % name))
        if linux.shape != windows.shape:
            cell = 'shape %s' % (windows.shape,)
        elif np.array_equal(linux, windows):
            cell = 'identical'
        elif np.array_equal(plain, windows):
            cell = 'identical*'
        else:
            cell = '%d differ' % min(np.count_nonzero(linux != windows), np.count_nonzero(plain != windows))
        if not cell.startswith('identical'):
            failures += 1
        rows[(layout[0], setting[0], block)] = cell

    # The settings must reach the sound, or identical output would prove little.
    reference = read_wav(os.path.join(folder, 'linux-%s.wav' % case_name(LAYOUTS[0], SETTINGS[0], 512)))[0]
    for setting in SETTINGS[1:]:
        other = read_wav(os.path.join(folder, 'linux-%s.wav' % case_name(LAYOUTS[0], setting, 512)))[0]
        if np.array_equal(reference, other):
            print('settings "%s" and "%s" render the same: the table proves nothing' % (SETTINGS[0][0], setting[0]))
            failures += 1

    width = max(len(s[0]) for s in SETTINGS)
    print('Windows VST3 under Wine against velmor-render on Linux (32-bit float, every sample):')
    for layout in LAYOUTS:
        print('  %s (%d frames)' % (layout[0], layout[3]))
        print('    %-*s  %s' % (width, 'setting', '  '.join('block %-5d' % b for b in BLOCKS)))
        for setting in SETTINGS:
            print('    %-*s  %s' % (width, setting[0],
                                   '  '.join('%-11s' % rows[(layout[0], setting[0], b)] for b in BLOCKS)))
    total = len(LAYOUTS) * len(SETTINGS) * len(BLOCKS)
    starred = sum(1 for v in rows.values() if v == 'identical*')
    if starred:
        print('  * identical to velmor-render on Linux with glibc\'s FMA math switched off (%s), as on a CPU\n'
              '    without FMA; this CPU\'s FMA-compiled glibc pow rounds some results differently' % PLAIN_MATH)
    print('render table: %d of %d cases bit-identical (%d of them to the plain-math Linux render)'
          % (sum(1 for v in rows.values() if v.startswith('identical')), total, starred))
    return 1 if failures else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'prepare':
        prepare(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == 'compare':
        return compare(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
