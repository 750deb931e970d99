"""tools/smf.py's writer and its one note pairing, which the arranger, the
measures and the piano roll share."""
import unittest

import common

smf = common.smf

ON, OFF = 0x90, 0x80


def note(status, pitch, velocity):
    return bytes([status, pitch, velocity])


class Writer(unittest.TestCase):
    def test_bytes_of_a_small_file(self):
        data = smf.write([[(0, note(ON, 60, 64)), (480, note(OFF, 60, 0))]], division=960)
        self.assertEqual(data, b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xc0'
                               b'MTrk\x00\x00\x00\x0d'
                               b'\x00\x90\x3c\x40\x83\x60\x80\x3c\x00\x00\xff\x2f\x00')

    def test_what_is_written_reads_back_strictly(self):
        tempo = smf.meta(0x51, (500000).to_bytes(3, 'big'))
        cases = {
            'one track is format 0': ([[(0, tempo), (0, note(ON, 60, 70)), (2000000, note(OFF, 60, 0))]],
                                      0),
            'two tracks are format 1': ([[(0, tempo)], [(5, note(ON, 48, 9)), (7, note(OFF, 48, 0))]], 1),
            'an empty track still ends': ([[]], 0),
            'a closing end of track is not doubled': ([[(0, tempo), (30, smf.meta(0x2F))]], 0),
        }
        for name, (tracks, fmt) in cases.items():
            with self.subTest(name):
                midi = smf.read(smf.write(tracks, division=480), strict=True)
                self.assertEqual((midi.format, midi.division), (fmt, 480))
                got = [[(e.tick, e.data) for e in t if e.data != (0x2F, b'')] for t in midi.tracks]
                want = [[(t, d if d[0] != 0xFF else (d[1], d[3:])) for t, d in track if d != smf.meta(0x2F)]
                        for track in tracks]
                self.assertEqual(got, want)

    def test_events_out_of_order_are_refused(self):
        with self.assertRaises(ValueError):
            smf.write([[(10, note(ON, 60, 1)), (5, note(OFF, 60, 0))]])


class Notes(unittest.TestCase):
    def pair(self, events, strict):
        return smf.notes(smf.read(smf.write([events])), strict=strict)

    def test_pairing(self):
        cases = {
            'note off': ([(0, note(ON, 60, 64)), (480, note(OFF, 60, 0))],
                         [smf.Note(0, 480, 60, 64)], [smf.Note(0, 480, 60, 64)]),
            'note on at velocity 0': ([(0, note(ON, 60, 64)), (480, note(ON, 60, 0))],
                                      [smf.Note(0, 480, 60, 64)], [smf.Note(0, 480, 60, 64)]),
            'channels apart': ([(0, note(ON, 60, 64)), (10, note(ON | 1, 60, 50)),
                                (20, note(OFF, 60, 0)), (30, note(OFF | 1, 60, 0))],
                               [smf.Note(0, 20, 60, 64), smf.Note(10, 30, 60, 50)],
                               [smf.Note(0, 20, 60, 64), smf.Note(10, 30, 60, 50)]),
            'restart of a sounding pitch': ([(0, note(ON, 60, 64)), (16, note(ON, 60, 70)),
                                             (40, note(OFF, 60, 0))],
                                            None, [smf.Note(0, 16, 60, 64), smf.Note(16, 40, 60, 70)]),
            'left sounding': ([(0, note(ON, 60, 64)), (90, smf.meta(0x01, b'x'))],
                              None, [smf.Note(0, 90, 60, 64)]),
            'an end without a start is ignored': ([(0, note(OFF, 62, 0)), (5, note(ON, 60, 1)),
                                                   (9, note(OFF, 60, 0))],
                                                  [smf.Note(5, 9, 60, 1)], [smf.Note(5, 9, 60, 1)]),
        }
        for name, (events, strict, lenient) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.pair(events, strict=False), lenient)
                if strict is None:
                    with self.assertRaises(smf.SmfError):
                        self.pair(events, strict=True)
                else:
                    self.assertEqual(self.pair(events, strict=True), strict)


if __name__ == '__main__':
    unittest.main()
