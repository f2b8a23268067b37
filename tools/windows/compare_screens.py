#!/usr/bin/env python3
"""Compares the standalone's editor in two screenshots (Linux and Windows under Wine).

  compare_screens.py <linux.png> <windows.png> <out-diff.png>

Each screenshot shows one window on a black screen. The editor is the window's bottom
350 x 600 pixels (the framework's title bar and the notice strip above it are drawn with
the platform's fonts and may differ). The artwork must be the same: at most 1 % of the
editor's pixels may differ by more than 24 levels in a channel. A side-by-side picture with
the differences marked is written for a person to look at. Exit status 0 on a match."""
import sys

import numpy as np
from PIL import Image

EDITOR_W, EDITOR_H = 350, 600
TOLERANCE = 24
MAX_DIFFERING = 0.01


def editor(path):
    screen = np.asarray(Image.open(path).convert('RGB')).astype(np.int16)
    lit = screen.max(axis=2) > 0
    rows, cols = np.nonzero(lit.any(axis=1))[0], np.nonzero(lit.any(axis=0))[0]
    if rows.size == 0:
        raise ValueError('%s: nothing on the screen' % path)
    top, bottom, left, right = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
    if bottom - top < EDITOR_H or right - left < EDITOR_W:
        raise ValueError('%s: the window (%dx%d) is smaller than the editor' % (path, right - left, bottom - top))
    # The window's frame is at most a few pixels wide: the editor is centred and at the bottom.
    x = left + (right - left - EDITOR_W) // 2
    y = bottom - EDITOR_H - (right - left - EDITOR_W) // 2
    return screen[y:y + EDITOR_H, x:x + EDITOR_W], (right - left, bottom - top)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    linux, linux_size = editor(sys.argv[1])
    windows, windows_size = editor(sys.argv[2])
    diff = np.abs(linux - windows).max(axis=2)
    differing = float(np.mean(diff > TOLERANCE))
    print('windows: Linux %dx%d, Windows %dx%d; editor pixels differing at all: %d of %d, by more than %d levels: %.3f %%'
          % (linux_size + windows_size + (int(np.count_nonzero(diff)), diff.size, TOLERANCE, 100.0 * differing)))

    marked = windows.copy()
    marked[diff > TOLERANCE] = (255, 0, 255)
    picture = np.concatenate([linux, windows, marked], axis=1).astype(np.uint8)
    Image.fromarray(picture).save(sys.argv[3])

    # A blank or shifted editor must not pass: the comparison has to see the artwork.
    if float(np.std(linux)) < 10.0:
        print('the Linux screenshot shows no artwork')
        return 1
    return 0 if differing <= MAX_DIFFERING else 1


if __name__ == '__main__':
    sys.exit(main())
