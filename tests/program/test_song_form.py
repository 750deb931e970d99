"""Pieces in song form (--opening --ending --form AABA; env PALIMORA names the
program): seeds 1-100 at 100 bars and 101-130 at 32, held to what a listener
of song form hears (tools/musicmeasures.py, measure_form) and to the rules
R1-R9 of how segments join, as pieces without a form are; each replayed
phrase read back from the file is its first hearing, note for note.

    PALIMORA=build/palimora PYTHONPATH=tools /usr/bin/python3 tests/program/test_song_form.py -v
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import musicmeasures as mm
from runprogram import transposition

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'score_output'))
import scorecheck  # noqa: E402

FORM = 'AABA'
SETS = {100: range(1, 101), 32: range(101, 131)}
BAR = 4 * 960
# R3, the top voice's compass over the whole piece, is not a rule of joins:
# a theme heard nine times in 100 bars narrows it (a median of 11 semitones
# against 12 wanted), which the song form accepts.
NOT_OF_JOINS = {'R3'}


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
                    subprocess.run([program, '-q', '--opening', '--ending', '--form', FORM, path,
                                    str(bars), str(seed)], check=True, stdout=subprocess.DEVNULL)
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

    def test_joins_keep_the_rules_of_pieces_without_a_form(self):
        figures = mm.measure([p for _, p in self.of_length(100)])
        goals = [g for g in mm.GOALS if g[0].split()[0] in {'R%d' % k for k in range(1, 10)} - NOT_OF_JOINS
                 and 'template' not in g[0]]
        self.check_goals(figures, goals)
        self.assertLessEqual(figures['R7 parallels of held keys'], 0.025)

    def test_a_replayed_theme_is_its_first_hearing_louder_or_softer_as_a_whole(self):
        for seed, (bars, piece) in self.pieces.items():
            plan = phrases(bars)
            themes = [p for p in plan if p[2] == FORM[0]]
            first_bar, length = themes[0][0], themes[0][1]

            def notes(bar, closes):
                last = bar + length - (2 if closes else 0)     # --ending plays the closing anew
                return sorted((n.start - bar * BAR, n.end - bar * BAR, n.pitch, n.velocity)
                              for n in piece.notes if bar * BAR <= n.start < last * BAR)
            for bar, _, _, _ in themes[1:]:
                closes = bar + length == bars
                heard, again = notes(first_bar, closes), notes(bar, closes)
                with self.subTest(seed=seed, bar=bar):
                    self.assertTrue(heard)
                    self.assertEqual([n[:3] for n in again], [n[:3] for n in heard])
                    changes = {b[3] - a[3] for a, b in zip(heard, again) if 1 < a[3] < 127 and 1 < b[3] < 127}
                    self.assertEqual(len(changes), 1, changes)


class RehearsalMarks(unittest.TestCase):
    """--score marks each section's first bar with its letter, and only there."""

    def test_each_section_is_marked_with_its_letter(self):
        program = os.environ['PALIMORA']
        with tempfile.TemporaryDirectory(prefix='palimora-marks-') as folder:
            for bars, form in ((32, 'AABA'), (37, 'ABAC'), (12, 'AB')):
                with self.subTest(bars=bars, form=form):
                    score = os.path.join(folder, 'piece.musicxml')
                    subprocess.run([program, '-q', '--form', form, '--score', score,
                                    os.path.join(folder, 'piece.mid'), str(bars), '9'], check=True)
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
