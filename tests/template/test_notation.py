"""resources/palimoranotation against resources/palimora.mid: the k-th event
line of segment i describes the k-th learnable event of segment i."""
import os
import unittest

import common

NOTATION = os.path.join(common.ROOT, 'resources', 'palimoranotation')
LEVELS = ('pp', 'p', 'mp', 'mf', 'f')
EARLY, LATE = 6, 40            # the performance's timing around a written start
PEDAL_LATE = 200               # a press follows its attack's lift by up to 150 ticks
LETTER = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}


def midi_number(name):
    """'Bb4' -> 70, 'F#3' -> 54, 'C4' -> 60 (letter, one accidental, octave)."""
    alter = {'#': 1, 'b': -1}.get(name[1:2], 0)
    return 12 * (int(name[1 + (alter != 0):]) + 1) + LETTER[name[0]] + alter


def read_notation(path=NOTATION):
    """-> [(segment line fields, [event line fields])], in file order."""
    with open(path, 'rb') as f:
        data = f.read()
    lines = data.decode('ascii').split('\n')
    assert lines[-1] == '' and b'\r' not in data, 'LF line ends, last line ended'
    assert lines[0] == 'palimoranotation 1', lines[0]
    segments = []
    for line in lines[1:-1]:
        if line.startswith('#'):
            continue
        fields = line.split(' ')
        if fields[0] == 'segment':
            segments.append((fields, []))
        else:
            segments[-1][1].append(fields)
    return segments


def learnable(midi):
    """Per segment, its note starts and pedal events in the track's order."""
    out = common.by_segment([e for e in midi.tracks[0] if e.kind == 'channel' and (
        (e.data[0] & 0xF0 == 0x90 and e.data[2] > 0) or
        (e.data[0] & 0xF0 == 0xB0 and e.data[1] == 64))], tick=lambda e: e.tick)
    return out


class Notation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.segments = read_notation()
        cls.events = learnable(common.template()[0])

    def test_segments_in_order_with_their_tokens_levels_and_chords(self):
        self.assertEqual([int(f[1]) for f, _ in self.segments], list(range(common.SEGMENTS)))
        for (fields, _), token in zip(self.segments, common.tokens()):
            with self.subTest(segment=fields[1]):
                self.assertEqual(fields[2], token)
                self.assertIn(fields[3], LEVELS)
                chords = fields[4:]
                self.assertTrue(chords)
                starts = [int(c.partition('@')[2] or 0) for c in chords]
                self.assertEqual(starts, sorted(set(starts)))
                self.assertEqual(starts[0], 0)

    def test_each_event_line_describes_its_event_in_the_file(self):
        for i, ((fields, lines), events) in enumerate(zip(self.segments, self.events)):
            with self.subTest(segment=i):
                self.assertEqual(len(lines), len(events))
                for line, event in zip(lines, events):
                    played = event.tick - i * common.SEG
                    if line[0] == 'note':
                        start, length, staff, voice = (int(x) for x in line[1:5])
                        self.assertEqual(event.data[0] & 0xF0, 0x90, line)
                        self.assertEqual(midi_number(line[5]), event.data[1], line)
                        self.assertTrue(start % 240 == 0 or start % 320 == 0, line)
                        self.assertTrue(start - EARLY <= played <= start + LATE, (line, played))
                        self.assertGreater(length, 0)
                        self.assertIn((staff, voice), {(1, 1), (1, 2), (2, 1), (2, 2)})
                    else:
                        self.assertEqual(line[0], 'pedal')
                        tick, value = int(line[1]), int(line[2])
                        self.assertEqual(event.data[:2], bytes([0xB0, 64]), line)
                        self.assertEqual(value, event.data[2], line)
                        self.assertTrue(tick <= played <= tick + PEDAL_LATE, (line, played))

    def test_hands_are_written_as_the_score_has_them(self):
        # the melody (staff 1, voice 1) is the top of the first attack, the
        # bass (staff 2, voice 2) its bottom, in every segment
        for i, (fields, lines) in enumerate(self.segments):
            first = [line for line in lines if line[0] == 'note' and line[1] == '0']
            top = max(first, key=lambda line: midi_number(line[5]))
            bottom = min(first, key=lambda line: midi_number(line[5]))
            with self.subTest(segment=i):
                self.assertEqual(top[3:5], ['1', '1'])
                self.assertEqual(bottom[3:5], ['2', '2'])

    def test_the_bass_staff_stays_near_its_lines(self):
        # a note of the bass staff moved up a fifth (the highest
        # transposition) needs at most three ledger lines: D4 at most
        written = [line for _, lines in self.segments for line in lines if line[0] == 'note']
        bass_staff = [midi_number(line[5]) for line in written if line[3] == '2']
        self.assertLessEqual(max(bass_staff), midi_number('D4'))

    def test_names(self):
        cases = {'C4': 60, 'Bb4': 70, 'F#3': 54, 'G#4': 68, 'Db5': 73, 'B3': 59, 'C2': 36}
        for name, number in cases.items():
            self.assertEqual(midi_number(name), number, name)


if __name__ == '__main__':
    unittest.main()
