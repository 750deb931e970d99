"""The file contract the C++ learner relies on, and reproducibility."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import common

sys.path.insert(0, os.path.join(common.ROOT, 'resources'))
import arrange  # noqa: E402

SCORE = os.path.join(common.ROOT, 'resources', 'score.txt')
CHORDS = os.path.join(common.ROOT, 'resources', 'palimoradata')


class FileContract(unittest.TestCase):
    def setUp(self):
        self.midi, self.notes, self.pedal = common.template()
        self.track = self.midi.tracks[0]

    def test_header(self):
        self.assertEqual((self.midi.format, len(self.midi.tracks), self.midi.division),
                         (0, 1, 960))

    def test_channel_events_are_notes_and_sustain_on_channel_1(self):
        for e in self.track:
            if e.kind != 'channel':
                continue
            self.assertEqual(e.data[0] & 0x0F, 0, e)
            self.assertIn(e.data[0] & 0xF0, (0x80, 0x90, 0xB0), e)
            if e.data[0] & 0xF0 == 0xB0:
                self.assertEqual(e.data[1], 64, e)
                self.assertIn(e.data[2], (0, 127), e)

    def test_meta_events_at_tick_0_and_end_of_track_last(self):
        allowed = {0x03: None, 0x58: b'\x04\x02', 0x59: b'\x00\x00', 0x51: None}
        self.assertEqual(self.track[-1].kind, 'meta')
        self.assertEqual(self.track[-1].data[0], 0x2F)
        self.assertEqual(self.track[-1].tick, max(e.tick for e in self.track))
        for e in self.track[:-1]:
            if e.kind == 'channel':
                continue
            self.assertEqual((e.kind, e.tick), ('meta', 0), e)
            self.assertIn(e.data[0], allowed, e)
            want = allowed[e.data[0]]
            if want is not None:        # 4/4 time, C major
                self.assertEqual(e.data[1][:2], want, e)

    def test_every_note_start_has_its_own_end(self):
        # strict pairing (common.template) already refused restarts and
        # hanging notes; here every start is paired, and no note is empty
        starts = [e for e in self.track if e.kind == 'channel' and e.data[0] & 0xF0 == 0x90
                  and e.data[2] > 0]
        self.assertEqual(len(self.notes), len(starts))
        self.assertEqual([n for n in self.notes if n.end <= n.start], [])

    def test_learnable_events_lie_inside_the_170_segments(self):
        self.assertEqual(self.notes[0].start // common.SEG, 0)
        self.assertLess(max(n.start for n in self.notes), common.END)
        self.assertLess(max(t for t, _ in self.pedal), common.END)
        self.assertGreaterEqual(min(t for t, _ in self.pedal), 0)

    def test_every_segment_has_two_note_starts(self):
        for i, seg in enumerate(common.segment_notes()):
            self.assertGreaterEqual(len(seg), 2, 'segment %d' % i)

    def test_note_count(self):
        self.assertTrue(1300 <= len(self.notes) <= 2000, len(self.notes))

    def test_velocities(self):
        vels = [n.velocity for n in self.notes]
        self.assertTrue(20 <= min(vels) and max(vels) <= 100, (min(vels), max(vels)))


class Source(unittest.TestCase):
    def test_the_score_labels_every_segment_with_a_token_of_its_table(self):
        # the arranger labels segment i by the chord text's token i and
        # refuses a token missing from the table; no row may be left unused
        segments = arrange.read_score(SCORE, CHORDS)
        self.assertEqual(len(segments), common.SEGMENTS)
        with open(SCORE, encoding='utf-8') as f:
            text = f.read()
        rows = text.split('\nsegments\n')[0].split('\ntokens\n')[1]
        table = {line.split()[0] for line in rows.splitlines()
                 if line.strip() and not line.lstrip().startswith('#')}
        self.assertEqual(table, set(common.tokens()[:common.SEGMENTS]))

    def test_arranger_regenerates_the_committed_files(self):
        committed = {}
        for name in ('palimora.mid', 'palimoranotation'):
            with open(os.path.join(common.ROOT, 'resources', name), 'rb') as f:
                committed[name] = f.read()
        pythons = {sys.executable, shutil.which('python3'), '/usr/bin/python3'}
        for python in sorted(p for p in pythons if p and os.path.exists(p)):
            with self.subTest(python=python), tempfile.TemporaryDirectory() as tmp:
                out = {name: os.path.join(tmp, name) for name in committed}
                run = subprocess.run([python, '-W', 'error', common.ARRANGER, '-o', out['palimora.mid'],
                                      '-n', out['palimoranotation']],
                                     capture_output=True, text=True, cwd=tmp)
                self.assertEqual(run.returncode, 0, run.stderr)
                for name, path in out.items():
                    with open(path, 'rb') as f:
                        self.assertEqual(f.read(), committed[name],
                                         'run `python3 resources/arrange.py` and commit the result')


if __name__ == '__main__':
    unittest.main()
