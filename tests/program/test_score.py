"""Scores that palimora writes beside its pieces (--score), held to the MIDI
file of the same run: for seeds covering all twelve keys, at 32 beats, with
and without --opening --ending, every note of the MIDI file stands once in
the score, at the same pitch and in the same half bar, played no earlier than
the template plays its written start and no later than that plus the largest
delay; no note of the score is extra; and every score is valid MusicXML 4.0
and sound in what the schema cannot see, as are the golden scores.

    PALIMORA=build/palimora PYTHONPATH=tools /usr/bin/python3 tests/program/test_score.py -v
"""
import collections
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'score_output'))
import music  # noqa: E402
import scorecheck  # noqa: E402
import smf  # noqa: E402
from runprogram import compose, transposition  # noqa: E402

BEATS = 32
HALF_BAR = music.SEGMENT
DELAYS = 30                # the renderer delays every event by 0 to 29 ticks
FORMS = {'plain': [], 'form': ['--opening', '--ending']}


def seeds_for_every_key():
    """The first seed of each of the twelve transpositions."""
    found = {}
    for seed in range(1, 200):
        found.setdefault(transposition(seed), seed)
    assert len(found) == 12
    return sorted(found.values())


def template_timing():
    """The range of the template's own timing: how far its played note starts
    lie from their written ones, over the whole notation resource."""
    midi = smf.read(os.path.join(ROOT, 'resources', 'palimora.mid'))
    played = collections.defaultdict(list)   # segment -> its learnable events' starts, in track order
    for e in midi.tracks[0]:
        if e.kind != 'channel':
            continue
        kind = e.data[0] & 0xF0
        if (kind == 0x90 and e.data[2] > 0) or (kind == 0xB0 and e.data[1] == 64):
            played[e.tick // HALF_BAR].append((kind == 0x90, e.tick % HALF_BAR))
    offsets = []
    for segment in music.read_notation(os.path.join(ROOT, 'resources', 'palimoranotation')):
        for k, event in enumerate(segment.events):
            is_note, start = played[segment.index][k]
            assert is_note == isinstance(event, music.Note), 'segment %d event %d' % (segment.index, k)
            if is_note:
                offsets.append(start - event.start)
    return min(offsets), max(offsets)


class ScoreAgainstMidi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = os.environ['PALIMORA']
        cls.folder = tempfile.TemporaryDirectory(prefix='palimora-score-')
        cls.pieces = {}
        for seed in seeds_for_every_key():
            for form, options in FORMS.items():
                base = os.path.join(cls.folder.name, '%s-%d' % (form, seed))
                compose(program, base + '.mid', BEATS, seed, options + ['--score', base + '.musicxml'])
                cls.pieces[(form, seed)] = base
        cls.earliest, cls.latest = template_timing()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_note_of_the_midi_file_stands_once_in_the_score(self):
        for (form, seed), base in self.pieces.items():
            with self.subTest(form=form, seed=seed):
                played = collections.defaultdict(list)
                for n in smf.notes(smf.read(base + '.mid', strict=True)):
                    played[(n.pitch, n.start // HALF_BAR)].append(n.start)
                written = collections.defaultdict(list)
                for start, pitch, _ in scorecheck.notes(base + '.musicxml'):
                    written[(pitch, start // HALF_BAR)].append(start)
                self.assertGreater(len(played), 100)
                self.assertEqual(sorted(played), sorted(written), 'pitches and half bars')
                for key, starts in played.items():
                    self.assertEqual(len(starts), len(written[key]), key)
                    for p, w in zip(sorted(starts), sorted(written[key])):
                        self.assertTrue(self.earliest <= p - w <= self.latest + DELAYS - 1,
                                        'pitch %d written at %d, played at %d' % (key[0], w, p))

    def test_every_score_is_valid_and_sound(self):
        """Those written here and the golden ones."""
        golden = os.path.join(HERE, 'golden')
        paths = sorted(base + '.musicxml' for base in self.pieces.values())
        paths += sorted(os.path.join(golden, f) for f in os.listdir(golden) if f.endswith('.musicxml'))
        status, messages = scorecheck.validate(paths)
        self.assertEqual(status, 0, messages)
        self.assertEqual(messages.count(' validates'), len(paths), messages)
        for path in paths:
            with self.subTest(os.path.basename(path)):
                self.assertEqual(scorecheck.problems(path), [])


if __name__ == '__main__':
    unittest.main()
