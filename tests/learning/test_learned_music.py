"""Pieces composed with --learn, measured at their joins (env PALIMORA, the
program; PYTHONPATH holding tools/).

- TemplateLearned: the built-in performance given as a file keeps R1-R9.
- RealMusicLearned: each piano piece in the folder PALIMORA_REAL_MUSIC (MIDI
  files found below it; skipped without it) is learned or refused with a
  reason, and pieces learned from it leap (R1), growl low (R4) and move in
  parallel octaves and fifths (R7) at their joins at most 2 percentage points
  more than the file itself does at its own two-beat boundaries. Four
  hundred pieces a file: the walk dwells in one part of a file for many
  segments, so that sixty pieces gave figures over a point apart from those
  of three hundred (The Entertainer's R1 28.9% against 27.6%), and two
  hundred still half a point from four hundred (Peacherine's R1 12.3%
  against 11.8%).
  Each line also shows the file's own figure with every note cut at the end
  of its segment, as the pieces play it, which is what learning can reach.

    PALIMORA=build/palimora PYTHONPATH=tools PALIMORA_REAL_MUSIC=/path/to/songs \\
        /usr/bin/python3 tests/learning/test_learned_music.py -v
"""
import os
import subprocess
import sys
import tempfile
import unittest

import musicmeasures as mm
import runprogram

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get('PALIMORA', os.path.join(ROOT, 'build', 'palimora'))
TEMPLATE = os.path.join(ROOT, 'resources', 'palimora.mid')

JOIN_ROWS = ['R1 leap > fifth', 'R1 leap > octave', 'R4 low mud', 'R7 parallels']
SLACK = 0.02  # two percentage points
PIECES_A_FILE = 400


def learned_pieces(folder, sources, seeds, beats):
    options = []
    for source in sources:
        options += ['--learn', source]
    paths = []
    for seed in seeds:
        path = os.path.join(folder, 'piece-%d.mid' % seed)
        runprogram.compose(PROGRAM, path, beats, seed, options=options)
        paths.append(path)
    return [mm.load(p) for p in paths]


class TemplateLearned(unittest.TestCase):

    def test_keeps_the_rules_of_joins(self):
        with tempfile.TemporaryDirectory() as folder:
            pieces = learned_pieces(folder, [TEMPLATE], range(1, 41), 100)
        figures = mm.measure(pieces, mm.load(TEMPLATE))
        failed = [(name, shown) for name, shown, _, ok in mm.verdicts(figures)
                  if not ok and name.split()[0] in ('R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'R8', 'R9')]
        print(mm.table(figures), file=sys.stderr)
        self.assertEqual(failed, [])


def cut_at_segment_ends(piece):
    """The piece with every key released by the end of the two-beat segment
    it is struck in, as a composed piece plays each segment."""
    seg = 2 * piece.tpq
    notes = [(n.start, min(n.end, (n.start // seg + 1) * seg - 1), n.pitch, n.velocity) for n in piece.notes]
    return mm.piece_from(notes, piece.pedal, piece.tpq, piece.tempo, piece.name, piece.end,
                         [(t, ticks) for t, ticks in piece.meter])


def real_files():
    folder = os.environ.get('PALIMORA_REAL_MUSIC')
    if not folder:
        return []
    found = []
    for here, _, names in os.walk(folder):
        found += [os.path.join(here, n) for n in names if n.lower().endswith(('.mid', '.midi'))]
    return sorted(found)


@unittest.skipUnless(real_files(), 'PALIMORA_REAL_MUSIC names no folder of MIDI files')
class RealMusicLearned(unittest.TestCase):

    def test_joins_no_rougher_than_the_source(self):
        learned = 0
        for source in real_files():
            name = os.path.basename(source)
            with tempfile.TemporaryDirectory() as folder:
                run = subprocess.run([PROGRAM, '-q', '--learn', source, os.path.join(folder, 'p.mid'), '4', '1'],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    # Refused: with its reason, and nothing written.
                    self.assertEqual(run.returncode, 255, name)
                    self.assertIn('Error: cannot learn %s: ' % source, run.stdout, name)
                    self.assertFalse(os.path.exists(os.path.join(folder, 'p.mid')), name)
                    print('%s: %s' % (name, run.stdout.strip()), file=sys.stderr)
                    continue
                learned += 1
                pieces = learned_pieces(folder, [source], range(1, PIECES_A_FILE + 1), 32)
            heard = mm.measure(pieces)
            original = mm.load(source)
            own, cut = mm.measure([original]), mm.measure([cut_at_segment_ends(original)])
            print('%s: %s' % (name, ', '.join('%s %.1f%% (own %.1f%%, cut %.1f%%)'
                                              % (row, 100 * heard[row], 100 * own[row], 100 * cut[row])
                                              for row in JOIN_ROWS)), file=sys.stderr)
            for row in JOIN_ROWS:
                with self.subTest(file=name, row=row):
                    self.assertLessEqual(heard[row], own[row] + SLACK)
        self.assertGreater(learned, 0)


if __name__ == '__main__':
    unittest.main()
