"""Scores written by write_score from the hand-made notation fixture, in all
twelve keys: valid MusicXML 4.0, sound in what the schema cannot see, holding
exactly the notes the notation gives, and read back by MuseScore 3 as the
same notes.  Run by ctest with WRITE_SCORE set to the test program."""
import collections
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
import music  # noqa: E402
import scorecheck  # noqa: E402
import smf  # noqa: E402

FIXTURE = os.path.join(HERE, 'fixture.notation')
TEMPLATE_NOTATION = os.path.join(HERE, '..', '..', 'resources', 'palimoranotation')
MUSESCORE = shutil.which('mscore3')
NOT_VALID = 'not a valid MusicXML file'


def expected_notes(segments, transposition):
    """What a score must hold: each played segment's notes at its place, cut at
    its end; a key struck again ends the note that still holds it, and a key
    struck twice at once sounds once."""
    fixture = music.read_notation(FIXTURE)
    notes = []
    for k, index in enumerate(segments):
        if index < 0:
            continue
        for n in fixture[index].events:
            if isinstance(n, music.Note):
                notes.append([music.SEGMENT * k + n.start, music.note_number(n.name) + transposition,
                              min(n.start + n.length, music.SEGMENT) - n.start])
    notes.sort()
    kept = []
    for n in notes:
        held = [m for m in kept if m[1] == n[1] and m[0] + m[2] > n[0]]
        if any(m[0] == n[0] for m in held):
            continue
        for m in held:
            m[2] = n[0] - m[0]
        kept.append(n)
    return sorted(tuple(n) for n in kept)


# (name, transposition, segments, more options): every key, silent segments,
# an odd number of segments, a piece of no beats, an ending's tempo changes.
PIECES = [('key%+d' % t, t, [(t + i) % 4 if (t + i) % 5 else -1 for i in range(9)], [])
          for t in range(-4, 8)]
PIECES += [('empty', 0, [], []),
           ('ending', 2, [0, 1, 2, 3, 0, 2], ['--tempo-change', '9600:600000', '--tempo-change',
                                              '10560:700000', '--pedal-lift', '11900'])]


class Scores(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = os.environ.get('WRITE_SCORE')
        assert program and os.access(program, os.X_OK), 'set WRITE_SCORE to the test program'
        cls.tmp = tempfile.TemporaryDirectory()
        cls.paths = {}
        for name, transposition, segments, more in PIECES:
            path = os.path.join(cls.tmp.name, name + '.musicxml')
            args = [program, FIXTURE, path, '--transposition', str(transposition), '--tempo', '516666']
            if segments:
                args += ['--segments', ','.join(map(str, segments))]
            subprocess.run(args + more, check=True)
            cls.paths[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_score_validates_against_the_schema(self):
        status, messages = scorecheck.validate(sorted(self.paths.values()))
        self.assertEqual(status, 0, messages)
        self.assertEqual(messages.count(' validates'), len(self.paths), messages)

    def test_voices_fill_measures_ties_pair_and_triplets_close(self):
        for name, path in self.paths.items():
            with self.subTest(name):
                self.assertEqual(scorecheck.problems(path), [])

    def test_scores_hold_the_notes_played_at_their_places(self):
        """Every note at its start and pitch; written no shorter than it is
        played (or than a note struck with it, where the two part inside a
        beat), and longer only to the end of its beat (a rest inside a beat
        under the pedal, or notes struck together that part inside one) or
        to the end of a note struck with it."""
        for name, transposition, segments, _ in PIECES:
            with self.subTest(name):
                written = scorecheck.notes(self.paths[name])
                expected = expected_notes(segments, transposition)
                self.assertEqual([n[:2] for n in written], [n[:2] for n in expected])
                for (start, pitch, length), (_, _, played) in zip(written, expected):
                    together = max(s + p for s, _, p in expected if s == start)
                    shortest = min(p for s, _, p in expected if s == start)
                    beat_end = -(-(start + played) // 960) * 960
                    same_beat = (start + shortest - 1) // 960 == (start + played - 1) // 960
                    self.assertGreaterEqual(length, shortest if same_beat else played, (start, pitch))
                    self.assertLessEqual(start + length, max(beat_end, together), (start, pitch))

    def test_a_piece_of_no_beats_is_one_measure(self):
        written, _, measures, _ = scorecheck.read(self.paths['empty'])
        self.assertEqual(len(measures), 1)
        self.assertTrue(all(w.rest for w in written))

    def test_copies_of_recurring_measures_and_notes_are_what_the_writer_writes(self):
        """A long piece in random order, whose measures, notes and markings
        recur in many states: the same bytes whether everything is written
        anew, copies are kept, or the room for copies runs out on the way."""
        rng = random.Random(16)
        pieces = [(FIXTURE, 6, [0, 1, 2, 3, 3, 2, -1])]
        if os.path.exists(TEMPLATE_NOTATION):  # the embedded template's: pedal and accidentals of every kind
            pieces += [(TEMPLATE_NOTATION, t, rng.sample(range(170), 12) + [-1]) for t in (-3, 4)]
        for notation, transposition, choices in pieces:
            segments = ','.join(str(rng.choice(choices)) for _ in range(600))
            scores = []
            for copies in ('0', '30000', str(32 << 20)):
                path = os.path.join(self.tmp.name, 'copies.musicxml')
                subprocess.run([os.environ['WRITE_SCORE'], notation, path, '--transposition', str(transposition),
                                '--segments', segments, '--tempo-change', '572160:600000', '--pedal-lift', '577000',
                                '--copies', copies], check=True)
                with open(path, 'rb') as f:
                    scores.append(f.read().replace(b'--copies ' + copies.encode(), b''))  # as the command shows it
            with self.subTest(os.path.basename(notation), transposition=transposition):
                self.assertEqual(scores[0].count(b'<measure '), 300)
                self.assertEqual(scores[1], scores[0])
                self.assertEqual(scores[2], scores[0])

    @unittest.skipUnless(MUSESCORE, 'MuseScore 3 is needed (tools/setup installs musescore3)')
    def test_musescore_reads_the_notes_we_wrote(self):
        for name in ('key-4', 'key+1', 'key+6', 'ending'):
            with self.subTest(name):
                midi = self.paths[name][:-len('musicxml')] + 'mid'
                run = subprocess.run([MUSESCORE, '-o', midi, self.paths[name]], capture_output=True, text=True,
                                     env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn(NOT_VALID, run.stderr + run.stdout)
                self.assert_same_notes(scorecheck.notes(self.paths[name]), smf.read(midi))

    def assert_same_notes(self, ours, midi):
        theirs = collections.defaultdict(list)
        for n in smf.notes(midi):
            theirs[n.pitch].append(n.start * scorecheck.TICKS_PER_QUARTER // midi.division)
        unmatched = []
        for start, pitch, _ in ours:
            near = [t for t in theirs[pitch] if abs(t - start) <= 10]
            if near:
                theirs[pitch].remove(near[0])
            else:
                unmatched.append((start, pitch))
        self.assertEqual(unmatched, [], 'notes MuseScore did not play')
        self.assertEqual([p for p, starts in theirs.items() if starts], [], 'notes MuseScore added')


if __name__ == '__main__':
    unittest.main()
