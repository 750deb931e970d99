"""The file contract the C++ learner relies on, and reproducibility."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import common
import smf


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

    def test_notes_pair_up_and_nothing_keeps_sounding(self):
        # smf.notes raises on a restart of a sounding pitch or a hanging note
        self.assertTrue(all(n.end > n.start for n in self.notes))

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
    def test_score_follows_the_chord_text(self):
        rows = [line.split('|') for line in
                open(os.path.join(common.ROOT, 'resources', 'score.txt'), encoding='utf-8')
                if line.strip() and not line.lstrip().startswith('#')]
        self.assertEqual([(int(r[0]), r[1].strip()) for r in rows],
                         list(enumerate(common.tokens()[:common.SEGMENTS])))

    def test_arranger_regenerates_the_committed_file(self):
        committed = open(common.MIDI_PATH, 'rb').read()
        pythons = {sys.executable, shutil.which('python3'), '/usr/bin/python3'}
        for python in sorted(p for p in pythons if p and os.path.exists(p)):
            with self.subTest(python=python), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, 'palimora.mid')
                subprocess.run([python, common.ARRANGER, '-o', out], check=True,
                               capture_output=True, cwd=tmp)
                self.assertEqual(open(out, 'rb').read(), committed,
                                 'run `python3 resources/arrange.py` and commit the result')


class Reader(unittest.TestCase):
    """The test reader itself must not hide faults."""
    HEAD = b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xc0'

    def read(self, body):
        return smf.read(self.HEAD + b'MTrk' + len(body).to_bytes(4, 'big') + body)

    def test_note_endings(self):
        cases = {
            'note off': b'\x00\x90\x3c\x40\x83\x60\x80\x3c\x00\x00\xff\x2f\x00',
            'running status, velocity 0': b'\x00\x90\x3c\x40\x83\x60\x3c\x00\x00\xff\x2f\x00',
        }
        for name, body in cases.items():
            with self.subTest(name):
                self.assertEqual(smf.notes(self.read(body)), [smf.Note(0, 480, 60, 64)])

    def test_faults_are_reported(self):
        cases = {
            'restart while sounding': b'\x00\x90\x3c\x40\x10\x90\x3c\x40\x00\xff\x2f\x00',
            'left sounding': b'\x00\x90\x3c\x40\x00\xff\x2f\x00',
        }
        for name, body in cases.items():
            with self.subTest(name), self.assertRaises(smf.SmfError):
                smf.notes(self.read(body))
        with self.assertRaises(smf.SmfError):
            smf.read(self.HEAD + b'MTrk\x00\x00\x00\x10\x00\x90')


if __name__ == '__main__':
    unittest.main()
