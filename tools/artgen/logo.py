"""temp8: the product logo on a transparent ground, an emblem beside the Velmor wordmark."""
import numpy as np
from PIL import ImageFont

import canvas as C
import layout as L
import parts as P

WORD_FONT = "URWGothic-Demi.otf"
TAG_FONT = "NimbusSans-Bold.otf"
INK = C.rgb("#1d1f23")
ORANGE = C.rgb("#ff7a12")


def _fit_size(text, font_file, width, spacing):
    size = 40.0
    while size > 8:
        f = ImageFont.truetype(C.font_path(font_file), int(size * C.SUPER))
        total = sum(f.getlength(ch) for ch in text) / C.SUPER + spacing * (len(text) - 1)
        if total <= width:
            return size
        size -= 0.5
    return size


def _stroke(h, w, pts, width):
    from PIL import Image, ImageDraw
    k = C.SUPER
    im = Image.new("L", (w * k, h * k), 0)
    ImageDraw.Draw(im).line([(x * k, y * k) for x, y in pts], fill=255, width=int(width * k), joint="curve")
    return C.downsample(np.asarray(im, np.float32) / 255.0, k)


def emblem(h, w, x0, y0, s, unit=1.0):
    """An orange badge: a waveform whose peaks are pressed flat against a ceiling.

    unit scales the strokes, corners and shadow with the badge (1.0 at the logo's 36-pixel size)."""
    img = C.layer(h, w)
    badge = C.rrect(h, w, x0, y0, x0 + s, y0 + s, 7 * unit)
    P.drop_shadow(img, badge, 0.6 * unit, 1.2 * unit, 1.2 * unit, 0.45)
    ys, xs = C.grid(h, w)
    t = np.clip((ys - y0) / s, 0, 1)[..., None]
    C.over(img, C.rgb("#ffa640") * (1 - t) + C.rgb("#e4520a") * t, badge)
    P.bevel(img, badge, 1.6 * unit, 0.45, 0.4)
    # a waveform that swells from quiet to loud and is pressed flat against two ceilings
    cx, cy = x0 + s / 2.0, y0 + s / 2.0
    ceiling = s * 0.27
    pts = []
    for i in range(200):
        u = i / 199.0
        amp = s * (0.06 + 0.55 * u ** 1.4)
        y = np.clip(amp * np.sin(2 * np.pi * 3.25 * u), -ceiling, ceiling)
        pts.append((x0 + s * 0.15 + u * s * 0.70, cy - y))
    wave = _stroke(h, w, pts, 2.3 * unit)
    rails = np.maximum(C.rrect(h, w, x0 + s * 0.12, cy - ceiling - 3.2 * unit, x0 + s * 0.88, cy - ceiling - 2.0 * unit,
                               0.5 * unit),
                       C.rrect(h, w, x0 + s * 0.12, cy + ceiling + 2.0 * unit, x0 + s * 0.88, cy + ceiling + 3.2 * unit,
                               0.5 * unit))
    C.over(img, C.rgb("#7a2a00"), np.roll(np.maximum(wave, rails), max(1, int(round(unit))), 0), 0.35)
    C.over(img, C.rgb("#fff8ec"), wave)
    C.over(img, C.rgb("#fff8ec"), rails, 0.8)
    return img


def logo():
    w, h = L.LOGO_SIZE
    img = C.layer(h, w)
    s = 36.0
    C.over_layer(img, emblem(h, w, 1.0, 4.0, s))
    text_x0, text_x1 = 44.0, w - 2.0
    spacing = 1.0
    size = _fit_size("VELMOR", WORD_FONT, text_x1 - text_x0, spacing)
    word = C.text_mask(h, w, "VELMOR", WORD_FONT, size, text_x0, 18.5, anchor="lm", spacing=spacing)
    # printed dark with a bright lower lip, as if inlaid in the metal
    lip = np.clip(np.roll(word, 1, 0) - word, 0, 1)
    C.over(img, (1, 1, 1), lip, 0.55)
    ys = np.arange(h, dtype=np.float32)[:, None, None]
    ink = INK[None, None, :] * (1.2 - 0.3 * np.clip((ys - 8) / 22.0, 0, 1))
    C.over(img, np.clip(ink * np.ones((1, w, 1)), 0, 1), word)
    tag = C.text_mask(h, w, "LOUDNESS MAXIMIZER", TAG_FONT, 7.0, (text_x0 + text_x1) / 2.0 + 0.5, 38.0,
                      spacing=1.05, supersample=False)
    C.over(img, C.rgb("#c2500a"), tag)
    rule = C.rrect(h, w, text_x0 + 1, 31.0, text_x1, 32.0, 0)
    C.over(img, ORANGE, rule, 0.9)
    return img
