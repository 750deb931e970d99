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


class Voicing(unittest.TestCase):
    def test_left_hand_counts_open_tones_above_the_bass(self):
        C, G7, DM = (arrange.chord_tones(c) for c in ('C', 'G7', 'Dm'))
        cases = {
            # no figure tone below D3 (50), none closer than a fifth to the bass
            'C over C3': (C, 48, 70, [55, 60, 64, 67]),
            # D3 then A3: the minor third F3 would sound low and thick
            'Dm over D2': (DM, 38, 70, [50, 57, 62, 65, 69]),
            # the seventh F leaves octave 2 and octave 3 alike until it is clear
            'G7 over G2': (G7, 43, 70, [50, 55, 59, 62, 65, 67]),
            'a low ceiling still leaves a tone': (C, 48, 52, [60]),
        }
        for name, (pcs, bass, ceiling, want) in cases.items():
            with self.subTest(name):
                self.assertEqual(arrange.lh_voicing(pcs, bass, ceiling), want)

    def test_left_hand_tones_are_clear_in_any_transposition(self):
        # seconds from G3, minor thirds from E3, major thirds from D3 up,
        # so that four semitones down they still stay clear of the mud
        for symbol in ('C', 'Am', 'Dm', 'Em', 'F', 'G7', 'C7', 'A7', 'Bb', 'Fm6'):
            pcs = arrange.chord_tones(symbol)
            for bass in range(38, 50):
                if bass % 12 not in pcs:
                    continue
                keys = [bass] + arrange.lh_voicing(pcs, bass, 72)
                for low, high in zip(keys, keys[1:]):
                    gap = high - low
                    with self.subTest(symbol=symbol, bass=bass, low=low, high=high):
                        self.assertFalse(gap <= 2 and low < 55)
                        self.assertFalse(gap == 3 and low < 52)
                        self.assertFalse(gap == 4 and low < 50)


class Score(unittest.TestCase):
    def segment(self, bass='C3*4', melody='E5*2 D5 C5', figure='chords-a', pedal='ped',
                harmony='C'):
        return arrange.Segment(['5', 'C', figure, harmony, bass, melody, 'mp', pedal])

    def test_pedal_changes(self):
        notes = [[5, 400, 48, 50, 'bass', False], [1445, 1700, 47, 50, 'bass', False]]
        cases = {
            'dry lifts at the start': ('dry', 'C', [0]),
            'one change at the first attack': ('ped', 'C', [5]),
            'again where the harmony changes': ('ped', 'Fm/C > C', [5, 1445]),
            'again for a passing bass at the third eighth': ('ped+3', 'C', [5, 1445]),
        }
        for name, (pedal, harmony, ups) in cases.items():
            with self.subTest(name):
                events = arrange.pedal(self.segment(pedal=pedal, harmony=harmony), notes)
                got = [t for t, v in events if v == 0]
                self.assertEqual(len(got), len(ups))
                for t, want in zip(got, ups):
                    self.assertTrue(want <= t <= want + 12, (t, want))

    def test_no_bare_octave_or_fifth_at_the_last_attack(self):
        seg = self.segment()
        # the bass has let go; the melody's C5 over a left-hand C4 at the last attack
        notes = [[0, 1000, 48, 60, 'bass', False], [1440, 1900, 72, 70, 'melody', False],
                 [1445, 1900, 60, 50, 'lh', False]]
        arrange.open_last_interval(seg, notes)
        low = notes[2][2]
        self.assertNotEqual(low, 60)
        self.assertIn(low % 12, arrange.chord_tones('C'))
        self.assertNotIn((72 - low) % 12, (0, 7))
        # a third above the lowest key is left alone
        notes = [[0, 1000, 48, 60, 'bass', False], [1440, 1900, 76, 70, 'melody', False],
                 [1445, 1900, 60, 50, 'lh', False]]
        arrange.open_last_interval(seg, notes)
        self.assertEqual(notes[2][2], 60)

    def test_holes_under_the_pedal_are_filled(self):
        seg = self.segment()
        notes = [[3, 1800, 48, 60, 'bass', False], [0, 1800, 79, 70, 'melody', False],
                 [5, 1800, 55, 50, 'lh', False]]
        arrange.fill_gaps(seg, notes)
        keys = sorted(n[2] for n in notes)
        self.assertEqual(len(keys), 4)
        self.assertTrue(all(b - a < 19 for a, b in zip(keys, keys[1:])), keys)
        self.assertIn(keys[2] % 12, arrange.chord_tones('C'))
        full = [[3, 1800, 48, 60, 'bass', False], [0, 1800, 72, 70, 'melody', False],
                [5, 1800, 55, 50, 'lh', False]]
        arrange.fill_gaps(seg, full)
        self.assertEqual(len(full), 3)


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
