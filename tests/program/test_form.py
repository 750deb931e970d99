"""Pieces that begin and end like pieces: seeds 1-100 at 32 beats composed
with --opening --ending, and again with --form AABA (env PALIMORA names the
program), read back with smf.py and held to what a listener hears at their
start and at their end.

    PALIMORA=build/palimora PYTHONPATH=tools /usr/bin/python3 tests/program/test_form.py -v
"""
import os
import statistics
import tempfile
import unittest

import smf
from music import QUARTER as Q, SEGMENT
from runprogram import compose, transposition

SEEDS, BEATS = range(1, 101), 32
TOGETHER = 60              # ticks within which notes are struck together
PEDAL_DOWN = 64
MAJOR_TRIAD = (0, 4, 7)


class Piece:
    def __init__(self, path, seed):
        midi = smf.read(path, strict=True)
        self.notes = smf.notes(midi)
        self.pedal = smf.controls(midi, 64)
        self.tempo = [(e.tick, int.from_bytes(e.data[1], 'big')) for e in smf.merged(midi)
                      if e.kind == 'meta' and e.data[0] == 0x51]
        self.end = max(e.tick for t in midi.tracks for e in t)
        self.tonic = transposition(seed) % 12
        self.music_end = BEATS * 2 * SEGMENT

    def seconds(self, tick):
        """Seconds from the start to `tick`, through the tempo changes."""
        total, (last_tick, last_tempo) = 0.0, self.tempo[0]
        for t, tempo in self.tempo[1:]:
            if t >= tick:
                break
            total += (t - last_tick) * last_tempo / 1e6 / Q
            last_tick, last_tempo = t, tempo
        return total + (tick - last_tick) * last_tempo / 1e6 / Q

    def degree(self, pitch):
        return (pitch - self.tonic) % 12

    def last_attack(self):
        """The notes struck together last."""
        groups = []
        for n in sorted(self.notes):
            if groups and n.start - groups[-1][0].start <= TOGETHER:
                groups[-1].append(n)
            else:
                groups.append([n])
        return groups[-1]

    def sounding_at(self, tick):
        return [n for n in self.notes if n.start <= tick < n.end]

    def segment_basses(self, first, last):
        """Degree of the lowest note struck in each segment first..last."""
        return [self.degree(min(n.pitch for n in self.notes
                                if k * SEGMENT <= n.start < (k + 1) * SEGMENT))
                for k in range(first, last + 1)]

    def beat_seconds(self):
        return [self.seconds((k + 1) * Q) - self.seconds(k * Q)
                for k in range(self.music_end // Q)]


class FormTest(unittest.TestCase):
    """Each measure is kept as a share of the pieces and must hold for all."""
    OPTIONS = ['--opening', '--ending']

    @classmethod
    def setUpClass(cls):
        program = os.environ['PALIMORA']
        cls.pieces = {}
        with tempfile.TemporaryDirectory(prefix='palimora-form-') as folder:
            for seed in SEEDS:
                path = os.path.join(folder, 'piece-%d.mid' % seed)
                compose(program, path, BEATS, seed, cls.OPTIONS)
                cls.pieces[seed] = Piece(path, seed)

    def holds_for_all(self, name, test):
        failing = [seed for seed, piece in self.pieces.items() if not test(piece)]
        share = 1 - len(failing) / len(self.pieces)
        print('%s: %.0f%% of %d pieces' % (name, 100 * share, len(self.pieces)))
        self.assertEqual(failing, [], '%s fails for these seeds' % name)

    # ---- the end ----------------------------------------------------------

    def test_ends_on_the_tonic_over_a_tonic_bass_after_a_dominant(self):
        def ends_on_tonic(p):
            attack = p.last_attack()
            degrees = {p.degree(n.pitch) for n in attack}
            bass = min(n.pitch for n in p.sounding_at(attack[0].start + TOGETHER))
            basses = p.segment_basses(p.music_end // SEGMENT - 4, p.music_end // SEGMENT - 1)
            before_tonic = [b for b in basses if b != 0]
            return ({0, 4} <= degrees <= set(MAJOR_TRIAD) and p.degree(bass) == 0 and
                    basses[-1] == 0 and before_tonic != [] and before_tonic[-1] == 7)
        self.holds_for_all('ends on the tonic over a tonic bass after a dominant', ends_on_tonic)

    def test_the_last_attack_is_a_chord_on_a_beat_held_a_half_note(self):
        def held_chord(p):
            attack = p.last_attack()
            return (len({n.pitch for n in attack}) >= 3 and attack[0].start % Q <= TOGETHER and
                    min(n.end - n.start for n in attack) >= 2 * Q)
        self.holds_for_all('last attack a chord on a beat held >= a half note', held_chord)

    def test_the_pedal_is_up_when_the_file_ends(self):
        def lifted(p):
            last_tick, last_value = p.pedal[-1]
            ring = p.seconds(last_tick) - p.seconds(p.music_end)
            return (last_value < PEDAL_DOWN and 1.0 <= ring <= 2.0 and
                    all(n.end <= last_tick for n in p.notes) and p.end - last_tick <= Q // 4)
        self.holds_for_all('pedal lifted 1-2 s after the last bar, then the file ends', lifted)

    def test_the_last_beat_is_slower(self):
        def slower(p):
            beats = p.beat_seconds()
            return beats[-1] >= 1.3 * statistics.median(beats)
        self.holds_for_all('last beat >= 1.3x the median beat', slower)

    # ---- the start --------------------------------------------------------

    def test_the_first_chord_is_the_tonic(self):
        def tonic_first(p):
            first = [n for n in p.notes if n.start < SEGMENT]
            degrees = [p.degree(n.pitch) for n in first]
            in_triad = sum(d in MAJOR_TRIAD for d in degrees)
            return set(MAJOR_TRIAD) <= set(degrees) and in_triad >= 0.7 * len(degrees)
        self.holds_for_all('tonic in the first chord window', tonic_first)

    def test_no_piece_starts_in_silence(self):
        self.holds_for_all('a note in the first beat', lambda p: min(n.start for n in p.notes) < Q)


class SongFormTest(FormTest):
    """The same beginnings and ends in song form: the first phrase opens the
    piece, the last one closes it."""
    OPTIONS = ['--opening', '--ending', '--form', 'AABA']


if __name__ == '__main__':
    unittest.main()
