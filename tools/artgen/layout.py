"""Where things sit in the 350 x 600 window; the editor code places the images at these corners."""

WINDOW_W, WINDOW_H = 350, 600

# Image corners in window coordinates (drawn at natural size by the editor).
ENABLE_AT = (12, 10)        # temp6 frame, 44 x 44
READOUT_AT = (82, 13)       # temp2, 93 x 41
TURBO_AT = (72, 492)        # temp13 frame, 207 x 69
SAFE_AT = (256, 515)        # temp11 frame, 94 x 85
MONITOR_AT = (0, 515)       # temp9 frame, 94 x 85
LOGO_AT = (185, 11)         # temp8, 159 x 48
SLIDER_AT = (0, 65)         # level slider, 350 x 416
SLIDER_H = 416

# Read-out glyph columns (hundreds, tens, units, point, tenths) and their top edge.
DIGIT_XS = (78, 96, 114)
POINT_X = 132
TENTHS_X = 136
GLYPH_Y = 18

# Sizes.
READOUT_SIZE = (93, 41)
DIGIT_CELL = (18, 31)
DOT_SIZE = (8, 34)
ENABLE_SIZE = (44, 44)
LEVER_FRAME = (94, 85)
TURBO_FRAME = (207, 69)
RAIL_SIZE = (350, 103)
THUMB_SIZE = (350, 155)
LOGO_SIZE = (159, 48)

# The two rails of the level track (inclusive column ranges) and the thumb's solid rows.
RAIL_COLUMNS = ((116, 127), (220, 231))
THUMB_SOLID_ROWS = (14, 92)
THUMB_X = (90, 260)          # left and right end of the knurled bar

# Thumb top edge in slider coordinates at value 1 and 0, and the rail highlight's top edge.
THUMB_TOP = (-2, 305)
RAIL_TOP = (42, 294)

# Grille band that lights up with Turbo (inclusive rows) and the grille boxes.
GRILLE_ROWS = (487, 565)
GRILLE_LEFT = (8, 489, 64, 563)     # x0, y0, x1, y1 (pixel edges)
GRILLE_RIGHT = (286, 489, 342, 563)

# Bottom strip: jack sockets (centres), lamps (centres) and the name plates.
SOCKET_Y = 582
SOCKET_LEFT_X, SOCKET_RIGHT_X = 36, 314
LAMP_Y = 583
LAMP_LEFT_X, LAMP_RIGHT_X = 83, 267
LAMP_R = 5.5


def thumb_centre_y(value):
    """Window y of the thumb's middle row for a level value 0..1 (as the slider draws it)."""
    top = slider_thumb_top(value)
    return SLIDER_AT[1] + top + (THUMB_SOLID_ROWS[0] + THUMB_SOLID_ROWS[1] + 1) / 2.0


def _slider_pos(value):
    # the framework places the track between y = 9 and y = 407 of the 416-pixel slider
    return 9.0 + (1.0 - value) * 398.0


def slider_thumb_top(value):
    r, max_pos, half = 9.0, 407.0, 77.0
    return int((max_pos - half - r) / (r + max_pos) * _slider_pos(value) - r)


def slider_rail_top(value):
    r, max_pos, half = 9.0, 407.0, 51.0
    return int(((max_pos - half - r) / (r + max_pos) * _slider_pos(value) + 60.0) * 0.76 - r)
