#!/usr/bin/python3
"""Draw the application icon (the logo's emblem alone) at the sizes desktops look for, and write them
to resources/icons/ (or to a folder given as argument) as velmor-<size>.png.

Run with the system Python that has PIL and numpy:  /usr/bin/python3 tools/artgen/icon.py
Deterministic like generate.py: re-running it leaves the committed files unchanged.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import canvas as C  # noqa: E402
import generate  # noqa: E402
import logo  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "icons"))
SIZES = (48, 128, 256)
LOGO_BADGE = 36.0  # the emblem's size in the logo, where its strokes were designed


def icon(size):
    # a margin that leaves room for the drop shadow, as the logo does
    s = size * 0.86
    x0 = (size - s) / 2.0
    y0 = x0 - size * 0.02
    img = C.layer(size, size)
    C.over_layer(img, logo.emblem(size, size, x0, y0, s, unit=s / LOGO_BADGE))
    return generate.clean(img)


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        path = os.path.join(out, "velmor-%d.png" % size)
        generate.save(icon(size), path, opaque=False)
        print("wrote", path, "%d x %d" % (size, size))


if __name__ == "__main__":
    main(sys.argv)
