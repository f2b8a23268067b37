#!/usr/bin/python3
"""Composite the editor window from the PNGs in resources/, the way the editor draws it, for looking at.

  /usr/bin/python3 tools/artgen/preview.py [out.png] [--resources DIR] [--scale N]

Writes a sheet of several states side by side: level 0 / 50 % / 100 %, switches off and on, percent and
decibels, Turbo off and on, one with the update badge. A single state can be rendered from Python with
compose(...).
"""
import argparse
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))

SLIDER_Y, SLIDER_H = 65, 416


def load(res, name):
    return Image.open(os.path.join(res, name + ".png")).convert("RGBA")


def _frame(sprite, on):
    fh = sprite.height // 2
    return sprite.crop((0, fh if on else 0, sprite.width, fh * 2 if on else fh))


def _slider_pos(value):
    return 9.0 + (1.0 - value) * 398.0


def _trunc(v):
    return int(v)


def readout_positions(text):
    """(x, character) pairs as drawBG lays out a formatted read-out text."""
    text = text[:5]
    out = []
    if not text:
        return out
    x = 78 + (5 - len(text)) * 18
    out.append((x, text[0]))
    for prev, ch in zip(text, text[1:]):
        x += (8 - 4) if prev == "." else 18
        out.append((x, ch))
    return out


def compose(res=RES, level=0.0, decibel=False, enable=True, turbo=False, safe=False, monitor=False, badge=False):
    win = load(res, "temp3" if turbo else "temp1").copy()
    if decibel:
        win.alpha_composite(load(res, "temp2"), (82, 13))
    value = level * 18 if decibel else level * 100
    strip, dot = load(res, "temp10"), load(res, "temp5")
    cell = strip.height // 11
    for x, ch in readout_positions("%.1f" % value):
        if ch == ".":
            win.alpha_composite(dot, (x, 18))
        else:
            idx = 10 if ch == "-" else (int(ch) if ch.isdigit() else 0)
            win.alpha_composite(strip.crop((0, idx * cell, strip.width, (idx + 1) * cell)), (x, 18))
    win.alpha_composite(_frame(load(res, "temp6"), enable), (12, 10))
    win.alpha_composite(_frame(load(res, "temp13"), turbo), (72, 492))
    win.alpha_composite(_frame(load(res, "temp11"), safe), (256, 515))
    win.alpha_composite(_frame(load(res, "temp9"), monitor), (0, 515))
    win.alpha_composite(load(res, "temp8"), (185, 11))
    # the slider child component, clipped to its bounds
    sl = Image.new("RGBA", (350, SLIDER_H), (0, 0, 0, 0))
    r, maxpos = 9.0, 407.0
    pos = _slider_pos(level)
    rail, thumb = load(res, "temp7"), load(res, "temp12")
    y_rail = _trunc(((maxpos - rail.height // 2 - r) / (r + maxpos) * pos + 60) * 0.76 - r)
    y_thumb = _trunc((maxpos - thumb.height // 2 - r) / (r + maxpos) * pos - r)
    _paste_clipped(sl, rail, y_rail)
    _paste_clipped(sl, thumb, y_thumb)
    win.alpha_composite(sl, (0, SLIDER_Y))
    if badge:
        d = ImageDraw.Draw(win)
        d.ellipse((320, 6, 343, 29), fill=(255, 0, 0, 255))
        d.rectangle((330, 10, 333, 19), fill=(255, 255, 255, 255))
        d.rectangle((330, 23, 333, 26), fill=(255, 255, 255, 255))
    return win


def _paste_clipped(dst, src, y):
    top = max(0, -y)
    bottom = min(src.height, dst.height - y)
    if bottom > top:
        dst.alpha_composite(src.crop((0, top, src.width, bottom)), (0, y + top))


STATES = [
    dict(level=0.0),
    dict(level=0.5, decibel=True, monitor=True),
    dict(level=1.0, turbo=True, safe=True, monitor=True),
    dict(level=0.123, enable=False, decibel=True, badge=True),
]


def sheet(res=RES, scale=1):
    tiles = [compose(res, **s) for s in STATES]
    gap = 10
    out = Image.new("RGBA", (len(tiles) * 350 + (len(tiles) - 1) * gap, 600), (40, 40, 40, 255))
    for i, t in enumerate(tiles):
        out.alpha_composite(t, (i * (350 + gap), 0))
    if scale != 1:
        out = out.resize((out.width * scale, out.height * scale), Image.NEAREST)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?", default="/tmp/preview.png")
    ap.add_argument("--resources", default=RES)
    ap.add_argument("--scale", type=int, default=1)
    a = ap.parse_args()
    sheet(a.resources, a.scale).save(a.out)
    print("wrote", a.out)


if __name__ == "__main__":
    main()
