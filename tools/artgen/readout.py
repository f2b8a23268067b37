"""Seven-segment read-out: the glyph strip (temp10), the decimal point (temp5) and the segment geometry
that the background reuses for the unlit 'ghost' segments behind the glass."""
import numpy as np

import canvas as C
import layout as L

CELL_W, CELL_H = L.DIGIT_CELL

# Segment box inside an 18 x 31 cell (pixel edges), stroke and the italic lean.
LEFT, RIGHT, TOP, BOTTOM = 4.0, 14.5, 1.5, 29.5
STROKE = 3.0
GAP = 0.55
LEAN = 0.05

SEGMENTS_OF = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg",
    "5": "acdfg", "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g",
}
STRIP_ORDER = "0123456789-"

LIT_CORE = C.rgb("#ffb35c")
LIT_EDGE = C.rgb("#ff7410")
LIT_GLOW = C.rgb("#ff5a00")


def _segment_polygons():
    t, g = STROKE, GAP
    mid = (TOP + BOTTOM) / 2.0
    ya, yg, yd = TOP + t / 2.0, mid, BOTTOM - t / 2.0
    xf, xb = LEFT + t / 2.0, RIGHT - t / 2.0

    def horiz(yc):
        x0, x1 = xf + g, xb - g
        return [(x0, yc), (x0 + t / 2, yc - t / 2), (x1 - t / 2, yc - t / 2), (x1, yc),
                (x1 - t / 2, yc + t / 2), (x0 + t / 2, yc + t / 2)]

    def vert(xc, y0, y1):
        y0, y1 = y0 + g, y1 - g
        return [(xc, y0), (xc + t / 2, y0 + t / 2), (xc + t / 2, y1 - t / 2), (xc, y1),
                (xc - t / 2, y1 - t / 2), (xc - t / 2, y0 + t / 2)]

    polys = {
        "a": horiz(ya), "g": horiz(yg), "d": horiz(yd),
        "f": vert(xf, ya, yg), "b": vert(xb, ya, yg),
        "e": vert(xf, yg, yd), "c": vert(xb, yg, yd),
    }
    # lean the glyph: shift each point right in proportion to its height above the middle
    return {k: [(x + LEAN * (mid - y), y) for x, y in p] for k, p in polys.items()}


POLYGONS = _segment_polygons()


def glyph_mask(ch, h=CELL_H, w=CELL_W, ox=0.0, oy=0.0):
    m = np.zeros((h, w), np.float32)
    for s in SEGMENTS_OF[ch]:
        m = np.maximum(m, C.polygon(h, w, POLYGONS[s], ox, oy))
    return m


def lit(mask):
    """An orange lit-LED layer from a coverage mask: hot core, saturated edge, soft bloom."""
    h, w = mask.shape
    out = C.layer(h, w)
    glow = C.blur(mask, 0.9)
    C.over(out, LIT_GLOW, np.clip(glow * 0.55, 0, 1))
    core = np.clip(C.blur(mask, 0.6) * mask, 0, 1) ** 1.5
    col = LIT_EDGE[None, None, :] * (1 - core[..., None]) + LIT_CORE[None, None, :] * core[..., None]
    C.over(out, col, mask)
    return out


def digit_strip():
    """temp10: eleven 18 x 31 cells, digits 0-9 then the minus sign, top to bottom."""
    strip = C.layer(CELL_H * len(STRIP_ORDER), CELL_W)
    for i, ch in enumerate(STRIP_ORDER):
        strip[i * CELL_H:(i + 1) * CELL_H] = lit(glyph_mask(ch))
    return strip


def decimal_point():
    """temp5: 8 x 34, an orange dot confined to rows 25-30, columns 1-6."""
    w, h = L.DOT_SIZE
    m = C.rrect(h, w, 1.0, 25.0, 7.0, 31.0, 2.2)
    out = C.layer(h, w)
    core = C.circle(h, w, 4.0, 28.0, 1.6, soft=2.0)
    col = LIT_EDGE[None, None, :] * (1 - core[..., None]) + LIT_CORE[None, None, :] * core[..., None]
    C.over(out, col, m)
    return out
