"""The styles' performances: arranged from their own scores, each a template
the program can learn and close with, and each unlike the others."""
import os
import subprocess
import sys
import tempfile
import unittest

import common

arrange = common.arrange
smf = common.smf
sys.path.insert(0, os.path.join(common.ROOT, 'tools'))
import harmonymeasures  # noqa: E402
import musicmeasures  # noqa: E402
import stylemeasures  # noqa: E402

STYLES = arrange.style_names()
FOLDER = os.path.join(common.ROOT, 'resources', 'styles')


def style_file(style, name):
    return os.path.join(FOLDER, style, name)


def performance(style):
    midi = smf.read(style_file(style, 'performance.mid'))
    return midi, smf.notes(midi), smf.controls(midi, 64)


def chord_text(style):
    with open(style_file(style, 'chords'), encoding='ascii') as f:
        return f.read().split()


class Arranging(unittest.TestCase):
    def test_seven_styles_beside_the_template(self):
        self.assertEqual(STYLES, ['barcarolle', 'chorale', 'march', 'minimal', 'nocturne', 'ragtime', 'sonatina'])

    def test_arranger_regenerates_the_committed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = subprocess.run([sys.executable, '-W', 'error', common.ARRANGER, '--style', 'all',
                                  '--into', tmp], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            for style in STYLES:
                for name in ('performance.mid', 'notation', 'chords'):
                    with self.subTest(style=style, file=name), \
                            open(os.path.join(tmp, style, name), 'rb') as made, \
                            open(style_file(style, name), 'rb') as committed:
                        self.assertEqual(made.read(), committed.read(),
                                         'run `python3 resources/arrange.py --style all` and commit')

    def test_key_signatures(self):
        cases = [('C', 'major', (0, 0)), ('C', 'minor', (-3, 1)), ('A', 'minor', (0, 1)),
                 ('E', 'minor', (1, 1)), ('F', 'minor', (-4, 1)), ('Bb', 'major', (-2, 0))]
        for tonic, mode, (fifths, minor) in cases:
            with self.subTest(tonic=tonic, mode=mode):
                data = arrange.Style('x', b'x', tonic, mode).key_signature
                self.assertEqual((int.from_bytes(data[:1], 'big', signed=True), data[1]), (fifths, minor))

    def test_minor_chords_spell_their_own_tones(self):
        cases = [(68, 'Bdim7', 'Ab4'), (59, 'G7', 'B3'), (62, 'Dm7b5', 'D4'), (68, 'Dm7b5', 'Ab4'),
                 (63, 'Cm', 'Eb4'), (61, 'Db', 'Db4'), (71, 'Cmaj7', 'B4'), (65, 'Csus4', 'F4')]
        for pitch, symbol, name in cases:
            with self.subTest(symbol=symbol):
                self.assertEqual(arrange.spell(pitch, symbol), name)

    def test_a_style_score_is_checked(self):
        head = 'style\n  key C minor\ntextures\n  own legato | . 2 3 | .\ntokens\n  Cm own p C5 Cm\n'
        cases = {
            'a token never followed': head + '  G7 own p D5 G7\nsegments\n'
                                      '  Cm | C3*4 | C5*4\n  Cm | C3*4 | C5*4\n  G7 | G2*4 | D5*4\n',
            'a token not in the table': head + 'segments\n  Cm | C3*4 | C5*4\n  Am | A2*4 | C5*4\n',
            'an unknown pedal': 'style\ntextures\n  own soft | . | .\n',
            'a mode that is neither': 'style\n  key C dorian\n',
        }
        for what, text in cases.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, 'score.txt')
                with open(path, 'w') as f:
                    f.write(text)
                with self.assertRaises(ValueError):
                    arrange.read_style_score(path, name='x')


# Four segments alternating a soft and a louder token, for the touch's cases.
TOUCH_SCORE = """style
  key C major
{touch}textures
  beat dry | . 2 . 3 | 2 - 2 -
tokens
  Cq beat p C5 C
  Gq beat mp D5 G
segments
  Cq | C3*4 | C5 D5 E5 C5
  Gq | G2*4 | D5 B4 G4 B4
  Cq | C3*4 | E5 D5 C5*2
  Gq | G2*4 | D5*4
  Cq | C3*4 | C5*4
"""


def touched(touch):
    """(the performance's bytes, mean velocity of the soft and of the louder
    segments, of notes struck on a beat and of those between) for a touch line."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'score.txt')
        with open(path, 'w') as f:
            f.write(TOUCH_SCORE.format(touch=touch and '  touch %s\n' % touch))
        data = arrange.arrange(path, name='x')[0]
        with open(os.path.join(tmp, 'x.mid'), 'wb') as f:
            f.write(data)
        notes = [n for n in smf.notes(smf.read(os.path.join(tmp, 'x.mid'))) if n.start < 4 * common.SEG]
    mean = lambda xs: sum(xs) / len(xs)  # noqa: E731
    soft = mean([n.velocity for n in notes if n.start // common.SEG % 2 == 0])
    loud = mean([n.velocity for n in notes if n.start // common.SEG % 2 == 1])
    beat = mean([n.velocity for n in notes if n.start % common.TPQ < 60])
    between = mean([n.velocity for n in notes if n.start % common.TPQ >= 60])
    return data, soft, loud, beat, between


class Touch(unittest.TestCase):
    def test_a_style_touch_lifts_accents_and_narrows_its_levels(self):
        plain, soft, loud, beat, between = touched('')
        self.assertEqual(touched('0 0 100')[0], plain, 'the line at its defaults changes nothing')
        cases = [
            # touch, soft segments' gain, louder segments' gain, the beat's lead's gain
            ('10 0 100', (9.5, 10.5), (9.5, 10.5), (-1, 1)),
            ('0 8 100', (-1, 1), (-1, 1), (8, 13)),
            ('0 0 50', (4.5, 6.5), (-1, 1), (-1, 1)),     # p halfway to mp; mp stays
        ]
        for touch, soft_gain, loud_gain, lead_gain in cases:
            with self.subTest(touch=touch):
                _, s, lo, b, w = touched(touch)
                for got, (low, high) in ((s - soft, soft_gain), (lo - loud, loud_gain),
                                         ((b - w) - (beat - between), lead_gain)):
                    self.assertTrue(low <= got <= high, '%.2f not in %s..%s' % (got, low, high))


class Templates(unittest.TestCase):
    def test_each_performance_is_a_template(self):
        for style in STYLES:
            with self.subTest(style):
                midi, notes, pedal = performance(style)
                self.assertEqual((midi.format, len(midi.tracks), midi.division), (0, 1, 960))
                tokens = chord_text(style)
                starts = {n.start // common.SEG for n in notes}
                self.assertEqual(starts, set(range(len(tokens))), 'one segment per token, none empty')
                self.assertLessEqual(max(n.start % common.SEG for n in notes), 1700)
                self.assertTrue(25 <= min(n.pitch for n in notes) and max(n.pitch for n in notes) <= 101)
                for t in sorted({n.start for n in notes}):
                    held = [n.pitch for n in notes if n.start <= t < n.end]
                    self.assertTrue(common.playable(held), '%s tick %d: %s' % (style, t, sorted(held)))

    def test_every_token_has_a_successor_and_the_walk_real_choices(self):
        for style in STYLES:
            with self.subTest(style):
                tokens = chord_text(style)
                followers = {}
                for a, b in zip(tokens, tokens[1:-1]):
                    followers.setdefault(a, set()).add(b)
                self.assertEqual(set(followers), set(tokens))
                self.assertGreaterEqual(len(tokens), 96)
                choices = sum(len(f) > 1 for f in followers.values())
                self.assertGreater(choices / len(followers), 0.4, 'too few tokens lead two ways')

    def test_the_closing_is_one_chord_struck_and_held(self):
        # what --ending plays last: nothing after the final attack
        for style in STYLES:
            with self.subTest(style):
                _, notes, _ = performance(style)
                last = len(chord_text(style)) - 1
                final = [n for n in notes if n.start // common.SEG == last]
                onsets = [n.start for n in final]
                self.assertLess(max(onsets) - min(onsets), 60)
                self.assertGreaterEqual(len(final), 4)
                self.assertGreater(min(n.end for n in final) - min(onsets), 1500)

    def test_minor_styles_are_written_in_minor(self):
        for style in STYLES:
            with self.subTest(style):
                midi, notes, _ = performance(style)
                key = [e.data[1] for e in midi.tracks[0] if e.kind == 'meta' and e.data[0] == 0x59]
                piece = musicmeasures.load(style_file(style, 'performance.mid'))
                self.assertEqual(key[0][1] == 1, musicmeasures.piece_key(piece) == (0, 'minor'))

    def test_styles_share_no_segment(self):
        shapes = {s: stylemeasures.shapes(musicmeasures.load(style_file(s, 'performance.mid'))) for s in STYLES}
        shapes['palimora'] = stylemeasures.shapes(musicmeasures.load(common.MIDI_PATH))
        for a in shapes:
            for b in shapes:
                if a != b:
                    with self.subTest(a=a, b=b):
                        self.assertLessEqual(stylemeasures.shared(shapes[a], shapes[b]), 0.01)

    def test_harmony_near_real_music(self):
        # the chord texts' own harmony, read off the performances in order:
        # inside real music's middle half give or take a tenth
        for style in STYLES:
            piece = musicmeasures.load(style_file(style, 'performance.mid'))
            figures = harmonymeasures.measure([piece])
            for name, low, high, _ in harmonymeasures.GOALS:
                with self.subTest(style=style, row=name):
                    self.assertTrue(low - 0.1 <= figures[name] <= high + 0.1, figures[name])


if __name__ == '__main__':
    unittest.main()
