"""The arranger's reading of the score notation (resources/arrange.py)."""
import os
import sys
import tempfile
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
        S = arrange.Struck
        cases = {
            'E5*3 D5': [S(0, 3 * E, [76], False, ['E5']), S(3 * E, E, [74], False, ['D5'])],
            'C2+C3*4~': [S(0, 4 * E, [36, 48], True, ['C2', 'C3'])],
            'r C5*1.5 Eb5*1.5': [S(E, 720, [72], False, ['C5']), S(E + 720, 720, [75], False, ['Eb5'])],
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

    def test_each_texture_keeps_one_left_hand_rhythm(self):
        # its variations change pitches, never the rhythm: the groove of a
        # walk through tokens of one texture
        for name, texture in arrange.TEXTURES.items():
            self.assertIn(texture.pedal, ('legato', 'dry'), name)
            for voice in ('lh', 'rh'):
                with self.subTest(texture=name, voice=voice):
                    figures = getattr(texture, voice)
                    for figure in figures:
                        self.assertIn(arrange.parse_pattern(figure)[1], (1, 4, 8))
                    self.assertEqual(len({arrange.pattern_rhythm(f) for f in figures}), 1, figures)

    def test_spelling_by_the_chord(self):
        cases = [(68, 'Caug', 'G#4'), (68, 'Fm', 'Ab4'), (61, 'A7', 'C#4'), (73, 'Bbm', 'Db5'),
                 (66, 'D', 'F#4'), (62, 'F/D', 'D4'), (59, 'G7', 'B3'), (70, 'Gm/F', 'Bb4'),
                 (61, 'C', 'C#4'), (70, 'C', 'Bb4'), (48, 'Fm/C', 'C3')]
        for pitch, symbol, name in cases:
            with self.subTest(symbol=symbol, pitch=pitch):
                self.assertEqual(arrange.spell(pitch, symbol), name)
                self.assertEqual(arrange.note_number(name), pitch)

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


def segment(texture='chords', bass='C3*4', melody='E5*2 D5 C5', harmony='C', token='C'):
    tok = arrange.Token(token, texture, 'mp', arrange.note_number('E5'), harmony)
    return arrange.Segment(5, tok, 0, arrange.parse_line(bass), arrange.parse_line(melody))


def N(start, end, pitch, voice):
    return arrange.Note(start, end, pitch, 60, voice)


class Score(unittest.TestCase):
    def write(self, text):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        score, chords = os.path.join(tmp.name, 'score.txt'), os.path.join(tmp.name, 'chords')
        with open(score, 'w', encoding='utf-8') as f:
            f.write(text)
        with open(chords, 'w', encoding='ascii') as f:
            f.write('C G\r\nC\r\n')
        return score, chords

    def test_segments_take_their_tokens_from_the_chord_text(self):
        score, chords = self.write('tokens\n  C broken mp C5 C\n  G chords mf D5 G7\n'
                                   'segments\n  C3*4 | C5*4\n  G2*4 | D5*4\n  C3*4 | E5*4 | final\n')
        segs = arrange.read_score(score, chords)
        self.assertEqual([(s.token.name, s.token.texture, s.token.level, s.variation) for s in segs],
                         [('C', 'broken', 'mp', 0), ('G', 'chords', 'mf', 0), ('C', 'final', 'mp', 1)])

    def test_faults_in_the_score_are_refused(self):
        cases = {
            'a token missing from the table': 'tokens\n  C broken mp C5 C\nsegments\n  C3*4 | C5*4\n'
                                               '  G2*4 | D5*4\n',
            'a melody outside its register': 'tokens\n  C broken mp C5 C\nsegments\n  C3*4 | G5*4\n',
            'an unknown texture': 'tokens\n  C rolling mp C5 C\nsegments\n  C3*4 | C5*4\n',
            'an unknown level': 'tokens\n  C broken loud C5 C\nsegments\n  C3*4 | C5*4\n',
            'neighbours two levels apart': 'tokens\n  C broken p C5 C\n  G chords f D5 G7\nsegments\n'
                                           '  C3*4 | C5*4\n',
            'a line outside a section': '  C broken mp C5 C\n',
        }
        for name, text in cases.items():
            with self.subTest(name), self.assertRaises(ValueError):
                arrange.read_score(*self.write(text))

    def test_pedal(self):
        notes = [N(5, 400, 48, 'bass'), N(960, 1400, 72, 'melody'), N(1445, 1700, 47, 'bass')]
        cases = {
            'dry lifts at the start': ('chords', 'C3*4', 'C', [(0, 0, 0)]),
            'legato: lift at the first attack, press again': ('broken', 'C3*4', 'C', [5]),
            'again where the harmony changes': ('broken', 'C3*4', 'Fm/C > C', [5, 960]),
            'not where only the bass moves': ('broken', 'C3*3 B2', 'C', [5]),
        }
        for name, (texture, bass, harmony, want) in cases.items():
            with self.subTest(name):
                events = arrange.pedal(segment(texture, bass=bass, harmony=harmony), notes)
                if want == [(0, 0, 0)]:
                    self.assertEqual(events, want)
                    continue
                self.assertEqual([v for _, v, _ in events], [0, 127] * len(want))
                for (up, _, written), at in zip(events[::2], want):
                    self.assertTrue(at <= up <= at + 12, (up, at))
                    self.assertEqual(written, at - at % arrange.SIXTEENTH)   # the attack as written

    def test_no_bare_octave_or_fifth_at_the_last_attack(self):
        seg = segment()
        # the bass has let go; the melody's C5 over a left-hand C4 at the last attack
        notes = [N(0, 1000, 48, 'bass'), N(1440, 1900, 72, 'melody'), N(1445, 1900, 60, 'lh')]
        arrange.open_last_interval(seg, notes)
        low = notes[2].pitch
        self.assertNotEqual(low, 60)
        self.assertIn(low % 12, arrange.chord_tones('C'))
        self.assertNotIn((72 - low) % 12, (0, 7))
        # a third above the lowest key is left alone
        notes = [N(0, 1000, 48, 'bass'), N(1440, 1900, 76, 'melody'), N(1445, 1900, 60, 'lh')]
        arrange.open_last_interval(seg, notes)
        self.assertEqual(notes[2].pitch, 60)

    def test_no_octave_or_fifth_between_the_keys_held_in_the_last_quarter(self):
        # a legato segment lets its bass go before the second beat (the
        # pedal holds it); a dry one cannot
        def notes():
            return [N(3, 1890, 48, 'bass'), N(960, 1900, 72, 'melody'), N(10, 1900, 64, 'lh')]
        cases = {'legato': ('broken', 960 - arrange.LET_GO), 'dry': ('chords', 1890)}
        for name, (texture, bass_end) in cases.items():
            with self.subTest(name):
                played = notes()
                arrange.open_last_quarter(segment(texture), played)
                self.assertEqual(played[0].end, bass_end)

    def test_holes_under_the_pedal_are_filled(self):
        seg = segment()
        notes = [N(3, 1800, 48, 'bass'), N(0, 1800, 79, 'melody'), N(5, 1800, 55, 'lh')]
        arrange.fill_gaps(seg, notes)
        keys = sorted(n.pitch for n in notes)
        self.assertEqual(len(keys), 4)
        self.assertTrue(all(b - a < 19 for a, b in zip(keys, keys[1:])), keys)
        self.assertIn(keys[2] % 12, arrange.chord_tones('C'))
        full = [N(3, 1800, 48, 'bass'), N(0, 1800, 72, 'melody'), N(5, 1800, 55, 'lh')]
        arrange.fill_gaps(seg, full)
        self.assertEqual(len(full), 3)

    def test_the_last_chord_is_struck_once_and_held(self):
        seg = segment('final', bass='C2+G2+C3*4', melody='E4+G4+C5+E5*4')
        notes = arrange.perform(seg)
        self.assertEqual(sorted(n.pitch for n in notes), [36, 43, 48, 64, 67, 72, 76])
        self.assertLess(max(n.start for n in notes), 40)
        self.assertGreater(min(n.end for n in notes), 1800)


class Performing(unittest.TestCase):
    def test_repeated_keys_are_released_first(self):
        notes = [N(0, 500, 60, 'rh'), N(480, 900, 60, 'lh'), N(490, 700, 62, 'rh'), N(520, 600, 62, 'lh')]
        kept = arrange.separate_repeats(notes)
        self.assertEqual([(n.start, n.end, n.pitch) for n in kept],
                         [(0, 450, 60), (480, 900, 60), (490, 700, 62)])

    def test_velocity_shapes(self):
        # a rising token swells, a dominant tapers, others keep their level
        def melody(token, harmony):
            tok = arrange.Token(token, 'broken', 'mp', 76, harmony)
            seg = arrange.Segment(0, tok, 0, arrange.parse_line('C3*4'), arrange.parse_line('E5*4'))
            return [arrange.velocity(seg, 'rh', t, -1, 'k') for t in (480, 1440)]
        cases = {'upC': ('C', 1), 'uCm': ('Cm', 1), 'augC': ('Caug', 0), 'G': ('G7', -1), 'C': ('C', 0)}
        for token, (harmony, sign) in cases.items():
            with self.subTest(token):
                early, late = melody(token, harmony)
                self.assertEqual((late > early) - (late < early), sign, (early, late))

    def test_hands(self):
        cases = [([], True), ([36, 43, 52, 60, 64, 67, 72], True), ([36, 60, 84], False),
                 ([60, 62, 64, 65, 67, 69], True), ([48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65], False),
                 ([36, 43, 52, 72, 76, 79], True), ([31, 55, 76], False)]
        for held, want in cases:
            self.assertEqual(arrange.playable(held), want, held)


if __name__ == '__main__':
    unittest.main()
