#!/usr/bin/python3
"""Draw the editor's twelve images and write them to resources/ (or to a folder given as argument).

Run with the system Python that has PIL and numpy:  /usr/bin/python3 tools/artgen/generate.py
The output is deterministic (all noise is seeded), so re-running it leaves the committed files unchanged.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import background  # noqa: E402
import canvas as C  # noqa: E402
import logo  # noqa: E402
import readout  # noqa: E402
import slider  # noqa: E402
import switches  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))


def build():
    temp1, temp2, temp3 = background.images()
    return {
        "temp1": temp1,
        "temp2": temp2,
        "temp3": temp3,
        "temp5": readout.decimal_point(),
        "temp6": switches.enable_sprite(temp1),
        "temp7": slider.rail_reflections(),
        "temp8": logo.logo(),
        "temp9": switches.lever_sprite("monitor"),
        "temp10": readout.digit_strip(),
        "temp11": switches.lever_sprite("safe"),
        "temp12": slider.thumb(),
        "temp13": switches.turbo_sprite(),
    }


def save(layer, path, opaque):
    im = C.to_image(layer)
    if opaque:
        im = im.convert("RGB")
    # no time stamps or text chunks, so identical pixels give identical files
    im.save(path, "PNG", optimize=True)


OPAQUE = {"temp1", "temp2", "temp3", "temp6"}
# Glows and shadows end in long faint tails; on these images they are cut so the ground is truly clear.
# (temp7 and temp12 keep theirs: their faint ends are part of the design.)
CLEAN_GROUND = {"temp5", "temp8", "temp9", "temp10", "temp11", "temp13"}


def clean(layer):
    out = layer.copy()
    out[..., 3] = np.where(out[..., 3] < 3.0 / 255.0, 0.0, out[..., 3])
    return out


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    for name, layer in build().items():
        if name in CLEAN_GROUND:
            layer = clean(layer)
        save(layer, os.path.join(out, name + ".png"), name in OPAQUE)
        print("wrote", os.path.join(out, name + ".png"), "%d x %d" % (layer.shape[1], layer.shape[0]))


if __name__ == "__main__":
    main(sys.argv)
