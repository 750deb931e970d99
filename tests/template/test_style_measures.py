"""Pieces of every style, measured: the rules R1-R15 per style (a style's own
range where its idiom differs from the template's, each supported by real
pieces), the harmony rows, the styles told apart, and pieces of all styles
varying from one another about as much as real pieces do.

Each style's pieces come from one run with --count: 100 pieces at 100 beats
from seed 1, and 30 at 32 beats from seed 101 (--count's own seeds after the
first, each piece the bytes of its single run), read and measured by
quickmeasures (musicmeasures' figures at about two fifths of its cost, held to
them by test_quickmeasures.py).  Rows a style does not yet meet are listed
in GAPS, held where they stand, with the goal they miss."""
import os
import statistics
import sys
import tempfile
import unittest

import common

sys.path.insert(0, os.path.join(common.ROOT, 'tools'))
import harmonymeasures as hm  # noqa: E402
import musicmeasures as mm  # noqa: E402
import quickmeasures as qm  # noqa: E402
import stylemeasures as sm  # noqa: E402

COUNT, BEATS, FIRST = 100, 100, 1
SHORT_COUNT, SHORT_BEATS, SHORT_FIRST = 30, 32, 101
STYLES = ('nocturne', 'chorale', 'ragtime', 'sonatina', 'minimal', 'barcarolle', 'march')

# (row, lowest, highest, the real music that supports it): where a style's
# idiom parts from the template's goals.  Ranges of real pieces are those of
# the fourteen pieces the suite is measured against, read by the same gauge.
OWN = {
    'nocturne': [
        ('R7 parallels', None, 0.05, "Clair de lune's 5%"),
        ('R7 parallels of held keys', None, 0.05, "Clair de lune's 2%, Satie's Gymnopedie's 2%"),
        ('R10 groove', 0.18, None, "Clair de lune's 18%, the Arabesque's 23%"),
        ('R14 pedal down', None, 0.80, "Clair de lune's 77%"),
        ('R14 presses per bar', 0.57, 2.3, "Clair de lune's 2.27"),
        ('R15 notes per second', 2.0, 10.4, "the Gymnopedie's 2.0, Clair de lune's 6.1"),
    ],
    'chorale': [
        ('R1 leap > fifth', None, 0.10, "the Gymnopedie's 30%, K545's 28%: real tunes leap more"),
        ('R2 steps', 0.29, None, "the C major Prelude's 29%, the Maple Leaf Rag's 17%"),
        ('R2 thirds', None, 0.45, 'a chorale tune moves between chord tones a beat apart'),
        ('R3 range', 10, None, "hymn tunes keep within a tenth; the Gymnopedie's top voice spans 12"),
        ('R11 grid repeats', 0.05, 0.58, "the Entertainer's 11%"),
        ('R13 velocity std', 9.0, 12.5, "K545's 12.2, the Gymnopedie's 12.8"),
        ('R13 velocity 5-95 range', 27, 40, "K545's 38"),
        ('R15 notes per attack', 2.5, 4.0, 'four voices struck together; the Gymnopedie 2.52'),
        ('R15 notes per second', 2.0, 10.4, "the Gymnopedie's 2.0"),
        ('R6 loudness autocorrelation', 0.6, None, "the Gymnopedie's 0.33, Pineapple Rag's 0.53"),
    ],
    'ragtime': [
        ('R7 parallels', None, 0.08, "Elite Syncopations' 8%, Peacherine's 7%"),
        ('R7 parallels of held keys', None, 0.06, "Peacherine's 6%"),
        ('R5 wide gap', None, 0.42, "Solace's 42%, the Entertainer's 32%"),
        ('R11 gap entropy', 0.54, 1.19, 'the rags: 0.54 (Elite Syncopations) to 1.19 (Peacherine)'),
        ('R11 grid repeats', 0.11, 0.58, "the Entertainer's 11%, Maple Leaf's 18%"),
        ('R14 presses per bar', 0.0, 0.1, 'the rags: none in seven of eight, 0.08 in Solace'),
        ('R15 notes per attack', 2.14, 2.80, 'the rags: 2.14 (Elite Syncopations) to 2.80 (Bethena)'),
        ('R13 velocity std', 5.5, 9.0, "Pineapple Rag's 7.8, the only rag played with dynamics: an even touch"),
        ('R13 velocity 5-95 range', 18, 27, "Pineapple Rag's 18, the C major Prelude's 19"),
        ('R13 4-bar mean range', 12, 19, "Pineapple Rag's 16.3, the C major Prelude's 13.1"),
        ('R13 4-bar mean std', 3.0, 5.5, "Pineapple Rag's 3.67, the C major Prelude's 3.65"),
    ],
    'sonatina': [
        ('R7 parallels', None, 0.03, "K545's 2%"),
        ('R7 parallels of held keys', None, 0.05, "K545's 3%, Peacherine's 6%"),
        ('R9 lowest median', 44, 60, "K545's 60: an Alberti bass in the tenor"),
        ('R11 gap entropy', 0.54, 1.14, "a steady Alberti pulse; Elite Syncopations' 0.54, Fur Elise's 0.71"),
        ('R12 attacks per second', None, 8.0, "K545's 7.97"),
        ('R13 velocity std', 9.0, 12.2, "K545's 12.2"),
        ('R13 velocity 5-95 range', 27, 38, "K545's 38"),
        ('R13 4-bar mean std', 5.5, 7.5, "K545's 38-step range over its 4-bar means"),
    ],
    'minimal': [
        ('R6 loudness autocorrelation', 0.5, None, "Pineapple Rag's 0.53: an even touch moves little from bar to bar"),
        ('R11 grid repeats', 0.21, 0.94, "Fur Elise's 94%, the C major Prelude's 61%: one figure bar after bar"),
        ('R13 velocity std', 5.5, 9.0, "the C major Prelude's 5.7, Pineapple Rag's 7.8"),
        ('R13 velocity 5-95 range', 18, 27, "the C major Prelude's 19, Pineapple Rag's 18"),
        ('R13 4-bar mean range', 12, 19, "the C major Prelude's 13.1, Pineapple Rag's 16.3"),
        ('R13 4-bar mean std', 3.0, 5.5, "the C major Prelude's 3.65, Pineapple Rag's 3.67"),
        ('R15 notes per second', 5.8, 10.8, "Peacherine Rag's 10.7, the C major Prelude's 5.8"),
    ],
    'barcarolle': [
        ('R1 leap > fifth', None, 0.10, "Clair de lune's 19%, the Arabesque's 19%: a tune that arches in sixths over the rocking bass"),
        ('R5 wide gap', None, 0.52, "the Gymnopedie's 52%, Solace's 42%: a tune far above its bass"),
        ('R7 parallels of held keys', None, 0.05, "Clair de lune's 2%, Elite Syncopations' 5%"),
        ('R11 grid repeats', 0.21, 0.70, "the Gymnopedie's 67%, the C major Prelude's and K545's 61%: a steady lilt"),
        ('R13 velocity std', 9.0, 12.8, "K545's 12.2, the Gymnopedie's 12.8"),
        ('R13 velocity 5-95 range', 27, 39, "K545's 38"),
        ('R13 4-bar mean range', 19, 31, "Clair de lune's 30.1"),
        ('R13 4-bar mean std', 5.5, 7.3, "Clair de lune's 7.26"),
        ('R14 presses per bar', 0.57, 2.3, "Clair de lune's 2.27"),
        ('R15 notes per second', 2.0, 10.4, "the Gymnopedie's 2.0, Clair de lune's 6.1"),
    ],
    'march': [
        ('R1 leap > fifth', None, 0.10, "the rags' joins: Elite Syncopations' 9.5%, Maple Leaf's 9.8%, Peacherine's 10.2%: a march tune leaps through its chords"),
        ('R11 gap entropy', 0.70, 1.70, "a dotted tune over an even oom-pah: the Arabesque's 1.68, Clair de lune's 1.64"),
        ('R12 attacks per second', None, 7.0, "the Maple Leaf Rag's 6.98, the Arabesque's 5.73"),
        ('R13 velocity std', 9.0, 12.8, "accents on the beat: K545's 12.2, the Gymnopedie's 12.8"),
        ('R13 velocity 5-95 range', 27, 39, "K545's 38"),
        ('R14 presses per bar', 0.0, 0.1, 'dry as the rags: none in seven of eight, 0.08 in Solace'),
        ('R15 notes per second', 6.6, 12.0, "an octave and a chord each beat: Peacherine's 10.7, Bethena's 10.5, Pineapple Rag's 14.0"),
    ],
}

# Rows a style does not yet bring inside its goal: each is held where it
# stands today (so it cannot get worse unnoticed), with the goal it misses.
# They are the styles' open work, not goals of their own: none today.
GAPS = {}
SPREAD = 0.8            # the median IQR ratio pieces of all styles reach at least

# The interquartile range of each per-piece measure over the real pieces
# (dynamics over the six performed with dynamics, the pedal over the five
# that use it), which pieces of all styles together are held against.
REAL_IQR = {
    'R11 gap entropy': 0.444,
    'R11 grid repeats': 0.376,
    'R12 attacks per second': 1.854,
    'R13 velocity 5-95 range': 11.0,
    'R13 velocity std': 3.291,
    'R13 4-bar mean range': 6.21,
    'R13 4-bar mean std': 1.941,
    'R14 presses per bar': 0.543,
    'R15 notes per attack': 1.008,
    'R15 notes per second': 3.802,
}


def held(style, rows):
    """The goal rows, each of a known gap held where it stands."""
    return [(name, *GAPS[(style, name)][:2], unit) if (style, name) in GAPS else (name, low, high, unit)
            for name, low, high, unit in rows]


def goals(style):
    own = {name: (low, high) for name, low, high, _ in OWN.get(style, [])}
    return held(style, [(name, *own.get(name, (low, high)), unit) for name, low, high, unit in mm.GOALS])


def program():
    path = os.environ.get('PALIMORA')
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError('set PALIMORA to the built palimora program')
    return path


def composed(style, count, beats, first):
    with tempfile.TemporaryDirectory() as tmp:
        return [qm.load(p) for p in sm.album(program(), style, count, beats, first, tmp)]


class StylePieces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pieces = {style: composed(style, COUNT, BEATS, FIRST) for style in STYLES + ('ballad',)}
        cls.short = {style: composed(style, SHORT_COUNT, SHORT_BEATS, SHORT_FIRST) for style in STYLES}

    def check(self, figures, rows, style):
        for name, value, goal, ok in mm.verdicts(figures, rows):
            with self.subTest(style=style, row=name):
                self.assertTrue(ok, '%s: %s is %r, goal %s' % (style, name, value, goal))

    def test_every_goal_holds_for_every_style(self):
        for style in STYLES:
            figures = qm.measure(self.pieces[style])
            self.check(figures, goals(style), style)
            short = qm.measure(self.short[style])
            self.check({name: short[name] for name in mm.RANGE_ROWS},
                       [g for g in goals(style) if g[0] in mm.RANGE_ROWS], style + ' at 32 beats')

    def test_harmony_inside_real_music(self):
        for style in STYLES:
            self.check(hm.measure(self.pieces[style]), held(style, hm.GOALS), style)

    def test_styles_share_at_most_one_segment_in_a_hundred(self):
        shapes = {s: [x for p in ps for x in sm.shapes(p)] for s, ps in self.pieces.items()}
        for a in shapes:
            for b in shapes:
                if a != b:
                    with self.subTest(a=a, b=b):
                        self.assertLessEqual(sm.shared(shapes[a], shapes[b]), 0.01)

    def test_six_measures_name_the_style(self):
        share = sm.reading({s: [sm.features(p) for p in ps] for s, ps in self.pieces.items()})
        self.assertGreaterEqual(share, 0.95)

    def test_pieces_vary_as_real_pieces_do(self):
        everything = [p for ps in self.pieces.values() for p in ps]
        ratios = []
        for name, _ in mm.PER_PIECE:
            values = [v for v in (qm.per_piece(p)[name] for p in everything) if v is not None]
            q = statistics.quantiles(values, n=4, method='inclusive')
            ratios.append((q[2] - q[0]) / REAL_IQR[name])
        self.assertGreaterEqual(statistics.median(ratios), SPREAD, ['%.2f' % r for r in ratios])


class OwnRanges(unittest.TestCase):
    def test_gaps_name_known_rows_and_the_goal_they_miss(self):
        names = {name for name, *_ in mm.GOALS + hm.GOALS}
        for (style, name), (low, high, missed) in GAPS.items():
            with self.subTest(style=style, row=name):
                self.assertIn(style, STYLES)
                self.assertIn(name, names)
                self.assertTrue(missed.startswith('goal'))

    def test_own_ranges_name_known_rows_and_their_support(self):
        names = {name for name, *_ in mm.GOALS}
        for style, rows in OWN.items():
            for name, low, high, support in rows:
                with self.subTest(style=style, row=name):
                    self.assertIn(name, names)
                    self.assertTrue(support)
                    self.assertTrue(low is None or high is None or low < high)


if __name__ == '__main__':
    unittest.main()
