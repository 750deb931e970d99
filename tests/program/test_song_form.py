"""Pieces in song form (--opening --ending --form AABA; env PALIMORA names the
program): seeds 1-100 at 100 bars and 101-130 at 32, held to what a listener
of song form hears (tools/musicmeasures.py, measure_form), to real music's
spread of velocities and to the rules R1-R9 of how segments join, as pieces
without a form are; each replayed
phrase read back from the file is its first hearing up to its close, note
for note.

    PALIMORA=build/palimora PYTHONPATH=tools /usr/bin/python3 tests/program/test_song_form.py -v
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import unittest

import musicmeasures as mm
from music import BAR, SEGMENT
from runprogram import compose, transposition

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'score_output'))
import scorecheck  # noqa: E402

FORM = 'AABA'
SETS = {100: range(1, 101), 32: range(101, 131)}


def phrases(bars, letters=FORM):
    """(first bar, bars, letter, round) of each phrase, as --form plans them."""
    length = 8 if bars >= 8 * len(letters) else min(bars, 4)
    intro = bars % length
    return [(intro + k * length, length, letters[k % len(letters)], k // len(letters))
            for k in range(bars // length)]


class SongFormTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        program = os.environ['PALIMORA']
        cls.pieces = {}
        with tempfile.TemporaryDirectory(prefix='palimora-song-form-') as folder:
            for bars, seeds in SETS.items():
                for seed in seeds:
                    path = os.path.join(folder, 'piece-%d.mid' % seed)
                    compose(program, path, bars, seed, ['--opening', '--ending', '--form', FORM])
                    cls.pieces[seed] = (bars, mm.load(path))

    def of_length(self, bars):
        return [(seed, p) for seed, (b, p) in self.pieces.items() if b == bars]

    def check_goals(self, figures, goals):
        rows = mm.verdicts(figures, goals)
        for name, value, goal, passed in rows:
            print('%-36s %8s  goal %s' % (name, '-' if value is None else '%.3f' % value, goal))
        self.assertEqual([row for row in rows if not row[3]], [])

    def test_song_form_measures(self):
        for bars in SETS:
            with self.subTest(bars=bars):
                chosen = self.of_length(bars)
                keys = [(transposition(seed) % 12, 'major') for seed, _ in chosen]
                figures = mm.measure_form([p for _, p in chosen], keys)
                # The loudness range is measured on 100-bar pieces.
                goals = [g for g in mm.FORM_GOALS if bars == 100 or not g[0].startswith('F6')]
                print('%d bars, %d cadence gaps' % (bars, figures['cadence gaps']))
                self.check_goals(figures, goals)

    def test_the_touch_and_pulse_keep_real_musics_spread(self):
        # Replayed phrases and arcs must not even out the velocities: their
        # spread stays that of the performed real pieces, long or short; the
        # cadences' slowing and held chords leave the pauses and pushes
        # within real music's; and a root-position dominant lands on the
        # tonic as seldom as in real music, the phrases inside the piece
        # closing more lightly or openly.
        for bars in SETS:
            with self.subTest(bars=bars):
                figures = mm.measure_pulse([p for _, p in self.of_length(bars)])
                self.check_goals(figures, [g for g in mm.PULSE_GOALS if g[0][:2] in ('P2', 'P3', 'P4', 'P5', 'P6')])

    def test_joins_keep_the_rules_of_pieces_without_a_form(self):
        figures = mm.measure([p for _, p in self.of_length(100)])
        goals = [g for g in mm.GOALS if g[0].split()[0] in {'R%d' % k for k in range(1, 10)}
                 and 'template' not in g[0]]
        self.check_goals(figures, goals)
        self.assertLessEqual(figures['R7 parallels of held keys'], 0.025)

    def test_short_pieces_keep_the_top_voices_compass(self):
        # 32 bars hear the theme three times in four phrases; the bridge above
        # it and the theme below the cadence keep the compass of R3 (100 bars
        # are held to it with the other rules above).
        ranges = [mm.top_range(p) for _, p in self.of_length(32)]
        self.check_goals({'R3 range': statistics.median(ranges)}, [g for g in mm.GOALS if g[0] == 'R3 range'])

    def test_a_replayed_theme_is_its_first_hearing_louder_or_softer_as_a_whole(self):
        for seed, (bars, piece) in self.pieces.items():
            plan = phrases(bars)
            themes = [p for p in plan if p[2] == FORM[0]]
            first_bar, length = themes[0][0], themes[0][1]

            def notes(bar):
                # The last two bars close as the phrase's place asks: openly
                # before the theme again, fully before another letter, and
                # with --ending's closing played anew at the piece's end.
                last = bar + length - 2
                return sorted((n.start - bar * BAR, n.end - bar * BAR, n.pitch, n.velocity)
                              for n in piece.notes if bar * BAR <= n.start < last * BAR)
            for bar, _, _, _ in themes[1:]:
                heard, again = notes(first_bar), notes(bar)
                with self.subTest(seed=seed, bar=bar):
                    self.assertTrue(heard)
                    self.assertEqual([n[:3] for n in again], [n[:3] for n in heard])
                    changes = {b[3] - a[3] for a, b in zip(heard, again) if 1 < a[3] < 127 and 1 < b[3] < 127}
                    self.assertEqual(len(changes), 1, changes)


def bar_notes(bar, pitches, velocity=64):
    """Eighth notes of `pitches` in turn through bar `bar` (0 = first)."""
    return [(bar * BAR + k * 480, bar * BAR + k * 480 + 400, pitches[k % len(pitches)], velocity)
            for k in range(8)]


def chord(half_bar, pitches):
    return [(half_bar * SEGMENT, half_bar * SEGMENT + 1900, p, 64) for p in pitches]


class FormMeasures(unittest.TestCase):
    """The song-form measures on small pieces made by hand."""

    def piece(self, notes):
        return mm.piece_from(notes, tempo=[(0, 500000)])

    def test_passages_heard_again(self):
        # Bars 0-3 come back as bars 8-11; bars 4-7 are each heard once.
        theme = [[60, 62], [64, 65], [67, 69], [71, 72]]
        notes = [n for b in range(4) for n in bar_notes(b, theme[b])]
        notes += [n for b in range(4) for n in bar_notes(4 + b, [40 + b, 50 + b])]
        notes += [n for b in range(4) for n in bar_notes(8 + b, theme[b])]
        piece = self.piece(notes)
        self.assertAlmostEqual(mm.repeated_passage_bars(piece), 8 / 12)
        self.assertAlmostEqual(mm.copied_bars(piece), 8 / 12)
        # Three bars heard again are no passage of four, yet bars heard again.
        shorter = self.piece([n for n in notes if not 11 * BAR <= n[0] < 12 * BAR])
        self.assertEqual(mm.repeated_passage_bars(shorter), 0)
        self.assertAlmostEqual(mm.copied_bars(shorter), 6 / 11)

    def test_a_bar_is_heard_again_when_nine_tenths_of_its_notes_are(self):
        ten = list(range(60, 80, 2))
        bar = [(k * 384, k * 384 + 300, ten[k], 64) for k in range(10)]
        for changed, same in ((0, True), (1, True), (2, False)):
            with self.subTest(changed=changed):
                again = [(s + BAR, e + BAR, p + (12 if k < changed else 0), v)
                         for k, (s, e, p, v) in enumerate(bar)]
                self.assertEqual(mm.copied_bars(self.piece(bar + again)), 1.0 if same else 0.0)

    def test_cadence_arrivals_are_dominant_then_tonic(self):
        dominant, tonic, subdominant = (43, 59, 62, 65), (48, 64, 67, 72), (41, 57, 60, 65)
        halves = [tonic, subdominant, dominant, tonic, tonic, dominant, subdominant, tonic]
        piece = self.piece([n for k, h in enumerate(halves) for n in chord(k, h)])
        self.assertEqual(mm.piece_key(piece), (0, 'major'))
        # V-I at half bar 3; V-IV-I is no arrival.
        self.assertEqual(mm.cadence_arrivals(piece), [3])
        self.assertEqual(mm.cadence_arrivals(piece, (0, 'major')), [3])

    def test_the_grid_share_and_its_chance_correction(self):
        self.assertEqual(mm.grid_share([]), (None, None))
        share, corrected = mm.grid_share([8, 16, 5, 3])
        self.assertAlmostEqual(share, 0.5)
        self.assertAlmostEqual(corrected, (0.5 - 1 / 8) / (1 - 1 / 8))
        self.assertAlmostEqual(mm.grid_share([1, 2, 3, 4, 5, 6, 7, 8])[1], 0.0)

    def test_span_loudness_is_the_mean_of_each_four_bars(self):
        notes = [n for b in range(12) for n in bar_notes(b, [60], 40 if b < 4 else 80 if b < 8 else 60)]
        self.assertEqual(mm.span_loudness(self.piece(notes)), [40, 80, 60])


def score_measures(path):
    """Per measure number: whether a system or page starts there, its
    rehearsal marks, dynamics and the types of its wedges."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    measures = {}
    for measure in re.finditer(r'<measure number="(\d+)">(.*?)</measure>', text, re.S):
        body = measure.group(2)
        measures[int(measure.group(1))] = {
            'system': int(measure.group(1)) == 1 or 'new-system="yes"' in body or 'new-page="yes"' in body,
            'marks': re.findall(r'<rehearsal>(.*?)</rehearsal>', body),
            'dynamics': re.findall(r'<dynamics[^>]*>\s*<(\w+)/>', body),
            'wedges': re.findall(r'<wedge type="(\w+)"', body),
        }
    return measures


DYNAMICS = ['ppp', 'pp', 'p', 'mp', 'mf', 'f', 'ff', 'fff']


class RehearsalMarks(unittest.TestCase):
    """--score marks each section's first bar with its letter, and only there;
    systems begin where phrases do, and the dynamics follow what was played."""

    def score(self, folder, bars, form='AABA', seed=9):
        score = os.path.join(folder, 'piece.musicxml')
        midi = os.path.join(folder, 'piece.mid')
        compose(self.program, midi, bars, seed, ['--form', form, '--score', score])
        status, messages = scorecheck.validate([score])
        self.assertEqual(status, 0, messages)
        return score_measures(score), mm.load(midi)

    def setUp(self):
        self.program = os.environ['PALIMORA']

    def test_systems_begin_at_phrases(self):
        # 30 bars of AABA: two bars of introduction, then phrases of four.
        with tempfile.TemporaryDirectory(prefix='palimora-systems-') as folder:
            for bars in (30, 32, 37):
                with self.subTest(bars=bars):
                    measures, _ = self.score(folder, bars)
                    starts = [first + 1 for first, _, _, _ in phrases(bars)]
                    marked = [n for n, m in measures.items() if m['marks']]
                    self.assertEqual(marked, starts)
                    for first, length, _, _ in phrases(bars):
                        for bar in range(first + 1, first + length + 1):
                            self.assertEqual(measures[bar]['system'], (bar - first - 1) % 4 == 0, bar)
                    if phrases(bars)[0][0] > 0:
                        self.assertTrue(measures[1]['system'])

    def test_dynamics_follow_the_loudness_played(self):
        # 32 bars of AABA: each phrase of eight bars played at its own level
        # on the round's arc, louder toward the bridge.
        with tempfile.TemporaryDirectory(prefix='palimora-dynamics-') as folder:
            for seed in (9, 10, 11):
                with self.subTest(seed=seed):
                    measures, piece = self.score(folder, 32, seed=seed)
                    played = []
                    shown = []
                    level = None
                    for first, length, _, _ in phrases(32):
                        notes = [n.velocity for n in piece.notes if first * BAR <= n.start < (first + length) * BAR]
                        played.append(statistics.mean(notes))
                        marks = [d for bar in range(first + 1, first + length + 1) for d in measures[bar]['dynamics']]
                        self.assertLessEqual(len(marks), 1, 'at most one mark a phrase')
                        self.assertEqual(measures[first + 1]['dynamics'], marks, 'marks stand at a phrase start')
                        level = DYNAMICS.index(marks[0]) if marks else level
                        shown.append(level)
                    self.assertGreater(played[2] - played[0], 12, 'the bridge is played a step louder')
                    # The levels shown rise and fall with the loudness played.
                    for a in range(4):
                        for b in range(4):
                            if played[b] - played[a] >= 12:
                                self.assertGreater(shown[b], shown[a], (played, shown))
                    # A hairpin over a phrase's last bar where the next one's level differs.
                    for k, (first, length, _, _) in enumerate(phrases(32)[:-1]):
                        wedges = measures[first + length]['wedges']
                        if shown[k + 1] != shown[k]:
                            self.assertEqual(wedges[0], 'crescendo' if shown[k + 1] > shown[k] else 'diminuendo')
                        else:
                            self.assertEqual(wedges, [])

    def test_a_form_that_does_not_fit_is_told(self):
        with tempfile.TemporaryDirectory(prefix='palimora-fit-') as folder:
            path = os.path.join(folder, 'piece.mid')
            for bars, form, told in ((31, 'AABA', 'plays AABAAAB'), (12, 'AABA', 'plays AAB'),
                                     (32, 'ABCDEFGHIJ', 'plays ABCDEFGH'), (32, 'AABA', None)):
                with self.subTest(bars=bars, form=form):
                    run = subprocess.run([self.program, '-q', '--form', form, path, str(bars), '1'],
                                         capture_output=True, text=True, check=False)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    warnings = [line for line in run.stderr.splitlines() if '--form' in line]
                    if told is None:
                        self.assertEqual(warnings, [])
                    else:
                        self.assertEqual(len(warnings), 1, run.stderr)
                        self.assertIn(told, warnings[0])
                        self.assertTrue(warnings[0].startswith('palimora: warning: '))

    def test_each_section_is_marked_with_its_letter(self):
        program = self.program
        with tempfile.TemporaryDirectory(prefix='palimora-marks-') as folder:
            for bars, form in ((32, 'AABA'), (37, 'ABAC'), (12, 'AB')):
                with self.subTest(bars=bars, form=form):
                    score = os.path.join(folder, 'piece.musicxml')
                    compose(program, os.path.join(folder, 'piece.mid'), bars, 9, ['--form', form, '--score', score])
                    status, messages = scorecheck.validate([score])
                    self.assertEqual(status, 0, messages)
                    with open(score, encoding='utf-8') as f:
                        text = f.read()
                    marks = []
                    for measure in re.finditer(r'<measure number="(\d+)">(.*?)</measure>', text, re.S):
                        marks += [(int(measure.group(1)), m)
                                  for m in re.findall(r'<rehearsal>(.*?)</rehearsal>', measure.group(2))]
                    self.assertEqual(marks, [(first + 1, letter) for first, _, letter, _ in phrases(bars, form)])


if __name__ == '__main__':
    unittest.main()
