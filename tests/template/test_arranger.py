"""The arranger's reading of the score notation (resources/arrange.py)."""
import os
import sys
import unittest

import common

sys.path.insert(0, os.path.join(common.ROOT, 'resources'))
import arrange  # noqa: E402

E = arrange.EIGHTH


class Notation(unittest.TestCase):
    def test_note_names(self):
        cases = {'C4': 60, 'A0': 21, 'Bb1': 34, 'G#4': 68, 'C8': 108, 'Eb5': 75}
        for name, number in cases.items():
            self.assertEqual(arrange.note_number(name), number, name)

    def test_lines(self):
        cases = {
            'E5*3 D5': [(0, 3 * E, [76], False), (3 * E, E, [74], False)],
            'C2+C3*4~': [(0, 4 * E, [36, 48], True)],
            'r C5*1.5 E5*1.5': [(E, 720, [72], False), (E + 720, 720, [76], False)],
        }
        for text, want in cases.items():
            self.assertEqual(arrange.parse_line(text), want, text)

    def test_a_line_must_fill_the_segment(self):
        for text in ('E5*3', 'C5*2 E5*3', 'r'):
            with self.subTest(text), self.assertRaises(ValueError):
                arrange.parse_line(text)

    def test_chords(self):
        cases = {'C': {0, 4, 7}, 'Am': {9, 0, 4}, 'G7': {7, 11, 2, 5}, 'Caug': {0, 4, 8},
                 'Fm6': {5, 8, 0, 2}, 'F/D': {5, 9, 0, 2}, 'Bbm': {10, 1, 5}, 'A7': {9, 1, 4, 7}}
        for symbol, pcs in cases.items():
            self.assertEqual(arrange.chord_tones(symbol), pcs, symbol)

    def test_harmony_changes(self):
        self.assertEqual([t for t, _ in arrange.harmony_timeline('Fm/C > C')], [0, 960])
        self.assertEqual([t for t, _ in arrange.harmony_timeline('C > Am@3')], [0, 3 * E])

    def test_figure_patterns(self):
        self.assertEqual(arrange.parse_pattern('. 2 - 4'), ([(1, 2, [2]), (3, 1, [4])], 4))
        self.assertEqual(arrange.parse_pattern('21 - . 3 - -')[0], [(0, 2, [2, 1]), (3, 3, [3])])

    def test_every_figure_reads_on_a_playable_grid(self):
        for name, voices in arrange.FIGURES.items():
            for voice, pattern in voices.items():
                with self.subTest(figure=name, voice=voice):
                    self.assertIn(voice, ('lh', 'rh'))
                    events, slots = arrange.parse_pattern(pattern)
                    self.assertIn(slots, (4, 6, 8))
                    self.assertTrue(events)

    def test_chord_tone_counting(self):
        c = arrange.chord_tones('C')
        self.assertEqual([arrange.chord_above(c, 36, k) for k in (1, 2, 3, 4)], [40, 43, 48, 52])
        self.assertEqual([arrange.chord_below(c, 76, k) for k in (1, 2, 3)], [72, 67, 64])


class Performing(unittest.TestCase):
    def test_repeated_keys_are_released_first(self):
        notes = [[0, 500, 60, 50, 'rh', False], [480, 900, 60, 50, 'lh', False],
                 [490, 700, 62, 50, 'rh', False], [520, 600, 62, 50, 'lh', False]]
        kept = arrange.separate_repeats([list(n) for n in notes])
        self.assertEqual([(n[0], n[1], n[2]) for n in kept],
                         [(0, 450, 60), (480, 900, 60), (490, 700, 62)])

    def test_hands(self):
        self.assertTrue(arrange.playable([36, 43, 52, 72, 76, 79]))
        self.assertFalse(arrange.playable([31, 55, 76]))


if __name__ == '__main__':
    unittest.main()
