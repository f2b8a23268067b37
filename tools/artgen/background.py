"""The window background (temp1, temp3) and the read-out panel overlay (temp2)."""
import numpy as np

import canvas as C
import layout as L
import parts as P
import readout as R

W, H = L.WINDOW_W, L.WINDOW_H
GLASS = (82, 13, 175, 54)          # read-out glass, pixel edges (temp2's region)
BEZEL = (75, 6, 182, 61)
ENABLE_WELL = (8, 6, 60, 58)
TRACK = (98, 72, 250, 474)         # the recessed channel of the level track
TURBO_WELL = (69, 489, 281, 563)
PLATE_Y = (574, 593)
MONITOR_PLATE = (95, 170)
SAFE_PLATE = (180, 255)
UNIT_X = (156, 173)
ORANGE = C.rgb("#ff8a1c")
ORANGE_DIM = C.rgb("#3a1a0a")
MONO = "NimbusSans-Bold.otf"


def faceplate():
    img = P.faceplate_metal(H, W, seed=11)
    # engraved section lines above and below the level track
    for y in (63, 482):
        C.over(img, (0.25, 0.26, 0.28), C.rrect(H, W, 4, y, W - 4, y + 1, 0), 0.6)
        C.over(img, (1, 1, 1), C.rrect(H, W, 4, y + 1, W - 4, y + 2, 0), 0.45)
    # outer frame: rounded bevel all round the window
    frame = C.rrect(H, W, 0, 0, W, H, 0)
    inner = C.rrect(H, W, 3, 3, W - 3, H - 3, 3)
    rim = frame - inner
    ys, xs = C.grid(H, W)
    towards_light = np.clip(((W - xs) / W + (H - ys) / H) - 1.0, -1, 1)
    C.add_light(img, (1, 1, 1), rim * np.clip(towards_light, 0, 1) * 1.4, 0.5)
    C.multiply(img, 1.0 - rim * np.clip(-towards_light, 0, 1) * 0.6)
    C.over(img, (0.05, 0.05, 0.06), frame - C.rrect(H, W, 1, 1, W - 1, H - 1, 1), 0.8)
    return img


def readout_panel(img, unit):
    x0, y0, x1, y1 = BEZEL
    bezel = C.rrect(H, W, x0, y0, x1, y1, 5)
    P.drop_shadow(img, bezel, 1, 2, 2.0, 0.4)
    col = np.broadcast_to(C.rgb("#2b2d31"), (H, W, 3)).copy()
    col *= (1.0 + 0.1 * C.brushed(H, W, 21))[..., None]
    C.over(img, col, bezel)
    P.bevel(img, bezel, 2.0, 0.45, 0.55)
    gx0, gy0, gx1, gy1 = GLASS
    glass = C.rrect(H, W, gx0, gy0, gx1, gy1, 2.5)
    ys, xs = C.grid(H, W)
    t = np.clip((ys - gy0) / (gy1 - gy0), 0, 1)
    floor = np.stack([0.075 - 0.03 * t, 0.035 - 0.015 * t, 0.03 - 0.012 * t], -1)
    P.recess(img, glass, floor, depth=2.0)
    # unlit segments behind the smoked glass
    ghost = np.zeros((H, W), np.float32)
    for gx in L.DIGIT_XS[1:] + (L.TENTHS_X,):
        ghost = np.maximum(ghost, R.glyph_mask("8", H, W, gx, L.GLYPH_Y))
    ghost = np.maximum(ghost, C.rrect(H, W, L.POINT_X + 1, L.GLYPH_Y + 25, L.POINT_X + 7, L.GLYPH_Y + 31, 2.2))
    C.over(img, C.rgb("#2a1208"), ghost * glass, 0.45)
    # unit signs, one lit and one dimmed
    ux = (UNIT_X[0] + UNIT_X[1]) / 2.0
    pct = C.text_mask(H, W, "%", MONO, 11, ux, 24.5, supersample=False)
    db = C.text_mask(H, W, "dB", MONO, 10, ux, 42.5, supersample=False)
    for mask, on in ((pct, unit == "pct"), (db, unit == "db")):
        if on:
            C.over(img, C.rgb("#ff5a00"), C.blur(mask, 1.2), 0.6)
            C.over(img, ORANGE, mask)
        else:
            C.over(img, ORANGE_DIM, mask, 0.9)
    # the glass itself: a faint sheen across its upper half
    sheen = np.clip((xs - gx0) * 0.25 - (ys - gy0) * 1.0 + 4, 0, 1) * np.clip(1 - (ys - gy0) / 18.0, 0, 1)
    C.add_light(img, (1, 1, 1), sheen * glass, 0.05)
    return img


def enable_well(img):
    x0, y0, x1, y1 = ENABLE_WELL
    well = C.rrect(H, W, x0, y0, x1, y1, 5)
    P.recess(img, well, C.rgb("#08090a"), depth=2.0)
    return img


def track(img):
    x0, y0, x1, y1 = TRACK
    ch = C.rrect(H, W, x0, y0, x1, y1, 10)
    ys, xs = C.grid(H, W)
    floor = C.rgb("#1b1c1f")
    P.recess(img, ch, floor, depth=3.0, seed=31, texture=0.08)
    # the centre slot the thumb's stem rides in
    slot = C.rrect(H, W, 168, y0 + 14, 180, y1 - 14, 6)
    P.recess(img, slot, C.rgb("#030303"), depth=1.5)
    # fine vertical ribs on the channel floor
    ribs = (np.mod(xs, 4.0) < 1.0).astype(np.float32) * ch * (1 - C.blur(slot, 1.0))
    C.multiply(img, 1.0 - 0.12 * ribs)
    # the two rails, polished rods held by brackets at both ends
    for (c0, c1) in L.RAIL_COLUMNS:
        rod = C.rrect(H, W, c0, y0 + 6, c1 + 1, y1 - 6, 2)
        P.drop_shadow(img, rod, 3, 2, 2.5, 0.6)
        u = np.clip((xs - c0) / (c1 + 1 - c0), 0, 1)
        prof = 0.18 + 0.75 * np.exp(-((u - 0.32) / 0.16) ** 2) + 0.25 * np.exp(-((u - 0.8) / 0.08) ** 2)
        prof = prof * (0.85 + 0.15 * np.sin(np.clip((ys - y0) / (y1 - y0), 0, 1) * np.pi))
        col = np.stack([prof * 0.95, prof * 0.97, prof], -1)
        C.over(img, np.clip(col, 0, 1), rod)
        for by in (y0 + 2, y1 - 14):
            br = C.rrect(H, W, c0 - 8, by, c1 + 9, by + 12, 2)
            P.drop_shadow(img, br, 1, 1.5, 1.5, 0.6)
            bcol = np.broadcast_to(C.rgb("#8d9096"), (H, W, 3)).copy()
            bcol *= (1.0 + 0.06 * C.brushed(H, W, 41))[..., None]
            C.over(img, bcol, br)
            P.bevel(img, br, 1.2, 0.55, 0.55)
            P.screw(img, (c0 + c1 + 1) / 2.0, by + 6, 3.0, angle=0.4 + by * 0.01)
    return img


def scale(img):
    """Tick marks beside the track, the MAX and OFF plates, a level wedge and numbers."""
    top, bottom = L.thumb_centre_y(1.0), L.thumb_centre_y(0.0)
    ticks = np.zeros((H, W), np.float32)
    for i in range(21):
        v = i / 20.0
        y = bottom + (top - bottom) * v
        major = i % 5 == 0
        mid = i % 2 == 0
        ln = 16 if major else (11 if mid else 7)
        th = 1.6 if major else 1.0
        ticks = np.maximum(ticks, C.rrect(H, W, 95 - ln, y - th / 2, 95, y + th / 2, 0))
        ticks = np.maximum(ticks, C.rrect(H, W, 253, y - th / 2, 253 + ln, y + th / 2, 0))
    P.print_dark(img, ticks)
    for i in range(0, 11, 2):
        v = i / 10.0
        y = bottom + (top - bottom) * v
        txt = str(i * 10)
        P.print_dark(img, C.text_mask(H, W, txt, MONO, 9, 274, y, anchor="lm", supersample=False))
    # a wedge that widens towards full level
    wedge = C.polygon(H, W, [(48, bottom - 22), (52, bottom - 22), (58, top + 22), (42, top + 22)])
    ys = np.arange(H, dtype=np.float32)[:, None]
    shade = np.clip((ys - (top + 22)) / (bottom - top - 44), 0, 1)
    col = np.stack([0.16 + 0.1 * shade, 0.17 + 0.1 * shade, 0.19 + 0.1 * shade], -1) * np.ones((1, W, 1))
    C.over(img, col, wedge, 0.9)
    P.name_plate(img, 22, top - 10, 78, top + 10, "MAX", seed=51)
    P.name_plate(img, 22, bottom - 10, 78, bottom + 10, "OFF", seed=52)
    for (sx, sy) in ((14, 76), (W - 14, 76), (14, 470), (W - 14, 470)):
        P.screw(img, sx, sy, 4.5, angle=0.3 + 0.01 * (sx + sy))
    return img


def _hex_holes(x0, y0, x1, y1, r=3.3, pitch=7.8):
    """Hexagonal perforation inside a box: a mask of the holes and a mask of each hole's distance from centre."""
    ys, xs = C.grid(H, W)
    holes = np.zeros((H, W), np.float32)
    row_h = pitch * np.sqrt(3) / 2.0
    cy = (y0 + y1) / 2.0
    cx = (x0 + x1) / 2.0
    rows = int((y1 - y0) / row_h) + 2
    cols = int((x1 - x0) / pitch) + 2
    s = C.SUPER
    from PIL import Image, ImageDraw
    im = Image.new("L", (W * s, H * s), 0)
    d = ImageDraw.Draw(im)
    for j in range(-rows, rows + 1):
        py = cy + j * row_h
        off = (pitch / 2.0) if j % 2 else 0.0
        for i in range(-cols, cols + 1):
            px = cx + i * pitch + off
            if px - r < x0 + 2 or px + r > x1 - 2 or py - r < y0 + 2 or py + r > y1 - 2:
                continue
            pts = [((px + r * np.cos(a)) * s, (py + r * np.sin(a)) * s)
                   for a in np.arange(6) * np.pi / 3 + np.pi / 6]
            d.polygon(pts, fill=255)
    return C.downsample(np.asarray(im, np.float32) / 255.0, s)


def grille(img, box, lit, seed):
    x0, y0, x1, y1 = box
    well = C.rrect(H, W, x0, y0, x1, y1, 4)
    P.recess(img, well, C.rgb("#3a3c40"), depth=1.5, seed=seed, texture=0.06)
    holes = _hex_holes(x0, y0, x1, y1)
    ys, xs = C.grid(H, W)
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    dist = np.hypot((xs - cx) / ((x1 - x0) / 2.0), (ys - cy) / ((y1 - y0) / 2.0))
    if lit:
        heat = np.clip(1.15 - 0.75 * dist, 0, 1)
        heat = heat * (0.9 + 0.1 * C.blur(C.noise(H, W, seed), 2.0) * 3)
        heat = np.clip(heat, 0, 1)
        col = np.stack([np.ones_like(heat), 0.3 + 0.45 * heat, 0.02 + 0.2 * heat ** 2], -1)
        # inner wall of each hole in shade at the top, so the light looks behind the plate
        inside = np.clip(holes - 0.6 * np.roll(np.clip(1 - holes, 0, 1), 1, 0) * holes, 0, 1)
        C.over(img, col * (0.55 + 0.45 * inside[..., None]), holes)
        bloom = C.blur(holes * heat, 2.5) * well
        C.add_light(img, C.rgb("#ff6a10"), bloom, 0.55)
        spill = C.blur(well, 3.0) * (1 - well) * heat.clip(0.3, 1)
        C.add_light(img, C.rgb("#ff5a00"), spill, 0.25)
    else:
        col = C.rgb("#050505")
        C.over(img, col, holes)
    # bevel round each hole: lit lower edge, dark upper edge
    h_up = np.clip(np.roll(holes, -1, 0) - holes, 0, 1)
    C.add_light(img, (1, 1, 1), h_up * well, 0.25)
    return img


def bottom(img, turbo_lit):
    x0, y0, x1, y1 = TURBO_WELL
    P.recess(img, C.rrect(H, W, x0, y0, x1, y1, 5), C.rgb("#050506"), depth=1.5)
    grille(img, L.GRILLE_LEFT, turbo_lit, 61)
    grille(img, L.GRILLE_RIGHT, turbo_lit, 62)
    py0, py1 = PLATE_Y
    P.name_plate(img, MONITOR_PLATE[0], py0, MONITOR_PLATE[1], py1, "MONITOR", size=9.5, spacing=1.0, seed=71)
    P.name_plate(img, SAFE_PLATE[0], py0, SAFE_PLATE[1], py1, "SAFE", size=9.5, spacing=1.6, seed=72)
    for sx in (L.SOCKET_LEFT_X, L.SOCKET_RIGHT_X):
        P.chrome_ring(img, sx, L.SOCKET_Y, 12.5, 5.5, hex_nut=True)
        P.chrome_ring(img, sx, L.SOCKET_Y, 7.5, 4.5)
        C.over(img, C.rgb("#050505"), C.circle(H, W, sx, L.SOCKET_Y, 4.6))
    for lx in (L.LAMP_LEFT_X, L.LAMP_RIGHT_X):
        P.chrome_ring(img, lx, L.LAMP_Y, L.LAMP_R + 2.8, L.LAMP_R - 0.2)
        P.lamp_lens(img, lx, L.LAMP_Y, L.LAMP_R, False)
    return img


def render(turbo_lit=False, unit="pct"):
    img = faceplate()
    enable_well(img)
    readout_panel(img, unit)
    track(img)
    scale(img)
    bottom(img, turbo_lit)
    img[..., 3] = 1.0
    return img


def images():
    """temp1, temp2, temp3 as float layers."""
    base = render(False, "pct")
    lit = render(True, "pct")
    db = render(False, "db")
    r0, r1 = L.GRILLE_ROWS
    temp3 = base.copy()
    temp3[r0:r1 + 1] = lit[r0:r1 + 1]      # only the grille band lights up
    x, y = L.READOUT_AT
    w, h = L.READOUT_SIZE
    temp2 = db[y:y + h, x:x + w].copy()
    return base, temp2, temp3
