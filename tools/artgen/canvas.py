"""Raster primitives for the artwork: float RGBA layers, antialiased shapes, blur, lighting, text.

Every layer is a numpy float32 array of shape (h, w, 4), straight (not premultiplied) colour in 0..1.
Masks are float32 arrays of shape (h, w) holding coverage in 0..1.
"""
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

SUPER = 4  # supersampling factor for polygons and large lettering

FONT_DIRS = [
    "/usr/share/fonts/opentype/urw-base35",
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/dejavu",
]


def font_path(name):
    for d in FONT_DIRS:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(name)


def rgb(hexstr):
    hexstr = hexstr.lstrip("#")
    return np.array([int(hexstr[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], np.float32)


def layer(h, w, colour=None, alpha=0.0):
    out = np.zeros((h, w, 4), np.float32)
    if colour is not None:
        out[..., :3] = colour
    out[..., 3] = alpha
    return out


def grid(h, w):
    """Pixel-centre coordinates (ys, xs)."""
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    return ys + 0.5, xs + 0.5


# ---------------------------------------------------------------- shapes (signed distances)

def sdf_rrect(h, w, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle with edges at x0..x1, y0..y1 (pixel edges)."""
    ys, xs = grid(h, w)
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    qx = np.abs(xs - cx) - hx
    qy = np.abs(ys - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def sdf_circle(h, w, cx, cy, r):
    ys, xs = grid(h, w)
    return np.hypot(xs - cx, ys - cy) - r


def cover(sdf, soft=1.0):
    """Coverage from a signed distance, one pixel of antialiasing (wider when soft > 1)."""
    return np.clip(0.5 - sdf / soft, 0.0, 1.0).astype(np.float32)


def rrect(h, w, x0, y0, x1, y1, r, soft=1.0):
    return cover(sdf_rrect(h, w, x0, y0, x1, y1, r), soft)


def circle(h, w, cx, cy, r, soft=1.0):
    return cover(sdf_circle(h, w, cx, cy, r), soft)


def polygon(h, w, pts, ox=0.0, oy=0.0):
    """Antialiased coverage of a polygon given in pixel-edge coordinates."""
    s = SUPER
    im = Image.new("L", (w * s, h * s), 0)
    ImageDraw.Draw(im).polygon([((x + ox) * s, (y + oy) * s) for x, y in pts], fill=255)
    return downsample(np.asarray(im, np.float32) / 255.0, s)


def downsample(a, s):
    h, w = a.shape[0] // s, a.shape[1] // s
    return a.reshape(h, s, w, s, *a.shape[2:]).mean(axis=(1, 3)).astype(np.float32)


# ---------------------------------------------------------------- filters

def _kernel(sigma):
    r = max(1, int(np.ceil(sigma * 3)))
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    return (k / k.sum()).astype(np.float32), r


def blur(a, sigma, axis=None):
    """Separable gaussian blur with edge clamping; axis None blurs both axes."""
    if sigma <= 0:
        return a.astype(np.float32)
    out = a.astype(np.float32)
    axes = (0, 1) if axis is None else (axis,)
    for ax in axes:
        k, r = _kernel(sigma)
        pad = [(0, 0)] * out.ndim
        pad[ax] = (r, r)
        p = np.pad(out, pad, mode="edge")
        acc = np.zeros_like(out)
        n = out.shape[ax]
        for i, kv in enumerate(k):
            sl = [slice(None)] * out.ndim
            sl[ax] = slice(i, i + n)
            acc += kv * p[tuple(sl)]
        out = acc
    return out


def noise(h, w, seed):
    return np.random.default_rng(seed).standard_normal((h, w)).astype(np.float32)


def normalise(a):
    a = a - a.mean()
    return a / (a.std() + 1e-9)


def brushed(h, w, seed, length=30.0):
    """Horizontal brushing streaks, zero mean, unit deviation."""
    n = noise(h, w + 200, seed)
    streak = blur(n, length, axis=1)[:, 100:100 + w]
    fine = blur(noise(h, w + 60, seed + 1), 9.0, axis=1)[:, 30:30 + w]
    return normalise(normalise(streak) * 0.85 + normalise(fine) * 0.35)


def shade(height, light=(-0.6, -0.8, 0.9), strength=1.0):
    """Lambert-like shading term of a height field, 0 on flat ground, + facing the light."""
    gy, gx = np.gradient(height.astype(np.float32))
    nx, ny, nz = -gx * strength, -gy * strength, np.ones_like(gx)
    ln = np.array(light, np.float32)
    ln = ln / np.linalg.norm(ln)
    d = (nx * ln[0] + ny * ln[1] + nz * ln[2]) / np.sqrt(nx * nx + ny * ny + nz * nz)
    return (d - ln[2]).astype(np.float32)


# ---------------------------------------------------------------- compositing

def over(dst, colour, mask, opacity=1.0):
    """Paint a colour (rgb vector or (h, w, 3) array) through a coverage mask onto dst in place."""
    a = np.clip(mask * opacity, 0.0, 1.0)[..., None]
    col = np.broadcast_to(np.asarray(colour, np.float32), dst[..., :3].shape)
    da = dst[..., 3:4]
    oa = a + da * (1.0 - a)
    safe = np.where(oa > 1e-6, oa, 1.0)
    dst[..., :3] = (col * a + dst[..., :3] * da * (1.0 - a)) / safe
    dst[..., 3:4] = oa
    return dst


def over_layer(dst, src, x=0, y=0):
    """Composite an RGBA layer onto dst at an offset, in place (clipped to dst)."""
    h, w = src.shape[:2]
    H, W = dst.shape[:2]
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
    if x1 <= x0 or y1 <= y0:
        return dst
    s = src[y0 - y:y1 - y, x0 - x:x1 - x]
    over(dst[y0:y1, x0:x1], s[..., :3], s[..., 3])
    return dst


def add_light(dst, colour, mask, amount=1.0):
    """Additive light (screen-like) on the colour channels, alpha untouched."""
    c = np.asarray(colour, np.float32)
    dst[..., :3] = 1.0 - (1.0 - dst[..., :3]) * (1.0 - np.clip(mask[..., None] * amount * c, 0, 1))
    return dst


def multiply(dst, factor):
    """Darken or brighten the colour channels by a per-pixel factor."""
    f = factor if np.ndim(factor) == 0 else factor[..., None]
    dst[..., :3] = np.clip(dst[..., :3] * f, 0.0, 1.0)
    return dst


def to_image(a):
    return Image.fromarray((np.clip(a, 0, 1) * 255.0 + 0.5).astype(np.uint8), "RGBA")


def from_image(im):
    return np.asarray(im.convert("RGBA"), np.float32) / 255.0


# ---------------------------------------------------------------- lettering

def text_mask(h, w, text, font_file, size, x, y, anchor="mm", spacing=0.0, supersample=True, skew=0.0):
    """Coverage of a line of text; (x, y) is the anchor point in pixels.

    Small text is rendered at 1:1 so that FreeType's hinting keeps it crisp; large text is supersampled.
    spacing adds that many pixels between letters; skew slants it (positive leans right).
    """
    s = SUPER if supersample else 1
    font = ImageFont.truetype(font_path(font_file), int(round(size * s)))
    widths = [font.getlength(ch) for ch in text]
    total = sum(widths) + spacing * s * (len(text) - 1)
    im = Image.new("L", (w * s, h * s), 0)
    d = ImageDraw.Draw(im)
    asc, desc = font.getmetrics()
    bbox = font.getbbox("H")
    cap_top, cap_bottom = bbox[1], bbox[3]
    if anchor[0] == "m":
        cx = x * s - total / 2.0
    elif anchor[0] == "r":
        cx = x * s - total
    else:
        cx = x * s
    # vertical anchor on the capital height, so lettering centres optically
    cy = y * s - (cap_top + cap_bottom) / 2.0
    for ch, cw in zip(text, widths):
        d.text((cx, cy), ch, font=font, fill=255)
        cx += cw + spacing * s
    if skew:
        im = im.transform(im.size, Image.AFFINE, (1, skew, -skew * y * s, 0, 1, 0), resample=Image.BICUBIC)
    a = np.asarray(im, np.float32) / 255.0
    return downsample(a, s) if s > 1 else a
