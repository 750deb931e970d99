"""tools/musicmeasures.py's pulse, touch and phrase figures (P1-P8) on tiny
hand-made pieces."""
import math
import os
import sys
import unittest

import common

sys.path.insert(0, os.path.join(common.ROOT, 'tools'))
import musicmeasures as mm  # noqa: E402

Q = 960
HALF = 2 * Q


def n(start, end, pitch, velocity=64):
    return (start, end, pitch, velocity)


def struck(*starts, length=Q // 2, pitch=72):
    return mm.piece_from([n(s, s + length, pitch) for s in starts])


G7 = (43, 59, 62, 65)          # root position: G2 B3 D4 F4
G7_OVER_B = (47, 55, 62, 65)   # first inversion: bass B2
C = (48, 55, 64, 72)           # root position: C3 G3 E4 C5
C_OVER_E = (52, 55, 60, 67)    # first inversion: bass E3


def harmony(*chords):
    """One chord a half bar, struck together and held to its end."""
    return mm.piece_from([n(k * HALF, (k + 1) * HALF - 10, p) for k, chord in enumerate(chords)
                          for p in chord])


class Pulse(unittest.TestCase):
    def test_attacks_per_quarter_count_onsets_not_notes(self):
        cases = {
            'eighths': ([k * Q // 2 for k in range(9)], 2.0),
            'quarters': ([k * Q for k in range(5)], 1.0),
            'one attack': ([0], None),
        }
        for name, (starts, want) in cases.items():
            with self.subTest(name):
                self.assertEqual(mm.attacks_per_quarter(struck(*starts)), want)
        # three keys of a chord and a key 20 ticks late are one attack
        chords = mm.piece_from([n(k * Q + d, k * Q + 400, p) for k in range(5)
                                for d, p in ((0, 48), (0, 55), (20, 64))])
        self.assertEqual(mm.attacks_per_quarter(chords), 1.0)

    def test_pauses_are_gaps_of_a_quarter_or_more(self):
        cases = {
            'eighths: none': ([k * Q // 2 for k in range(17)], 0.0),
            'a quarter gap counts': ([0, Q // 2, 3 * Q // 2, 2 * Q], 16.0),
            'gaps just short of a quarter do not': ([0, Q - 1, 2 * Q - 2], 0.0),
            'two half-note gaps in four quarters': ([0, 2 * Q, 4 * Q], 16.0),
        }
        for name, (starts, want) in cases.items():
            with self.subTest(name):
                self.assertAlmostEqual(mm.pauses_per_32(struck(*starts)), want)

    def test_a_push_is_struck_off_the_beat_and_tied_over_an_empty_beat(self):
        cases = {
            'off-beat eighth held to the next beat\'s middle, beat empty': (
                [n(0, 400, 60), n(480, 1500, 72), n(2 * Q, 2400, 60)], 1 / 3),
            'the same with the bass struck on the beat': (
                [n(0, 400, 60), n(480, 1500, 72), n(Q, 1400, 48)], 0.0),
            'off-beat eighth released on the beat': (
                [n(0, 400, 60), n(480, Q, 72), n(2 * Q, 2400, 60)], 0.0),
            'on-beat half note over an empty beat': (
                [n(0, 2 * Q, 72), n(2 * Q, 2400, 60)], 0.0),
            'a sixteenth late is still on the beat': (
                [n(100, 2 * Q, 72), n(2 * Q, 2400, 60)], 0.0),
        }
        for name, (notes, want) in cases.items():
            with self.subTest(name):
                self.assertAlmostEqual(mm.held_off_beat(mm.piece_from(notes)), want)


class Arrivals(unittest.TestCase):
    KEY = (0, 'major')

    def test_only_root_position_dominant_to_root_position_tonic(self):
        cases = {
            'V7 to I': ((C, G7, C), [2]),
            'V7 over its third to I': ((C, G7_OVER_B, C), []),
            'V7 to I over its third': ((C, G7, C_OVER_E), []),
            'twice': ((G7, C, C, G7, C), [1, 4]),
        }
        for name, (chords, want) in cases.items():
            with self.subTest(name):
                self.assertEqual(mm.root_cadences(harmony(*chords), self.KEY), want)

    def test_arrivals_per_8_bars(self):
        # 4 bars, two arrivals
        piece = harmony(G7, C, C, C, C, C, G7, C)
        self.assertAlmostEqual(mm.cadences_per_8_bars(piece, self.KEY), 4.0, places=2)

    def test_phase_concentration(self):
        def at(*halves):
            chords = [C] * (max(halves) + 1)
            for k in halves:
                chords[k - 1] = G7
            return harmony(*chords)
        cases = {
            'every 4 bars': ((7, 15, 23, 31), 1.0),
            'every 2 bars': ((3, 7, 11, 15, 19), 1.0),
            'every half bar of a 2-bar cycle once': ((1, 6, 11, 16), 0.0),
        }
        for name, (halves, want) in cases.items():
            with self.subTest(name):
                self.assertAlmostEqual(mm.cadence_phase(at(*halves), self.KEY), want, places=6)
        self.assertIsNone(mm.cadence_phase(at(7, 15), self.KEY))


class Travel(unittest.TestCase):
    def test_the_top_voice_4_bar_means_spread(self):
        span = 16 * Q
        cases = {
            'one band': ((72, 72, 72), 0.0),
            'rising a fourth and back': ((72, 77, 72), math.sqrt(50 / 9)),
        }
        for name, (pitches, want) in cases.items():
            with self.subTest(name):
                notes = [n(k * span + i * Q, k * span + (i + 1) * Q, p + i % 2)
                         for k, p in enumerate(pitches) for i in range(16)]
                self.assertAlmostEqual(mm.top_travel(mm.piece_from(notes)), want)
        self.assertIsNone(mm.top_travel(struck(0, Q)))

    def test_figures_are_medians_over_the_pieces(self):
        pieces = [struck(*[k * Q // 2 for k in range(9)]), struck(*[k * Q for k in range(5)]),
                  struck(*[k * Q for k in range(0, 9, 2)])]
        figures = mm.measure_pulse(pieces)
        self.assertEqual((figures['pieces'], figures['P1 attacks per quarter']), (3, 1.0))
        self.assertEqual(figures['P2 pauses per 32 quarters'], 16.0)
        self.assertEqual({name for name, *_ in mm.PULSE_GOALS} - figures.keys(), set())


if __name__ == '__main__':
    unittest.main()
