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


def emblem(h, w, x0, y0, s):
    """An orange badge: a waveform whose peaks are pressed flat against a ceiling."""
    img = C.layer(h, w)
    badge = C.rrect(h, w, x0, y0, x0 + s, y0 + s, 7)
    P.drop_shadow(img, badge, 0.6, 1.2, 1.2, 0.45)
    ys, xs = C.grid(h, w)
    t = np.clip((ys - y0) / s, 0, 1)[..., None]
    C.over(img, C.rgb("#ffa640") * (1 - t) + C.rgb("#e4520a") * t, badge)
    P.bevel(img, badge, 1.6, 0.45, 0.4)
    # waveform bars: heights grow towards the middle, clipped flat at the top and bottom rails
    bars = np.zeros((h, w), np.float32)
    n = 7
    cx, cy = x0 + s / 2.0, y0 + s / 2.0
    ceiling = s * 0.30
    for i in range(n):
        bx = x0 + s * 0.17 + i * (s * 0.66) / (n - 1)
        amp = min(ceiling, s * (0.10 + 0.34 * np.sin(np.pi * (i + 0.5) / n) ** 0.7))
        bars = np.maximum(bars, C.rrect(h, w, bx - 1.3, cy - amp, bx + 1.3, cy + amp, 1.2))
    C.over(img, C.rgb("#2a1206"), np.roll(np.roll(bars, 1, 0), 0, 1), 0.25)
    C.over(img, C.rgb("#fff8ec"), bars)
    rails = np.maximum(C.rrect(h, w, x0 + s * 0.12, cy - ceiling - 2.6, x0 + s * 0.88, cy - ceiling - 1.4, 0.5),
                       C.rrect(h, w, x0 + s * 0.12, cy + ceiling + 1.4, x0 + s * 0.88, cy + ceiling + 2.6, 0.5))
    C.over(img, C.rgb("#fff8ec"), rails, 0.85)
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
