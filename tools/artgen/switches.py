"""Switch sprites: the Enable key (temp6), the Monitor and Safe levers (temp9, temp11) and the Turbo plate
(temp13). Each sprite stacks the off frame above the on frame."""
import numpy as np

import canvas as C
import layout as L
import parts as P


def stack(off, on):
    return np.concatenate([off, on], axis=0)


# ---------------------------------------------------------------- Enable key

BOLT = [(25.5, 8.0), (13.5, 24.5), (21.0, 24.5), (17.5, 36.0), (30.5, 19.0), (23.0, 19.0), (27.5, 8.0)]


def enable_frame(ground, on):
    """One 44 x 44 frame drawn over the black well of the background (so it is opaque and seamless)."""
    h, w = L.ENABLE_SIZE[1], L.ENABLE_SIZE[0]
    img = ground.copy()
    key = C.rrect(h, w, 3, 3, 41, 41, 5)
    P.drop_shadow(img, key, 0.5, 1.5, 1.8, 0.8)
    ys, xs = C.grid(h, w)
    t = np.clip((ys - 3) / 38.0, 0, 1)[..., None]
    if on:
        face = C.rgb("#ffb347") * (1 - t) + C.rgb("#f06a0a") * t
        glow_edge = C.blur(key, 2.5) * (1 - key)
        C.over(img, C.rgb("#ff6a00"), glow_edge, 0.6)
    else:
        face = C.rgb("#8e9197") * (1 - t) + C.rgb("#5e6166") * t
    C.over(img, face, key)
    # a shallow dished top: brighter rim at the upper left, darker at the lower right
    P.bevel(img, key, 2.2, 0.45 if not on else 0.3, 0.45)
    dish = C.rrect(h, w, 7, 7, 37, 37, 4, soft=4.0)
    C.multiply(img, 1.0 - 0.06 * dish * (1 - t[..., 0]))
    bolt = C.polygon(h, w, BOLT)
    if on:
        C.over(img, C.rgb("#fff6d8"), C.blur(bolt, 1.5), 0.7)
        C.over(img, C.rgb("#fffbef"), bolt)
    else:
        # moulded into the key: dark fill with a light lower lip
        lip = np.clip(np.roll(bolt, 1, 0) - bolt, 0, 1)
        C.over(img, C.rgb("#3a3c40"), bolt)
        C.add_light(img, (1, 1, 1), lip, 0.35)
    img[..., 3] = 1.0
    return img


def enable_sprite(background):
    x, y = L.ENABLE_AT
    w, h = L.ENABLE_SIZE
    ground = background[y:y + h, x:x + w].copy()
    return stack(enable_frame(ground, False), enable_frame(ground, True))


# ---------------------------------------------------------------- toggle levers

def lever_frame(socket_x, lamp_x, on):
    """Transparent 94 x 85 frame: the chrome bat on its socket and the indicator lamp."""
    w, h = L.LEVER_FRAME
    oy = L.MONITOR_AT[1]
    sy = L.SOCKET_Y - oy
    ly = L.LAMP_Y - oy
    img = C.layer(h, w)
    if on:
        tip = (socket_x, sy - 46.0)
        base_r, tip_r, ball_r = 3.6, 2.4, 4.6
    else:
        tip = (socket_x, sy + 9.5)
        base_r, tip_r, ball_r = 3.8, 3.4, 4.9
    bat = _bat(h, w, (socket_x, sy), tip, base_r, tip_r)
    ball = C.circle(h, w, tip[0], tip[1], ball_r)
    body = np.maximum(bat, ball)
    P.drop_shadow(img, body, 3.0, 3.0 if on else 1.5, 2.0, 0.55)
    ys, xs = C.grid(h, w)
    # chrome shading across the bat: a bright streak left of centre, dark edges
    u = np.clip((xs - socket_x) / (base_r + 1.0), -1, 1)
    across = 0.35 + 0.6 * np.exp(-((u + 0.3) / 0.35) ** 2) + 0.15 * np.exp(-((u - 0.65) / 0.15) ** 2)
    along = np.clip((ys - tip[1]) / (sy - tip[1] + 1e-3), 0, 1) if on else np.clip((tip[1] - ys) / (tip[1] - sy), 0, 1)
    bat_col = np.clip(across * (0.8 + 0.25 * along), 0, 1)
    C.over(img, np.stack([bat_col * 0.94, bat_col * 0.96, bat_col], -1), bat)
    # the ball end, polished
    d = np.hypot(xs - tip[0] + ball_r * 0.3, ys - tip[1] + ball_r * 0.35) / ball_r
    ball_col = np.clip(0.25 + 0.8 * np.exp(-(d / 0.45) ** 2) + 0.25 * (1 - np.clip(d, 0, 1)), 0, 1)
    C.over(img, np.stack([ball_col * 0.94, ball_col * 0.96, ball_col], -1), ball)
    # the threaded bushing the bat pivots in
    bush = C.circle(h, w, socket_x, sy, 4.4)
    dd = np.hypot(xs - socket_x + 1.2, ys - sy + 1.2) / 4.4
    bcol = np.clip(0.3 + 0.6 * (1 - np.clip(dd, 0, 1)), 0, 1)
    if on:
        C.over(img, np.stack([bcol * 0.94, bcol * 0.96, bcol], -1), bush * (1 - np.clip(bat * (ys < sy), 0, 1) * 0))
        C.over(img, np.stack([bat_col * 0.94, bat_col * 0.96, bat_col], -1), bat * (ys < sy - 2))
    else:
        C.over(img, np.stack([bcol * 0.94, bcol * 0.96, bcol], -1), bush)
        C.over(img, np.stack([bat_col * 0.94, bat_col * 0.96, bat_col], -1), bat * (ys > sy + 2))
        C.over(img, np.stack([ball_col * 0.94, ball_col * 0.96, ball_col], -1), ball)
    P.lamp_lens(img, lamp_x, ly, L.LAMP_R, on)
    return img


def _bat(h, w, base, tip, r0, r1):
    (x0, y0), (x1, y1) = base, tip
    ys, xs = C.grid(h, w)
    vx, vy = x1 - x0, y1 - y0
    ln2 = vx * vx + vy * vy
    t = np.clip(((xs - x0) * vx + (ys - y0) * vy) / ln2, 0, 1)
    px, py = x0 + t * vx, y0 + t * vy
    r = r0 + (r1 - r0) * t
    return C.cover(np.hypot(xs - px, ys - py) - r)


def lever_sprite(side):
    if side == "monitor":
        fx = L.MONITOR_AT[0]
        sx, lx = L.SOCKET_LEFT_X - fx, L.LAMP_LEFT_X - fx
    else:
        fx = L.SAFE_AT[0]
        sx, lx = L.SOCKET_RIGHT_X - fx, L.LAMP_RIGHT_X - fx
    return stack(lever_frame(sx, lx, False), lever_frame(sx, lx, True))


# ---------------------------------------------------------------- Turbo plate

TURBO_FONT = "URWGothic-Demi.otf"


def turbo_frame(on):
    w, h = L.TURBO_FRAME
    img = C.layer(h, w)
    plate = C.rrect(h, w, 0, 0, w, h, 4)
    ys, xs = C.grid(h, w)
    t = np.clip(ys / h, 0, 1)[..., None]
    glass = C.rgb("#17090a") * (1 - t) + C.rgb("#070303") * t
    C.over(img, glass, plate)
    letters = C.text_mask(h, w, "TURBO", TURBO_FONT, 40, w / 2.0, h / 2.0 + 0.5, spacing=3.0)
    if on:
        bloom = C.blur(letters, 5.0)
        C.add_light(img, C.rgb("#ff2200"), np.clip(bloom * 1.6, 0, 1) * plate, 0.9)
        C.add_light(img, C.rgb("#ff3a00"), np.clip(C.blur(letters, 1.8) * 1.4, 0, 1) * plate, 0.9)
        inner = np.clip(C.blur(letters, 1.0) * letters, 0, 1) ** 2
        col = C.rgb("#ff3d0c")[None, None, :] * (1 - inner[..., None]) + C.rgb("#ffc060")[None, None, :] * inner[..., None]
        C.over(img, col, letters)
    else:
        col = np.broadcast_to(C.rgb("#4a0d08"), (h, w, 3)).copy()
        col *= (1.1 - 0.3 * t)
        C.over(img, col, letters)
        edge = np.clip(np.roll(letters, 1, 0) - letters, 0, 1)
        C.add_light(img, C.rgb("#ff4020"), edge, 0.08)
    # smoked glass: a reflection across the upper part and a thin bright rim
    refl = np.clip(1.0 - ys / (h * 0.45), 0, 1) * np.clip((xs * 0.12 - ys * 0.5 + 10) / 8, 0, 1)
    C.add_light(img, (1, 1, 1), refl * plate, 0.06)
    rim = plate - C.rrect(h, w, 1, 1, w - 1, h - 1, 3)
    C.add_light(img, (1, 1, 1), np.clip(rim, 0, 1) * np.clip(1 - t[..., 0] * 1.6, 0, 1), 0.25)
    img[..., 3] = plate
    return img


def turbo_sprite():
    return stack(turbo_frame(False), turbo_frame(True))
