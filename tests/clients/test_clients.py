"""Palimora's files as other programs read them.

Every piece in CASES is composed once, then read by our own byte-level reader
(tools/smf.py, strict) and by midicsv/csvmidi, Python's mido and fluidsynth, and each
client's view is held against ours. Run with Debian's /usr/bin/python3, which
sees python3-mido, with PALIMORA naming the built program:

    PALIMORA=build/palimora /usr/bin/python3 tests/clients/test_clients.py -v
"""

import array
import csv
import io
import os
import subprocess
import sys
import tempfile
import unittest
import warnings
import wave

from clienttools import require, settings
from music import QUARTER as DIVISION, SEGMENT as SEGMENT_TICKS
import runprogram
import smf

LATEST_DELAY = 29   # ticks a played event may come after its place in the pattern
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"  # from fluid-soundfont-gm

# (Nbeats, randomSeed): the empty piece, the shortest ones, seeds of both
# signs and the largest unsigned one, up to the default length; between them
# they reach the slowest and the fastest tempo.
CASES = [
    (0, 1),
    (1, 42),
    (1, -7),
    (2, 4294967295),
    (7, 2024),
    (32, 123456789),
    (100, 5),
]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=120, **kwargs)


CHANNEL_KINDS = {0x90: "note_on", 0x80: "note_off", 0xB0: "control_change"}


def our_reading(midi):
    """(tempo, events, end_tick) of a Palimora file read by the strict reader:
    one track holding a tempo first at tick 0, then only channel-1 notes and
    controllers, closed by the end of track. events lists (tick, kind, number,
    value) in file order. Raises smf.SmfError on anything else."""
    if len(midi.tracks) != 1:
        raise smf.SmfError("%d tracks" % len(midi.tracks))
    track = midi.tracks[0]
    first, last = track[0], track[-1]
    if first.kind != "meta" or first.data[0] != 0x51 or len(first.data[1]) != 3 or first.tick != 0:
        raise smf.SmfError("the track does not start with a tempo at tick 0")
    events = []
    for event in track[1:-1]:
        kind = CHANNEL_KINDS.get(event.data[0]) if event.kind == "channel" else None
        if kind is None:
            raise smf.SmfError("unexpected %s event %r at tick %d" % (event.kind, event.data, event.tick))
        events.append((event.tick, kind, event.data[1], event.data[2]))
    return int.from_bytes(first.data[1], "big"), events, last.tick


class Piece:
    """One composed file and what our own reader makes of it."""

    def __init__(self, directory, beats, seed):
        self.beats, self.seed = beats, seed
        self.name = "N=%d seed=%d" % (beats, seed)
        self.path = os.path.join(directory, "piece_%d_%d.mid" % (beats, seed))
        _, self.data = runprogram.compose(PROGRAM, self.path, beats, seed)
        self.midi = smf.read(self.data, strict=True)
        self.tempo, self.events, self.end_tick = our_reading(self.midi)
        self.segments = 2 * max(beats, 0)

    def seconds(self, tick):
        return tick * self.tempo / DIVISION / 1e6


PROGRAM = None
PIECES = []
WORKDIR = None


def setUpModule():
    global PROGRAM, WORKDIR
    (PROGRAM,) = settings("PALIMORA")
    WORKDIR = tempfile.TemporaryDirectory(prefix="palimora-clients-")
    PIECES.extend(Piece(WORKDIR.name, beats, seed) for beats, seed in CASES)


def tearDownModule():
    WORKDIR.cleanup()


class OurReadingTest(unittest.TestCase):
    """What the program meant to write, by our own reader, before any client."""

    def test_structure_and_segments(self):
        for piece in PIECES:
            with self.subTest(piece.name):
                self.assertEqual((piece.midi.format, piece.midi.division), (1, DIVISION))
                self.assertTrue(450000 <= piece.tempo <= 650000, piece.tempo)
                if piece.segments == 0:
                    self.assertEqual((piece.events, piece.end_tick, len(piece.data)), ([], 0, 33))
                    continue
                self.assertTrue(any(kind == "note_on" for _, kind, _, _ in piece.events))
                end = piece.segments * SEGMENT_TICKS
                for tick, kind, number, value in piece.events:
                    if kind == "control_change":
                        self.assertEqual(number, 64, "only the sustain pedal at tick %d" % tick)
                        self.assertLessEqual(tick, end - 1 + LATEST_DELAY, "pedal after the last segment")
                    if kind == "note_on":
                        self.assertGreater(value, 0, "a note-on of velocity 0 at tick %d" % tick)
                    if kind == "note_off":
                        self.assertEqual(value, 0, "note-off velocity at tick %d" % tick)
                self.assertEqual(piece.end_tick, piece.events[-1][0], "end of track after the last event")
                # Every note-on is ended before its pitch sounds again (smf.notes
                # raises otherwise), and every note-off ends a sounding note.
                notes = smf.notes(piece.midi)
                self.assertEqual(len(notes), sum(kind == "note_off" for _, kind, _, _ in piece.events),
                                 "note-offs of silent pitches")
                for note in notes:
                    segment = note.start // SEGMENT_TICKS
                    self.assertLess(segment, piece.segments, "note %d at tick %d" % (note.pitch, note.start))
                    self.assertEqual(note.end // SEGMENT_TICKS, segment, "note %d from tick %d to %d leaves "
                                     "its segment" % (note.pitch, note.start, note.end))


class MidicsvTest(unittest.TestCase):
    """midicsv shows exactly our events; csvmidi writes the same bytes back."""

    @classmethod
    def setUpClass(cls):
        cls.midicsv = require("midicsv", "midicsv")
        cls.csvmidi = require("csvmidi", "midicsv")

    def test_round_trip_and_events(self):
        for piece in PIECES:
            with self.subTest(piece.name):
                shown = run([self.midicsv, piece.path])
                self.assertEqual((shown.returncode, shown.stderr), (0, b""))
                back = run([self.csvmidi], input=shown.stdout)
                self.assertEqual(back.returncode, 0, back.stderr)
                self.assertTrue(back.stdout == piece.data,
                                "csvmidi wrote %d bytes unlike the %d of the piece"
                                % (len(back.stdout), len(piece.data)))

                rows = [[field.strip() for field in row]
                        for row in csv.reader(io.StringIO(shown.stdout.decode("ascii")))]
                self.assertEqual(rows[0], ["0", "0", "Header", "1", "1", str(DIVISION)])
                self.assertEqual(rows[1], ["1", "0", "Start_track"])
                self.assertEqual(rows[2], ["1", "0", "Tempo", str(piece.tempo)])
                self.assertEqual(rows[-2], ["1", str(piece.end_tick), "End_track"])
                self.assertEqual(rows[-1], ["0", "0", "End_of_file"])
                kinds = {"Note_on_c": "note_on", "Note_off_c": "note_off", "Control_c": "control_change"}
                events = []
                for row in rows[3:-2]:
                    self.assertIn(row[2], kinds, row)
                    self.assertEqual((row[0], row[3]), ("1", "0"), "track 1, channel 1: %s" % row)
                    events.append((int(row[1]), kinds[row[2]], int(row[4]), int(row[5])))
                self.assertEqual(events, piece.events)


class MidoTest(unittest.TestCase):
    """mido reads every piece without a warning, event for event as we do."""

    @classmethod
    def setUpClass(cls):
        try:
            import mido
        except ImportError:
            raise AssertionError("mido is missing: run with /usr/bin/python3 and install "
                                 "python3-mido (tools/setup does); this is %s" % sys.executable)
        cls.mido = mido

    def test_events_and_times(self):
        for piece in PIECES:
            with self.subTest(piece.name):
                with warnings.catch_warnings():
                    warnings.simplefilter("error")
                    midi = self.mido.MidiFile(piece.path)
                    playback = list(midi)
                self.assertEqual((midi.type, midi.ticks_per_beat, len(midi.tracks)), (1, DIVISION, 1))

                tick = 0
                events, metas = [], []
                for message in midi.tracks[0]:
                    tick += message.time
                    if message.is_meta:
                        metas.append((tick, message.type, getattr(message, "tempo", None)))
                        continue
                    self.assertEqual(message.channel, 0, message)
                    if message.type == "control_change":
                        events.append((tick, message.type, message.control, message.value))
                    else:
                        self.assertIn(message.type, ("note_on", "note_off"), message)
                        events.append((tick, message.type, message.note, message.velocity))
                self.assertEqual(metas, [(0, "set_tempo", piece.tempo),
                                         (piece.end_tick, "end_of_track", None)])
                self.assertEqual(events, piece.events)

                # Played back, mido turns the ticks into seconds by the tempo.
                clock, heard = 0.0, []
                for message in playback:
                    clock += message.time
                    if not message.is_meta:
                        heard.append(clock)
                self.assertEqual(len(heard), len(piece.events))
                for seconds, (tick, *_) in zip(heard, piece.events):
                    self.assertAlmostEqual(seconds, piece.seconds(tick), delta=1e-6)
                self.assertAlmostEqual(midi.length, piece.seconds(piece.end_tick), delta=1e-6)


class FluidsynthTest(unittest.TestCase):
    """fluidsynth with the General MIDI piano renders the pieces to sound that
    lasts as long as the segments at the file's tempo, plus a decay tail."""

    RATE = 44100
    TAIL = 4.0         # seconds fluidsynth may render after the last segment
    AUDIBLE = 64       # a 16-bit sample this loud is sound, not dither
    ONSET = 0.1        # seconds between a note-on and its sound, at most

    @classmethod
    def setUpClass(cls):
        cls.fluidsynth = require("fluidsynth", "fluidsynth")
        if not os.path.isfile(SOUND_FONT):
            raise AssertionError("%s is missing: install fluid-soundfont-gm (tools/setup does)"
                                 % SOUND_FONT)

    def render(self, piece):
        path = piece.path[:-4] + ".wav"
        # -ni: no shell, no MIDI input; -F: render to the file, no audio driver.
        result = run([self.fluidsynth, "-q", "-ni", "-F", path, "-r", str(self.RATE), "-T", "wav",
                      SOUND_FONT, piece.path], stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, self.RATE))
            samples = array.array("h", w.readframes(w.getnframes()))
        os.unlink(path)
        if sys.byteorder == "big":
            samples.byteswap()
        return samples

    def test_rendered_sound(self):
        for piece in PIECES:
            with self.subTest(piece.name):
                samples = self.render(piece)
                duration = len(samples) / 2 / self.RATE
                expected = piece.seconds(piece.segments * SEGMENT_TICKS)
                self.assertTrue(expected <= duration <= expected + self.TAIL,
                                "rendered %.3f s for %d segments at %d us a quarter (%.3f s)"
                                % (duration, piece.segments, piece.tempo, expected))
                peak = max(max(samples, default=0), -min(samples, default=0))
                if piece.segments == 0:
                    self.assertLess(peak, self.AUDIBLE, "the empty piece makes sound")
                    continue
                self.assertGreaterEqual(peak, 4 * self.AUDIBLE, "the piece is silent")

                notes = smf.notes(piece.midi)
                first_on = piece.seconds(min(note.start for note in notes))
                last_off = piece.seconds(max(note.end for note in notes))
                first = next(i for i, x in enumerate(samples) if abs(x) >= self.AUDIBLE) / 2 / self.RATE
                last = (len(samples) - next(i for i, x in enumerate(reversed(samples))
                                            if abs(x) >= self.AUDIBLE)) / 2 / self.RATE
                self.assertTrue(first_on <= first + 0.01 and first <= first_on + self.ONSET,
                                "sound starts at %.3f s, the first note at %.3f s" % (first, first_on))
                self.assertGreaterEqual(last, last_off,
                                        "sound ends at %.3f s, the last note at %.3f s" % (last, last_off))


if __name__ == "__main__":
    unittest.main()
