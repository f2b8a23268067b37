"""Hardware details shared by several images: recesses, bevels, screws, name plates, chrome rings."""
import numpy as np

import canvas as C

SILVER = C.rgb("#c9ccd1")
ANODISED = C.rgb("#17181b")
PLATE_FONT = "NimbusSans-Bold.otf"


def faceplate_metal(h, w, seed, base=C.rgb("#b9bcc1"), amount=0.03):
    """Brushed aluminium: horizontal streaks over a soft vertical light fall-off."""
    out = C.layer(h, w, base, 1.0)
    streaks = C.brushed(h, w, seed)
    ys = (np.arange(h, dtype=np.float32)[:, None] + 0.5) / h
    xs = (np.arange(w, dtype=np.float32)[None, :] + 0.5) / w
    # a broad sheen band as if lit from the upper left
    sheen = 1.0 + 0.07 * np.exp(-((xs * 0.8 + ys * 0.6 - 0.45) / 0.35) ** 2) - 0.05 * ys
    C.multiply(out, sheen * (1.0 + amount * streaks))
    return out


def recess(dst, mask, floor, depth=2.0, seed=0, texture=0.0):
    """Sink a region into the plate: fill it with a floor colour and light its walls from the upper left."""
    h, w = mask.shape
    fill = np.broadcast_to(np.asarray(floor, np.float32), (h, w, 3)).copy()
    if texture:
        fill *= (1.0 + texture * C.brushed(h, w, seed))[..., None]
    # inner shadow: the wall nearest the light throws shade onto the floor
    inner = C.blur(1.0 - mask, depth)
    shadow = np.clip(np.roll(np.roll(inner, int(depth), 0), int(depth), 1) * 1.6, 0, 1)
    fill *= (1.0 - 0.75 * shadow)[..., None]
    C.over(dst, fill, mask)
    # lit lower-right rim, dark upper-left rim just outside the opening
    edge = C.blur(mask, 0.7)
    height = -edge
    s = C.shade(height * 3.0)
    rim = (1.0 - mask) * np.clip(C.blur(mask, 1.2) * 3, 0, 1)
    C.add_light(dst, (1, 1, 1), np.clip(s, 0, 1) * rim, 0.8)
    C.multiply(dst, 1.0 + np.clip(s, -1, 0) * rim * 0.9)
    return dst


def bevel(dst, mask, width=1.5, light=0.5, dark=0.45):
    """Raised edge on a shape: highlight facing the upper left, shade facing the lower right."""
    height = C.blur(mask, width)
    s = C.shade(height * 4.0) * mask
    C.add_light(dst, (1, 1, 1), np.clip(s, 0, 1), light)
    C.multiply(dst, 1.0 + np.clip(s, -1, 0) * dark)
    return dst


def drop_shadow(dst, mask, dx=1.0, dy=2.0, sigma=2.0, opacity=0.45):
    sh = C.blur(np.roll(np.roll(mask, int(round(dy)), 0), int(round(dx)), 1), sigma)
    C.over(dst, (0, 0, 0), sh, opacity)
    return dst


def screw(dst, cx, cy, r=4.5, seed=0, angle=0.6):
    """A countersunk cross-head screw."""
    h, w = dst.shape[:2]
    drop_shadow(dst, C.circle(h, w, cx, cy, r + 0.6), 0.6, 0.8, 1.0, 0.35)
    head = C.circle(h, w, cx, cy, r)
    ys, xs = C.grid(h, w)
    dome = np.clip(1.0 - ((xs - cx) ** 2 + (ys - cy) ** 2) / (r * r), 0, 1) ** 0.5
    base = C.rgb("#a8abb0")
    metal = np.broadcast_to(base, (h, w, 3)).copy()
    s = C.shade(dome * r * 0.9)
    metal = np.clip(metal * (1.0 + 0.9 * s)[..., None], 0, 1)
    C.over(dst, metal, head)
    # cross slot
    ca, sa = np.cos(angle), np.sin(angle)
    u = (xs - cx) * ca + (ys - cy) * sa
    v = -(xs - cx) * sa + (ys - cy) * ca
    arm = r * 0.62
    slot = np.maximum(
        C.cover(np.maximum(np.abs(u) - arm, np.abs(v) - 0.6)),
        C.cover(np.maximum(np.abs(v) - arm, np.abs(u) - 0.6)))
    C.over(dst, C.rgb("#2a2b2e"), slot * head, 0.9)
    hl = np.roll(np.roll(slot, 1, 0), 1, 1) * (1 - slot) * head
    C.add_light(dst, (1, 1, 1), hl, 0.35)
    # thin dark ring where the head meets the hole
    ring = np.clip(C.circle(h, w, cx, cy, r + 0.5) - head, 0, 1)
    C.over(dst, (0.1, 0.1, 0.11), ring, 0.55)
    return dst


def name_plate(dst, x0, y0, x1, y1, text, size=9.5, spacing=1.2, seed=0, screws=False):
    """A black anodised plate, raised a little, with its lettering engraved down to bright metal."""
    h, w = dst.shape[:2]
    plate = C.rrect(h, w, x0, y0, x1, y1, 2.0)
    drop_shadow(dst, plate, 0.8, 1.2, 1.2, 0.5)
    col = np.broadcast_to(ANODISED, (h, w, 3)).copy()
    ys = (np.arange(h, dtype=np.float32)[:, None] + 0.5 - y0) / max(1.0, y1 - y0)
    col *= (1.15 - 0.3 * np.clip(ys, 0, 1))[..., None]
    col *= (1.0 + 0.12 * C.brushed(h, w, seed))[..., None]
    C.over(dst, col, plate)
    bevel(dst, plate, 0.8, 0.35, 0.5)
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    if screws:
        for sx in (x0 + 5.5, x1 - 5.5):
            screw(dst, sx, cy, 2.4, seed, 0.3)
    engrave(dst, C.text_mask(h, w, text, PLATE_FONT, size, cx, cy, spacing=spacing, supersample=False) * plate)
    return dst


def engrave(dst, mask, colour=None):
    """Cut lettering into a dark plate: bright metal floor with the upper wall in shade."""
    colour = SILVER if colour is None else colour
    upper = np.clip(mask - np.roll(mask, 1, 0), 0, 1)
    lit = np.broadcast_to(colour, mask.shape + (3,)).copy()
    lit *= (1.0 - 0.35 * upper)[..., None]
    C.over(dst, lit, mask)
    return dst


def print_dark(dst, mask, colour=C.rgb("#24262a"), opacity=0.92):
    """Screen-printed dark ink on metal."""
    C.over(dst, colour, mask, opacity)
    return dst


def chrome_ring(dst, cx, cy, r_out, r_in, seed=0, hex_nut=False):
    """A polished ring (socket nut or lamp bezel); a hexagonal outline when hex_nut is set."""
    h, w = dst.shape[:2]
    ys, xs = C.grid(h, w)
    dx, dy = xs - cx, ys - cy
    rad = np.hypot(dx, dy)
    if hex_nut:
        ang = np.arctan2(dy, dx)
        sector = np.mod(ang + np.pi / 6, np.pi / 3) - np.pi / 6
        hexr = rad * np.cos(sector)
        outer = C.cover(hexr - r_out)
    else:
        outer = C.cover(rad - r_out)
    inner = C.cover(rad - r_in)
    ring = np.clip(outer - inner, 0, 1)
    drop_shadow(dst, outer, 1.0, 1.5, 1.5, 0.5)
    # a rounded profile: domes up between the two radii
    t = np.clip((rad - r_in) / max(1e-3, (r_out - r_in)), 0, 1)
    height = np.sin(t * np.pi) * (r_out - r_in) * 0.5 * ring
    if hex_nut:
        height = np.where(rad < r_in + (r_out - r_in) * 0.55, height, (r_out - r_in) * 0.25) * ring
    s = C.shade(C.blur(height, 0.6), strength=1.6)
    # chrome: dark body, strong highlights, a reflected horizon
    horizon = 0.55 + 0.3 * np.tanh((cy - ys) / (r_out * 0.5))
    base = np.clip(horizon + 0.75 * s, 0.05, 1.0)
    col = np.stack([base * 0.93, base * 0.95, base], -1)
    C.over(dst, col, ring)
    return dst


def lamp_lens(dst, cx, cy, r, lit_on):
    """A domed indicator lens: dark amber glass when off, bright orange with a halo when on."""
    h, w = dst.shape[:2]
    lens = C.circle(h, w, cx, cy, r)
    ys, xs = C.grid(h, w)
    d = np.hypot(xs - cx, ys - cy) / r
    if lit_on:
        halo = np.exp(-np.clip(np.hypot(xs - cx, ys - cy) - r, 0, None) / 3.2) * (1 - lens)
        C.over(dst, C.rgb("#ff6a00"), halo * (1.0 - C.circle(h, w, cx, cy, r + 2.5, 0.5) * 0) , 0.55)
        centre = np.clip(1.0 - d, 0, 1)
        col = C.rgb("#ff6a08")[None, None, :] * (1 - centre[..., None]) + C.rgb("#fff0b0")[None, None, :] * centre[..., None] ** 1.5
        C.over(dst, col, lens)
    else:
        col = C.rgb("#3b1606")[None, None, :] * (1.0 - 0.5 * np.clip(d, 0, 1))[..., None]
        C.over(dst, col, lens)
    # specular glint on the dome
    glint = C.circle(h, w, cx - r * 0.35, cy - r * 0.4, r * 0.32, soft=1.6)
    C.add_light(dst, (1, 1, 1), glint * lens, 0.75 if not lit_on else 0.5)
    return dst
