"""Binding properties of the editor's twelve embedded images (sizes, transparency, frames, regions).

The editor computes positions and bounds from these images, so a redrawn image that breaks one of them
misplaces controls or the read-out. Run:  /usr/bin/python3 -m unittest discover -s tests/images -v
"""
import os
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.environ.get("VELMOR_RESOURCES", os.path.normpath(os.path.join(HERE, "..", "..", "resources")))

SIZES = {
    "temp1": (350, 600), "temp2": (93, 41), "temp3": (350, 600), "temp5": (8, 34),
    "temp6": (44, 88), "temp7": (350, 103), "temp8": (159, 48), "temp9": (94, 170),
    "temp10": (18, 341), "temp11": (94, 170), "temp12": (350, 155), "temp13": (207, 138),
}
OPAQUE = ("temp1", "temp2", "temp3", "temp6")
TRANSPARENT_GROUND = ("temp5", "temp7", "temp8", "temp9", "temp10", "temp11")

_cache = {}


def rgba(name):
    """The image as float RGBA in 0..1, shape (h, w, 4)."""
    if name not in _cache:
        with Image.open(os.path.join(RESOURCES, name + ".png")) as im:
            _cache[name] = np.asarray(im.convert("RGBA"), np.float64) / 255.0
    return _cache[name]


def alpha(name):
    return rgba(name)[..., 3]


def luma(a):
    return a[..., 0] * 0.299 + a[..., 1] * 0.587 + a[..., 2] * 0.114


def frames(name):
    a = rgba(name)
    fh = a.shape[0] // 2
    return a[:fh], a[fh:2 * fh]


def orangeness(a):
    """How strongly orange/red a region is: red well above blue, weighted by coverage."""
    return float(np.mean((a[..., 0] - a[..., 2]) * a[..., 3]))


class FilesAndSizes(unittest.TestCase):
    def test_every_image_is_a_png_of_its_size(self):
        for name, size in SIZES.items():
            with self.subTest(name=name):
                path = os.path.join(RESOURCES, name + ".png")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                with Image.open(path) as im:
                    self.assertEqual(im.size, size)

    def test_there_is_no_temp4(self):
        self.assertFalse(os.path.exists(os.path.join(RESOURCES, "temp4.png")))

    def test_digit_strip_is_eleven_cells_of_31(self):
        self.assertEqual(alpha("temp10").shape[0], 11 * 31)

    def test_sprites_have_two_equal_frames(self):
        for name, frame in (("temp6", (44, 44)), ("temp9", (94, 85)), ("temp11", (94, 85)), ("temp13", (207, 69))):
            with self.subTest(name=name):
                h, w = alpha(name).shape
                self.assertEqual((w, h // 2), frame)
                self.assertEqual(h % 2, 0)


class Transparency(unittest.TestCase):
    def test_opaque_images_have_no_transparent_pixel(self):
        for name in OPAQUE:
            with self.subTest(name=name):
                self.assertEqual(alpha(name).min(), 1.0)

    def test_transparent_ground_images_have_clear_corners_and_a_clear_majority(self):
        for name in TRANSPARENT_GROUND:
            with self.subTest(name=name):
                a = alpha(name)
                self.assertEqual(a[0, 0] + a[0, -1] + a[-1, 0] + a[-1, -1], 0.0)
                self.assertGreater(np.mean(a == 0.0), 0.3)
                self.assertGreater(np.mean(a > 0.0), 0.05, "image is empty")

    def test_turbo_plate_is_mostly_opaque_in_both_frames(self):
        for frame in frames("temp13"):
            self.assertGreater(np.mean(frame[..., 3] == 1.0), 0.95)


class Background(unittest.TestCase):
    """temp1 and temp3: the window face."""

    def test_turbo_background_differs_only_in_the_grille_rows(self):
        diff = np.abs(rgba("temp3") - rgba("temp1")).max(axis=2) > 0
        rows = np.nonzero(diff.any(axis=1))[0]
        self.assertGreater(len(rows), 0, "temp3 equals temp1")
        self.assertGreaterEqual(rows.min(), 487)
        self.assertLessEqual(rows.max(), 565)

    def test_both_grilles_glow_orange_beside_the_turbo_window(self):
        band = slice(487, 566)
        for name, cols in (("left", slice(0, 72)), ("right", slice(279, 350))):
            with self.subTest(side=name):
                dark = orangeness(rgba("temp1")[band, cols])
                lit = orangeness(rgba("temp3")[band, cols])
                self.assertGreater(lit - dark, 0.08)
        # nothing lights up over the Turbo window itself
        window = np.abs(rgba("temp3")[492:561, 72:279] - rgba("temp1")[492:561, 72:279])
        self.assertEqual(window.max(), 0.0)

    def test_dark_areas_under_the_key_the_read_out_and_the_turbo_plate(self):
        cases = (
            ("enable key well", slice(10, 54), slice(12, 56), 0.12),
            ("read-out glass", slice(15, 52), slice(84, 153), 0.12),
            ("turbo window", slice(494, 559), slice(74, 277), 0.08),
        )
        for what, ys, xs, limit in cases:
            for name in ("temp1", "temp3"):
                with self.subTest(area=what, image=name):
                    self.assertLess(luma(rgba(name)[ys, xs]).mean(), limit)

    def test_metal_frame_is_light_around_the_dark_parts(self):
        a = rgba("temp1")
        for ys, xs in ((slice(66, 72), slice(20, 90)), (slice(250, 300), slice(0, 14)),
                       (slice(250, 300), slice(300, 350))):
            self.assertGreater(luma(a[ys, xs]).mean(), 0.45)

    def test_rails_are_bright_bars_in_the_dark_track(self):
        a = luma(rgba("temp1")[100:440])
        slot = a[:, 140:160].mean()
        for c0, c1 in ((116, 127), (220, 231)):
            with self.subTest(rail=c0):
                rail = a[:, c0:c1 + 1]
                self.assertGreater(rail.max(axis=1).min(), slot + 0.3, "a rail is broken somewhere")
                self.assertLess(a[:, c0 - 5:c0 - 2].mean(), rail.mean())
                self.assertLess(a[:, c1 + 3:c1 + 6].mean(), rail.mean())


class ReadoutPanel(unittest.TestCase):
    """temp2 and the read-out region of the backgrounds."""
    X, Y = 82, 13
    UNIT_COLUMNS = slice(153, 175)          # window columns of the unit signs, right of the tenths digit
    PERCENT_ROWS = slice(16, 33)            # window rows: "%" above, "dB" below
    DB_ROWS = slice(35, 52)

    def region(self, name):
        return rgba(name)[self.Y:self.Y + 41, self.X:self.X + 93]

    def test_overlay_changes_only_the_unit_signs(self):
        for bg in ("temp1", "temp3"):
            with self.subTest(background=bg):
                diff = np.abs(rgba("temp2") - self.region(bg)).max(axis=2) > 0
                ys, xs = np.nonzero(diff)
                self.assertGreater(len(xs), 20)
                self.assertGreaterEqual(xs.min() + self.X, self.UNIT_COLUMNS.start)
                self.assertLess(xs.max() + self.X, self.UNIT_COLUMNS.stop)

    def test_percent_lit_in_the_background_and_decibels_lit_in_the_overlay(self):
        bg = rgba("temp1")
        over = bg.copy()
        over[self.Y:self.Y + 41, self.X:self.X + 93] = rgba("temp2")
        pct_bg = orangeness(bg[self.PERCENT_ROWS, self.UNIT_COLUMNS])
        pct_over = orangeness(over[self.PERCENT_ROWS, self.UNIT_COLUMNS])
        db_bg = orangeness(bg[self.DB_ROWS, self.UNIT_COLUMNS])
        db_over = orangeness(over[self.DB_ROWS, self.UNIT_COLUMNS])
        self.assertGreater(pct_bg, 2 * pct_over + 0.02)
        self.assertGreater(db_over, 2 * db_bg + 0.02)

    def test_glass_is_dark_wherever_a_glyph_can_land(self):
        bg = luma(rgba("temp1"))
        for x in (78 + 4, 96, 114, 132, 136):
            with self.subTest(x=x):
                self.assertLess(bg[18:49, x:x + 14].mean(), 0.12)


# Sample boxes (rows, columns) on the seven segments of an 18 x 31 cell, a to g.
SEGMENT_BOXES = {
    "a": (slice(1, 5), slice(8, 12)), "b": (slice(7, 12), slice(12, 16)), "c": (slice(19, 25), slice(11, 15)),
    "d": (slice(26, 30), slice(7, 11)), "e": (slice(19, 25), slice(3, 7)), "f": (slice(7, 12), slice(4, 8)),
    "g": (slice(14, 18), slice(8, 12)),
}
SEVEN_SEGMENT = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
    "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g",
}


class DigitStrip(unittest.TestCase):
    def cell(self, i):
        return rgba("temp10")[i * 31:(i + 1) * 31]

    def test_cells_read_as_0_to_9_then_minus(self):
        for i, ch in enumerate("0123456789-"):
            with self.subTest(cell=i, glyph=ch):
                a = self.cell(i)[..., 3]
                lit = "".join(s for s, (ys, xs) in SEGMENT_BOXES.items() if a[ys, xs].max() > 0.8)
                dark = [s for s, (ys, xs) in SEGMENT_BOXES.items() if a[ys, xs].mean() < 0.35]
                self.assertEqual(sorted(lit), sorted(SEVEN_SEGMENT[ch]))
                self.assertEqual(len(dark) + len(lit), 7, "a segment is neither lit nor dark")

    def test_cells_are_pairwise_distinct(self):
        masks = [self.cell(i)[..., 3] > 0.5 for i in range(11)]
        for i in range(11):
            for j in range(i + 1, 11):
                self.assertGreater(np.sum(masks[i] != masks[j]), 10, "cells %d and %d look alike" % (i, j))

    def test_minus_is_only_a_middle_bar(self):
        a = self.cell(10)[..., 3]
        self.assertEqual(a[:9].max(), 0.0)
        self.assertEqual(a[23:].max(), 0.0)
        rows = np.nonzero(a.max(axis=1) > 0.5)[0]
        self.assertLessEqual(rows.max() - rows.min(), 5)

    def test_glyphs_are_orange_and_stay_inside_their_cell_sides(self):
        strip = rgba("temp10")
        solid = strip[..., 3] > 0.9
        r, g, b = strip[..., 0][solid], strip[..., 1][solid], strip[..., 2][solid]
        self.assertTrue(np.all(r > 0.9) and np.all(r > g) and np.all(g > b))
        # the first and last columns stay clear, so neighbouring glyphs never touch
        self.assertEqual(strip[:, 0, 3].max(), 0.0)
        self.assertEqual(strip[:, -1, 3].max(), 0.0)


class DecimalPoint(unittest.TestCase):
    def test_dot_is_confined_to_rows_25_to_30_columns_1_to_6(self):
        a = alpha("temp5")
        ys, xs = np.nonzero(a)
        self.assertEqual((ys.min(), ys.max(), xs.min(), xs.max()), (25, 30, 1, 6))

    def test_dot_is_solid_orange_in_its_middle(self):
        core = rgba("temp5")[26:30, 2:6]
        self.assertEqual(core[..., 3].min(), 1.0)
        self.assertGreater(orangeness(core), 0.4)


class EnableKey(unittest.TestCase):
    def test_off_frame_grey_on_frame_orange(self):
        off, on = frames("temp6")
        key = (slice(6, 38), slice(6, 38))
        sat_off = np.mean(off[key][..., :3].max(axis=2) - off[key][..., :3].min(axis=2))
        self.assertLess(sat_off, 0.08, "off key should be grey")
        self.assertGreater(orangeness(on[key]), 0.35)

    def test_bolt_is_drawn_in_both_frames(self):
        # the bolt runs diagonally through the key's centre; its pixels differ from the key's face
        for frame in frames("temp6"):
            centre = luma(frame[20:24, 19:24]).mean()
            corner = luma(frame[8:12, 8:12]).mean()
            self.assertGreater(abs(centre - corner), 0.15)

    def test_key_sits_in_the_black_well_of_the_background(self):
        bg = rgba("temp1")[10:54, 12:56]
        for frame in frames("temp6"):
            self.assertLess(np.abs(frame[0, :, :3] - bg[0, :, :3]).max(), 0.2)


class Levers(unittest.TestCase):
    """temp9 (Monitor, lever left, lamp at the right edge) and temp11 (Safe, the mirror arrangement)."""
    CASES = (("temp9", "right"), ("temp11", "left"))

    def lamp_and_lever_columns(self, frame):
        a = frame[..., 3]
        cols = np.nonzero(a.max(axis=0) > 0.5)[0]
        return cols

    def test_lamp_dark_when_off_and_lit_orange_when_on(self):
        for name, lamp_side in self.CASES:
            with self.subTest(name=name):
                off, on = frames(name)
                cols = slice(70, 94) if lamp_side == "right" else slice(0, 24)
                lamp_rows = slice(55, 85)
                lens_off = off[lamp_rows, cols][off[lamp_rows, cols, 3] > 0.9]
                lens_on = on[lamp_rows, cols][on[lamp_rows, cols, 3] > 0.9]
                self.assertLess(luma(lens_off).mean(), 0.35)
                self.assertGreater(luma(lens_on).mean(), 0.55)
                self.assertGreater(orangeness(on[lamp_rows, cols]), orangeness(off[lamp_rows, cols]) + 0.05)

    def test_lever_upright_when_on_and_tilted_down_when_off(self):
        for name, lamp_side in self.CASES:
            with self.subTest(name=name):
                off, on = frames(name)
                lever_cols = slice(0, 70) if lamp_side == "right" else slice(24, 94)
                top_on = np.nonzero(on[:, lever_cols, 3].max(axis=1) > 0.5)[0].min()
                top_off = np.nonzero(off[:, lever_cols, 3].max(axis=1) > 0.5)[0].min()
                self.assertLess(top_on, 30, "on lever should stand up")
                self.assertGreater(top_off, 50, "off lever should point down")
                bottom_off = np.nonzero(off[:, lever_cols, 3].max(axis=1) > 0.5)[0].max()
                bottom_on = np.nonzero(on[:, lever_cols, 3].max(axis=1) > 0.5)[0].max()
                self.assertGreater(bottom_off, bottom_on)

    def test_levers_stand_on_the_sockets_of_the_background(self):
        # the lever's pivot lies over a dark socket hole in temp1
        bg = luma(rgba("temp1"))
        for name, frame_x in (("temp9", 0), ("temp11", 256)):
            with self.subTest(name=name):
                off, on = frames(name)
                both = np.minimum(off[..., 3], on[..., 3]) > 0.5
                ys, xs = np.nonzero(both[:, 24:70] if name == "temp9" else both[:, 24:94])
                xs = xs + 24
                cy, cx = int(np.median(ys)) + 515, int(np.median(xs)) + frame_x
                ring = bg[cy - 14:cy + 15, cx - 14:cx + 15]
                self.assertGreater(ring.max() - ring.min(), 0.5, "no socket under the lever")

    def test_monitor_and_safe_are_mirror_arrangements(self):
        def lamp_centre(name):
            off, on = frames(name)
            lit = ((on[..., 0] - on[..., 2]) * on[..., 3] - (off[..., 0] - off[..., 2]) * off[..., 3]) > 0.3
            return np.nonzero(lit)[1].mean()
        self.assertGreater(lamp_centre("temp9"), 70)
        self.assertLess(lamp_centre("temp11"), 24)
        self.assertAlmostEqual(lamp_centre("temp9"), 93 - lamp_centre("temp11"), delta=2.0)


class TurboPlate(unittest.TestCase):
    def test_on_frame_glows_where_the_off_frame_is_dark_red(self):
        off, on = frames("temp13")
        letters = luma(on[..., :3]) > 0.6
        self.assertGreater(letters.mean(), 0.05, "no lettering lit")
        off_l = off[letters]
        self.assertLess(luma(off_l[:, :3]).mean(), 0.25)
        self.assertTrue(np.mean(off_l[:, 0] > off_l[:, 2] + 0.1) > 0.8, "off lettering should be dark red")
        self.assertGreater(orangeness(on), orangeness(off) + 0.1)

    def test_plate_covers_the_black_window(self):
        for frame in frames("temp13"):
            self.assertEqual(frame[3:-3, 3:-3, 3].min(), 1.0)


class RailReflections(unittest.TestCase):
    RAILS = ((116, 127), (220, 231))

    def test_transparent_outside_the_rails(self):
        a = alpha("temp7").copy()
        for c0, c1 in self.RAILS:
            a[:, c0:c1 + 1] = 0
        self.assertEqual(a.max(), 0.0)

    def test_reflections_run_the_full_height_of_each_rail(self):
        a = alpha("temp7")
        for c0, c1 in self.RAILS:
            with self.subTest(rail=c0):
                self.assertGreater(a[:, c0:c1 + 1].max(axis=1).min(), 0.0)
                self.assertGreater(a[:, c0:c1 + 1].max(axis=0).min(), 0.0)
                self.assertGreater(a[:, c0:c1 + 1].max(), 0.3)

    def test_reflections_are_light(self):
        a = rgba("temp7")
        visible = a[..., 3] > 0
        self.assertGreater(luma(a[visible][:, :3]).min(), 0.8)


class Thumb(unittest.TestCase):
    SOLID = (14, 92)

    def test_opaque_rows_14_to_92_across_the_track(self):
        a = alpha("temp12")
        self.assertEqual(a[14:93, 100:251].min(), 1.0)

    def test_not_opaque_outside_the_bar_rows(self):
        a = alpha("temp12")
        self.assertLess(a[:14].max(), 1.0)
        self.assertLess(a[93:].max(), 1.0)
        self.assertEqual(a[:, :40].max(), 0.0)
        self.assertEqual(a[:, -40:].max(), 0.0)

    def test_shadow_fades_out_below_the_bar_down_to_the_last_row(self):
        a = alpha("temp12")
        for x in (130, 175, 210):
            with self.subTest(column=x):
                col = a[93:, x]
                self.assertGreater(col[0], 0.3)
                self.assertTrue(np.all(np.diff(col) <= 1e-9), "shadow should only thin out downwards")
                self.assertGreater(col[-1], 0.0)
                self.assertLess(col[-1], 0.1)
                shade = rgba("temp12")[93:, x, :3]
                self.assertLess(shade.max(), 0.1, "the shadow is black")

    def test_black_bar_with_red_rings_near_both_ends(self):
        a = rgba("temp12")
        row = a[30:80]
        red = ((row[..., 0] > 0.45) & (row[..., 1] < 0.25) & (row[..., 2] < 0.25) & (row[..., 3] == 1.0))
        red_cols = np.nonzero(red.mean(axis=0) > 0.5)[0]
        self.assertTrue(np.any(red_cols < 175) and np.any(red_cols > 175), "rings missing at one end")
        middle = luma(a[20:88, 135:215, :3]).mean()
        self.assertLess(middle, 0.3, "the bar is black")


class Logo(unittest.TestCase):
    def test_logo_has_substance_on_a_clear_ground(self):
        a = alpha("temp8")
        self.assertGreater(np.mean(a > 0.5), 0.12)
        self.assertEqual(a[0].max() + a[-1].max(), 0.0, "no margin above or below")

    def test_logo_spans_its_width(self):
        a = alpha("temp8")
        cols = np.nonzero(a.max(axis=0) > 0.5)[0]
        self.assertLess(cols.min(), 10)
        self.assertGreater(cols.max(), 148)


if __name__ == "__main__":
    unittest.main()
