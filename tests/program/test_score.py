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
import subprocess
import sys
import tempfile
import unittest
import zipfile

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


class Engraving(unittest.TestCase):
    """What a published piano score shows, counted in the file per 32 bars
    (tests/score_output/engraving.py), over seeds 1-20 in all the keys --key
    offers, plain and with --opening --ending."""

    @classmethod
    def setUpClass(cls):
        import engraving
        cls.folder = tempfile.TemporaryDirectory(prefix='palimora-engraving-')
        program = os.environ['PALIMORA']
        cls.rates = {}
        for form, options in FORMS.items():
            paths = []
            for seed in range(1, 21):
                for key in engraving.KEYS[seed % 3::3]:
                    path = os.path.join(cls.folder.name, '%s-%s-%d.musicxml' % (form, key, seed))
                    subprocess.run([program] + options + ['--key', key, '--score', path, path + '.mid',
                                                          str(BEATS), str(seed)],
                                   check=True, stdout=subprocess.DEVNULL)
                    paths.append(path)
            cls.rates[form] = {row: mean for row, (mean, low, high) in engraving.rates(paths).items()}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_rows_stand_at_published_practice(self):
        for form, rates in self.rates.items():
            with self.subTest(form):
                for row in ('hidden_rests_main', 'lone_sixteenths', 'tied_eighths_in_beat', 'same_rhythm_voices',
                            'bars_two_dynamics', 'pedal_stop_start', 'chord_disagrees', 'key_not_as_asked',
                            'system_breaks_off_4'):
                    self.assertEqual(rates[row], 0, row)
                self.assertTrue(3 <= rates['dynamics'] <= 6, rates['dynamics'])
                self.assertGreater(rates['hairpins'], 1)
                self.assertLessEqual(rates['tempo_sounds_last_bar'], 1)
                self.assertEqual(rates['rit_words'], 1 if form == 'form' else 0)
                self.assertEqual((rates['credits'], rates['composer_palimora']), (3, 1))  # title, composer, command
                # Clefs by phrase, a left hand's leap written on the upper
                # staff, the left hand in G only within one ledger line of its
                # own register. Where no clef or octave sign holds a phrase, an
                # octave sign starts at a bar line inside it (and once, for a
                # right hand that leaps in the first bar, at its half bar).
                for row in ('clef_under_a_bar', 'clefs_two_in_a_bar', 'lh_two_ledgers_in_g'):
                    self.assertEqual(rates[row], 0, row)
                self.assertLessEqual(rates['clef_after_opening'], 0.02)
                self.assertLessEqual(rates['clef_in_phrase'], 0.2)


class KeyAsked(unittest.TestCase):
    """The score is written in the key asked for: G flat major in flats, F
    sharp major (the same sounds) in sharps."""

    def test_the_key_signature_is_the_one_asked_for(self):
        program = os.environ['PALIMORA']
        cases = [(['--key', 'Gb'], -6), (['--key=Gb'], -6), (['--key', 'F#'], 6), (['--key', 'Gb', '--key', 'F#'], 6)]
        with tempfile.TemporaryDirectory(prefix='palimora-key-') as folder:
            for options, fifths in cases:
                with self.subTest(options=options):
                    subprocess.run([program, *options, '--score', 'piece.musicxml', 'piece.mid', '8', '3'],
                                   check=True, stdout=subprocess.DEVNULL, cwd=folder)
                    with open(os.path.join(folder, 'piece.musicxml'), encoding='utf-8') as f:
                        self.assertIn(f'<fifths>{fifths}</fifths>', f.read())


class CompressedScore(unittest.TestCase):
    """A score named .mxl is MusicXML's compressed form: the media type
    first and stored, the container naming the score, and the score the same
    as the one written uncompressed (but for the command line on its page),
    short or long enough to be written in many parts. No entry needs zip64
    (version 4.5), which MuseScore 3 reads as an empty score."""

    def test_an_mxl_holds_the_score_a_container_names(self):
        program = os.environ['PALIMORA']
        for beats in (BEATS, 1000):
            with self.subTest(beats=beats), tempfile.TemporaryDirectory(prefix='palimora-mxl-') as folder:
                for name in ('piece.mxl', 'piece.musicxml'):
                    subprocess.run([program, '--opening', '--ending', '--score', name, 'piece.mid', str(beats), '5'],
                                   check=True, stdout=subprocess.DEVNULL, cwd=folder)
                with zipfile.ZipFile(os.path.join(folder, 'piece.mxl')) as archive:
                    first = archive.infolist()[0]
                    self.assertEqual((first.filename, first.compress_type), ('mimetype', zipfile.ZIP_STORED))
                    self.assertEqual(archive.read('mimetype'), b'application/vnd.recordare.musicxml')
                    self.assertIn(b'full-path="score.musicxml"', archive.read('META-INF/container.xml'))
                    inner = archive.read('score.musicxml')  # checked against its CRC
                    self.assertEqual(archive.infolist()[2].compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual([info.extract_version <= 20 for info in archive.infolist()], [True] * 3)
                with open(os.path.join(folder, 'piece.musicxml'), 'rb') as f:
                    plain = f.read()
                self.assertEqual(inner.replace(b'piece.mxl', b'piece.musicxml'), plain)
                unpacked = os.path.join(folder, 'inner.musicxml')
                with open(unpacked, 'wb') as f:
                    f.write(inner)
                status, messages = scorecheck.validate([unpacked])
                self.assertEqual(status, 0, messages)


if __name__ == '__main__':
    unittest.main()
