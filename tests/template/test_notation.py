"""resources/palimoranotation against resources/palimora.mid: the k-th event
line of segment i describes the k-th learnable event of segment i."""
import os
import unittest

import common
import music

NOTATION = os.path.join(common.ROOT, 'resources', 'palimoranotation')
LEVELS = ('pp', 'p', 'mp', 'mf', 'f')
EARLY, LATE = 6, 40            # the performance's timing around a written start
PEDAL_LATE = 200               # a press follows its attack's lift by up to 150 ticks


def learnable(midi):
    """Per segment, its note starts and pedal events in the track's order."""
    out = common.by_segment([e for e in midi.tracks[0] if e.kind == 'channel' and (
        (e.data[0] & 0xF0 == 0x90 and e.data[2] > 0) or
        (e.data[0] & 0xF0 == 0xB0 and e.data[1] == 64))], tick=lambda e: e.tick)
    return out


class Notation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.segments = music.read_notation(NOTATION)
        cls.events = learnable(common.template()[0])

    def test_segments_in_order_with_their_tokens_levels_and_chords(self):
        self.assertEqual([s.index for s in self.segments], list(range(common.SEGMENTS)))
        for segment, token in zip(self.segments, common.tokens()):
            with self.subTest(segment=segment.index):
                self.assertEqual(segment.token, token)
                self.assertIn(segment.level, LEVELS)
                chords = segment.chords
                self.assertTrue(chords)
                starts = [int(c.partition('@')[2] or 0) for c in chords]
                self.assertEqual(starts, sorted(set(starts)))
                self.assertEqual(starts[0], 0)

    def test_each_event_line_describes_its_event_in_the_file(self):
        for i, (segment, events) in enumerate(zip(self.segments, self.events)):
            with self.subTest(segment=i):
                self.assertEqual(len(segment.events), len(events))
                for line, event in zip(segment.events, events):
                    played = event.tick - i * common.SEG
                    if isinstance(line, music.Note):
                        start, length, staff, voice, name = line
                        self.assertEqual(event.data[0] & 0xF0, 0x90, line)
                        self.assertEqual(music.note_number(name), event.data[1], line)
                        self.assertTrue(start % 240 == 0 or start % 320 == 0, line)
                        self.assertTrue(start - EARLY <= played <= start + LATE, (line, played))
                        self.assertGreater(length, 0)
                        self.assertIn((staff, voice), {(1, 1), (1, 2), (2, 1), (2, 2)})
                    else:
                        tick, value = line
                        self.assertEqual(event.data[:2], bytes([0xB0, 64]), line)
                        self.assertEqual(value, event.data[2], line)
                        self.assertTrue(tick <= played <= tick + PEDAL_LATE, (line, played))

    def test_hands_are_written_as_the_score_has_them(self):
        # the melody (staff 1, voice 1) is the top of the first attack, the
        # bass (staff 2, voice 2) its bottom, in every segment
        for i, segment in enumerate(self.segments):
            first = [e for e in segment.events if isinstance(e, music.Note) and e.start == 0]
            top = max(first, key=lambda note: music.note_number(note.name))
            bottom = min(first, key=lambda note: music.note_number(note.name))
            with self.subTest(segment=i):
                self.assertEqual((top.staff, top.voice), (1, 1))
                self.assertEqual((bottom.staff, bottom.voice), (2, 2))

    def test_the_bass_staff_stays_near_its_lines(self):
        # a note of the bass staff moved up a fifth (the highest
        # transposition) needs at most three ledger lines: D4 at most
        bass_staff = [music.note_number(e.name) for segment in self.segments for e in segment.events
                      if isinstance(e, music.Note) and e.staff == 2]
        self.assertLessEqual(max(bass_staff), music.note_number('D4'))

    def test_names(self):
        cases = {'C4': 60, 'Bb4': 70, 'F#3': 54, 'G#4': 68, 'Db5': 73, 'B3': 59, 'C2': 36, 'C-1': 0,
                 'B#3': 60, 'Ebb4': 62, 'G9': 127}
        for name, number in cases.items():
            self.assertEqual(music.note_number(name), number, name)
        self.assertEqual([music.pitch_class(n) for n in ('C', 'Bb', 'B#', 'Cb', 'F#')], [0, 10, 0, 11, 6])

    def test_a_text_that_is_not_notation_is_refused(self):
        good = 'palimoranotation 1\n# a remark\nsegment 0 Cp mf C\nnote 0 480 1 1 C5\npedal 0 127\n'
        segment, = music.parse_notation(good)
        self.assertEqual(segment, music.Segment(0, 'Cp', 'mf', ['C'], [music.Note(0, 480, 1, 1, 'C5'),
                                                                       music.Pedal(0, 127)]))
        cases = {'another header': good.replace('palimoranotation 1', 'palimoranotation 2'),
                 'CR LF line ends': good.replace('\n', '\r\n'),
                 'last line not ended': good[:-1],
                 'an event before any segment': 'palimoranotation 1\npedal 0 127\n',
                 'a field missing': good.replace('note 0 480 1 1 C5', 'note 0 480 1 C5'),
                 'a number that is not one': good.replace('pedal 0 127', 'pedal 0 down'),
                 'an unknown line': good + 'chord 0 C\n'}
        for name, text in cases.items():
            with self.subTest(name):
                self.assertRaises(ValueError, music.parse_notation, text)


if __name__ == '__main__':
    unittest.main()
