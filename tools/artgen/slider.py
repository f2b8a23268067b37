"""The level slider's two images: the rail reflections (temp7) and the knurled thumb bar (temp12)."""
import numpy as np

import canvas as C
import layout as L


def rail_reflections():
    """temp7: soft light streaks on the two rails, nothing anywhere else."""
    w, h = L.RAIL_SIZE
    img = C.layer(h, w, (1.0, 1.0, 1.0), 0.0)
    ys = (np.arange(h, dtype=np.float32) + 0.5) / h
    along = 0.22 + 0.78 * np.exp(-((ys - 0.5) / 0.26) ** 2)       # strongest mid-height, never zero
    for c0, c1 in L.RAIL_COLUMNS:
        cols = np.arange(c0, c1 + 1)
        u = (cols - c0 + 0.5) / (c1 + 1 - c0)
        across = 0.12 + 0.88 * np.exp(-((u - 0.33) / 0.14) ** 2) + 0.25 * np.exp(-((u - 0.8) / 0.07) ** 2)
        img[:, c0:c1 + 1, 3] = np.clip(0.62 * along[:, None] * across[None, :], 6.0 / 255, 1)
    # a faint warm tint, the orange of the panel lamps
    img[..., 1] = 0.97
    img[..., 2] = 0.92
    return img


KNURL_PITCH = 3.0


def thumb():
    """temp12: a black knurled bar across the track with a red ring near each end; soft shadow below."""
    w, h = L.THUMB_SIZE
    r0, r1 = L.THUMB_SOLID_ROWS
    x0, x1 = L.THUMB_X
    img = C.layer(h, w)
    ys, xs = C.grid(h, w)
    # shadow: starts dense right under the bar and thins out to the last row
    below = np.clip((ys - r1) / (h - r1), 0, 1)
    shadow_a = np.where(ys > r1 + 1, 0.62 * (1 - below) ** 1.8 + 0.012, 0)
    across = C.rrect(h, w, x0 + 4, 0, x1 + 4, h, 6, soft=12.0)
    C.over(img, (0.0, 0.0, 0.0), shadow_a * across)
    above = np.clip((r0 - ys) / r0, 0, 1)
    C.over(img, (0.0, 0.0, 0.0), np.where(ys < r0, 0.18 * (1 - above) ** 2, 0) * across)

    bar = C.rrect(h, w, x0, r0, x1, r1 + 1, 5)
    # the bar is a cylinder lying across the track: vertical shading like a round body
    v = np.clip((ys - r0) / (r1 + 1 - r0), 0, 1)
    cyl = 0.05 + 0.30 * np.exp(-((v - 0.28) / 0.13) ** 2) + 0.08 * np.exp(-((v - 0.82) / 0.08) ** 2)
    cyl *= 0.6 + 0.4 * np.sin(v * np.pi)
    # diamond knurling: two sets of diagonal grooves
    d1 = np.mod(xs + ys, KNURL_PITCH * 2) / (KNURL_PITCH * 2)
    d2 = np.mod(xs - ys, KNURL_PITCH * 2) / (KNURL_PITCH * 2)
    ridge = (1 - np.abs(d1 - 0.5) * 2) * (1 - np.abs(d2 - 0.5) * 2)
    knurl = 0.55 + 0.9 * ridge
    body = np.clip(cyl * knurl + 0.03, 0, 1)
    col = np.stack([body, body, body * 1.05], -1)
    # smooth end caps and the red anodised rings
    ring_w = 7.0
    rings = []
    for rx in (x0 + 12.0, x1 - 12.0 - ring_w):
        rings.append(C.rrect(h, w, rx, r0, rx + ring_w, r1 + 1, 0))
    caps = np.maximum(C.rrect(h, w, x0, r0, x0 + 12, r1 + 1, 0), C.rrect(h, w, x1 - 12, r0, x1, r1 + 1, 0))
    smooth = np.clip(cyl * 1.25 + 0.03, 0, 1)
    cap_col = np.stack([smooth, smooth, smooth * 1.05], -1)
    col = col * (1 - caps[..., None]) + cap_col * caps[..., None]
    red_base = np.stack([0.55 + 1.6 * cyl, 0.03 + 0.5 * cyl, 0.03 + 0.45 * cyl], -1)
    ring = np.maximum(rings[0], rings[1])
    col = col * (1 - ring[..., None]) + np.clip(red_base, 0, 1) * ring[..., None]
    # thin dark grooves either side of each ring
    for rmask in rings:
        edge = np.clip(C.blur(rmask, 0.6) - rmask, 0, 1) * 1.5
        col *= (1 - 0.6 * np.clip(edge, 0, 1))[..., None]
    # an index line across the middle of the bar, lined up with the scale ticks
    mid = (r0 + r1 + 1) / 2.0
    index = C.rrect(h, w, x0 + 24, mid - 0.75, x1 - 24, mid + 0.75, 0)
    col = col * (1 - index[..., None] * 0.9) + np.array([0.92, 0.92, 0.9]) * index[..., None] * 0.9
    C.over(img, np.clip(col, 0, 1), bar)
    # bevel the rounded ends so the bar reads as a solid part
    edge = np.clip(bar - C.rrect(h, w, x0 + 1.5, r0 + 1.0, x1 - 1.5, r1, 4), 0, 1)
    C.add_light(img, (1, 1, 1), edge * np.clip(1 - v * 2, 0, 1), 0.25)
    # rows 14-92 are solid across the bar
    img[r0:r1 + 1, int(x0) + 1:int(x1) - 1, 3] = 1.0
    return img
