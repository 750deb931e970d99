#!/usr/bin/env python3
"""Measure how much composed pieces (or any MIDI files) sound like one pianist.

    tools/musicmeasures.py piece.mid other.mid ...
    tools/musicmeasures.py --compose build/palimora --seeds 1-100 --beats 100
    tools/musicmeasures.py --compose build/palimora --json --check
    tools/musicmeasures.py --compose build/palimora --seeds 1-10 --audio
    tools/musicmeasures.py --compose build/palimora --form AABA --seeds 101-130 --beats 32
    tools/musicmeasures.py --compose build/palimora --pulse [--form AABA]
    tools/musicmeasures.py --pulse real/*.mid

Prints rules R1-R15 (figure, goal, pass or fail); with --form, the song-form
figures F1-F6 instead (bars heard again, cadences on the 4-bar grid, 4-bar
loudness); with --pulse, P1-P8 (how busy the pulse is, pushes off the beat,
the touch's spread, root-position V-I arrivals and their cycle, how far the
top voice travels), for plain pieces or, with --form too, for song form.  --check makes the exit
status 1 when a goal fails.  Standard library only; reads MIDI with smf.py.

What is measured, in the file's own ticks (q = ticks per quarter note):
- a join is every boundary at a multiple of 2q (one two-beat segment);
- a note sounds from its start to its key release, or, if the sustain pedal
  (controller 64, value >= 64 = down) is down just before that release, to
  the pedal's next lift;
- an attack group is the notes starting within WINDOW_MS of its first note;
  the top voice is each group's highest note, unless a key held from before
  (still down WINDOW_MS after the group starts) is higher;
- at a join, the top before is the highest key down in the quarter before it,
  the top after the highest struck in the quarter after (R1 and R6);
- shares of sounding time are weighted by seconds (the file's tempo map);
- bars follow the file's time signatures (4/4 from tick 0 when it names
  none); the left hand is every note below the piece's median pitch; the
  16th positions of its starts in a bar are its rhythm (R10), those of all
  attack groups the bar's grid (R11); gaps between attack groups fall in
  1/12-quarter bins (R11); the 4-bar mean velocity is taken at every bar
  (R13); R7's second reading takes the highest and lowest key held anywhere
  in the quarter before a join against those struck in the quarter after;
- the rows with a range on both sides (R11, R13, R14's presses, R15) are
  real piano music's middle half: of 14 pieces for rhythm and texture, of
  four recorded performances for dynamics and pedal;
- R13's loudness heard (--audio) renders each file's first minute with
  FluidSynth as tools/render-excerpt does and takes the standard deviation
  of the level (dB) of each second.

Importable: load(path) or piece_from(notes, pedal) -> Piece, measure(pieces)
-> figures, verdicts(figures) -> rows; and one function per rule.  To check
one join of two segments a and b: piece_from(a's notes + b's notes moved by
1920, pedal likewise), then join_leap(piece, 1920) and join_parallel(piece,
1920).
"""
import argparse
import bisect
import collections
import dataclasses
import functools
import json
import math
import operator
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runprogram  # noqa: E402
import smf  # noqa: E402

WINDOW_MS = 40.0        # notes this close together count as struck together
PEDAL = 64              # the sustain pedal's controller
DOWN = 64               # its values from here up hold the strings
DRUMS = 9               # MIDI channel 10 is never piano
FIFTH, OCTAVE = 7, 12
DEFAULT_TEMPO = 500000  # microseconds per quarter note when a file names none


@dataclasses.dataclass
class Piece:
    """One performance: notes with the time they stop sounding, in ticks."""
    name: str
    tpq: int
    notes: list             # smf.Note(start, end, pitch, velocity), sorted
    sound_ends: list        # per note: key release, or pedal lift if held by it
    pedal: list             # (tick, value) of controller 64, in time order
    tempo: list             # (tick, microseconds per quarter), from tick 0
    end: int                # last tick of the piece
    meter: list = None      # (tick, ticks per bar), from tick 0; None: 4/4

    def seconds(self, tick):
        i = bisect.bisect_right(self._tempo_ticks, tick) - 1
        return self._tempo_secs[i] + (tick - self.tempo[i][0]) * self.tempo[i][1] / 1e6 / self.tpq

    def __post_init__(self):
        self._tempo_ticks = [t for t, _ in self.tempo]
        secs = [0.0]
        for (t0, us), (t1, _) in zip(self.tempo, self.tempo[1:]):
            secs.append(secs[-1] + (t1 - t0) * us / 1e6 / self.tpq)
        self._tempo_secs = secs
        self.meter = self.meter or [(0, 4 * self.tpq)]
        self.starts = [n.start for n in self.notes]
        # how far back a note can start and still sound (or be held) at a tick
        self.longest_sound = max([s - n.start for n, s in zip(self.notes, self.sound_ends)] + [0])
        self.longest_key = max([n.end - n.start for n in self.notes] + [0])

    def starting(self, lo, hi):
        """Indices of the notes starting in [lo, hi)."""
        return range(bisect.bisect_left(self.starts, lo), bisect.bisect_left(self.starts, hi))

    @functools.cached_property
    def groups(self):
        return attack_groups(self)

    @functools.cached_property
    def group_starts(self):
        return [self.notes[g[0]].start for g in self.groups]

    @functools.cached_property
    def line(self):
        return top_voice(self)

    @functools.cached_property
    def bar_starts(self):
        """The tick of every bar that starts at or before the piece's end."""
        out, i, t = [], 0, 0
        while t <= self.end:
            while i + 1 < len(self.meter) and self.meter[i + 1][0] <= t:
                i += 1
            out.append(t)
            t += self.meter[i][1]
        return out

    def bar_of(self, tick):
        """(index of the bar holding tick, ticks from that bar's start)."""
        k = max(0, bisect.bisect_right(self.bar_starts, tick) - 1)
        return k, tick - self.bar_starts[k]

    def bars(self):
        """How many bars the piece lasts, the last one counted in part."""
        k, at = self.bar_of(self.end)
        length = self.meter[bisect.bisect_right([t for t, _ in self.meter], self.bar_starts[k]) - 1][1]
        return k + at / length


# ------------------------------------------------------------------ loading

def _without_drums(midi):
    """The file with the drum channel's notes taken out."""
    def piano(e):
        return not (e.kind == 'channel' and e.data[0] & 0xE0 == 0x80 and e.data[0] & 0x0F == DRUMS)
    return midi._replace(tracks=[[e for e in t if piano(e)] for t in midi.tracks])


def load(path):
    midi = _without_drums(smf.read(path))
    notes = smf.notes(midi, strict=False)      # recorded performances restart keys
    tempo = [(e.tick, int.from_bytes(e.data[1], 'big')) for e in smf.merged(midi)
             if e.kind == 'meta' and e.data[0] == 0x51]
    meter = [(e.tick, e.data[1][0] * 4 * midi.division // 2 ** e.data[1][1]) for e in smf.merged(midi)
             if e.kind == 'meta' and e.data[0] == 0x58 and len(e.data[1]) >= 2 and e.data[1][0]]
    end = max((e.tick for t in midi.tracks for e in t), default=0)
    return piece_from(notes, smf.controls(midi, PEDAL), midi.division, tempo,
                      name=os.path.basename(str(path)), end=end, meter=meter)


def piece_from(notes, pedal=(), tpq=960, tempo=(), name='', end=None, meter=()):
    """A Piece from smf.Note-like (start, end, pitch, velocity) tuples and
    (tick, value) pedal events; tempo is [(tick, microseconds per quarter)],
    meter [(tick, ticks per bar)] (4/4 from tick 0 when empty)."""
    notes = sorted(smf.Note(*n) for n in notes)
    pedal = sorted(pedal, key=lambda p: p[0])     # stable: same-tick order kept
    tempo = sorted(tempo, key=lambda t: t[0]) or [(0, DEFAULT_TEMPO)]   # later wins a tie
    if tempo[0][0] > 0:
        tempo.insert(0, (0, DEFAULT_TEMPO))
    if end is None:
        end = max([n.end for n in notes] + [p[0] for p in pedal] + [0])
    meter = [(t, ticks) for t, ticks in sorted(meter, key=lambda m: m[0]) if ticks > 0]
    meter = [m for m, after in zip(meter, meter[1:] + [None]) if after is None or after[0] > m[0]]
    if meter and meter[0][0] > 0:
        meter.insert(0, (0, 4 * tpq))
    return Piece(name, tpq, notes, sounding_ends(notes, pedal, end), list(pedal), tempo, end, meter)


def sounding_ends(notes, pedal, end):
    """When each note stops sounding: its release, or the first pedal lift at
    or after the release when the pedal was down just before it."""
    ticks = [t for t, _ in pedal]
    next_lift = [end] * (len(pedal) + 1)       # first lift at event i or later
    for i in range(len(pedal) - 1, -1, -1):
        next_lift[i] = pedal[i][0] if pedal[i][1] < DOWN else next_lift[i + 1]
    out = []
    for n in notes:
        i = bisect.bisect_left(ticks, n.end)   # the events strictly before the release
        held = i > 0 and pedal[i - 1][1] >= DOWN
        out.append(next_lift[i] if held else n.end)
    return out


# ------------------------------------------------------------ shared views

def joins(piece):
    """Ticks of the segment boundaries that have notes starting on both sides."""
    seg = 2 * piece.tpq
    used = {n.start // seg for n in piece.notes}
    return [k * seg for k in sorted(used) if k > 0 and k - 1 in used]


def sounding_spans(piece):
    """[(seconds, sorted pitches)] for each stretch of time in which the set
    of sounding keys stays the same (stretches with nothing sounding left out)."""
    changes = collections.defaultdict(list)
    for n, stop in zip(piece.notes, piece.sound_ends):
        if stop > n.start:
            changes[n.start].append((n.pitch, 1))
            changes[stop].append((n.pitch, -1))
    count, active, out = collections.Counter(), [], []
    times = sorted(changes)
    for t0, t1 in zip(times, times[1:]):
        for pitch, step in changes[t0]:
            count[pitch] += step
            if step > 0 and count[pitch] == 1:
                bisect.insort(active, pitch)
            elif step < 0 and count[pitch] == 0:
                active.remove(pitch)
        if active:
            out.append((piece.seconds(t1) - piece.seconds(t0), list(active)))
    return out


def attack_groups(piece):
    """Lists of note indices struck together, in time order."""
    groups, first = [], None
    for i, n in enumerate(piece.notes):
        t = piece.seconds(n.start)
        if groups and (t - first) * 1000 <= WINDOW_MS:
            groups[-1].append(i)
        else:
            groups.append([i])
            first = t
    return groups


def top_voice(piece):
    """The top voice's notes: the highest of each attack group, when no key
    held from before the group is higher."""
    out, held = [], []
    for group in piece.groups:
        first = piece.notes[group[0]].start
        settle = _tick_after(piece, first, WINDOW_MS)
        held = [n for n in held if n.end > settle]
        top = max((piece.notes[i] for i in group), key=lambda n: n.pitch)
        if not any(n.pitch > top.pitch for n in held):
            out.append(top)
        held += [piece.notes[i] for i in group]
    return out


def _tick_after(piece, tick, ms):
    """The tick that lies `ms` milliseconds after `tick` (at the tempo there)."""
    i = bisect.bisect_right(piece._tempo_ticks, tick) - 1
    return tick + ms / 1000 * 1e6 * piece.tpq / piece.tempo[i][1]


def _keys_at_attack(piece, group):
    """Keys down when `group` is struck: its notes and the keys still held."""
    first = piece.notes[group[0]].start
    settle = _tick_after(piece, first, WINDOW_MS)
    keys = [piece.notes[i].pitch for i in group]
    keys += [piece.notes[i].pitch for i in piece.starting(first - piece.longest_key, first)
             if piece.notes[i].end > settle]
    return keys


# -------------------------------------------------------------------- rules

def join_tops(piece, join):
    """The highest key down in the quarter before the join and the highest
    struck in the quarter after, as notes (None if either has none).  Keys,
    not pedal: a string the pedal holds is not a melody note."""
    q = piece.tpq
    before = [piece.notes[i] for i in piece.starting(join - q - piece.longest_key, join)
              if piece.notes[i].end > join - q]
    after = [piece.notes[i] for i in piece.starting(join, join + q)]
    if not before or not after:
        return None
    return max(before, key=lambda n: n.pitch), max(after, key=lambda n: n.pitch)


def join_leap(piece, join):
    """R1: semitones between the tops on either side of the join."""
    tops = join_tops(piece, join)
    return None if tops is None else abs(tops[1].pitch - tops[0].pitch)


def top_intervals(piece):
    """R2: semitones between successive top-voice notes."""
    line = [n.pitch for n in piece.line]
    return [abs(b - a) for a, b in zip(line, line[1:])]


def percentile(values, share):
    """Linear-interpolated percentile of a non-empty list."""
    s = sorted(values)
    at = share * (len(s) - 1)
    i = int(at)
    return s[i] if i + 1 >= len(s) else s[i] + (s[i + 1] - s[i]) * (at - i)


def top_range(piece):
    """R3: 10th to 90th percentile of the top voice's pitches, in semitones."""
    line = [n.pitch for n in piece.line]
    return percentile(line, 0.9) - percentile(line, 0.1) if line else None


MUD_BELOW = {1: 51, 2: 51, 3: 48, 4: 46}   # interval -> lowest clear lower key


def muddy(keys):
    """R4: a second with its lower key below 51, a minor third below 48 or a
    major third below 46, among the sounding keys (sorted)."""
    for i, low in enumerate(keys):
        if low >= 51:
            break
        for high in keys[i + 1:]:
            gap = high - low
            if gap > 4:
                break
            if gap in MUD_BELOW and low < MUD_BELOW[gap]:
                return True
    return False


def hollow(keys):
    """R5: a gap of 19 semitones or more between adjacent sounding keys."""
    return any(b - a >= 19 for a, b in zip(keys, keys[1:]))


def sounding_share(piece, test):
    """Share of the sounding time during which `test(keys)` holds."""
    spans = sounding_spans(piece)
    total = sum(d for d, _ in spans)
    return sum(d for d, keys in spans if test(keys)) / total if total else None


def segment_loudness(piece):
    """R6: mean velocity of the notes starting in each segment that has any."""
    seg = 2 * piece.tpq
    by = collections.defaultdict(list)
    for n in piece.notes:
        by[n.start // seg].append(n.velocity)
    return [statistics.fmean(by[k]) for k in sorted(by)]


def autocorrelation(values):
    """Lag-1 autocorrelation (None when the values do not vary)."""
    if len(values) < 3:
        return None
    m = statistics.fmean(values)
    dev = [v - m for v in values]
    den = sum(d * d for d in dev)
    return sum(a * b for a, b in zip(dev, dev[1:])) / den if den else None


def join_velocity_jump(piece, join):
    """R6: how much louder or softer the top is after the join than before."""
    tops = join_tops(piece, join)
    return None if tops is None else abs(tops[1].velocity - tops[0].velocity)


def outer_voices(piece, join):
    """(upper, lower) keys down at the last attack before the join and at the
    first attack after it, or None when either side has no attack."""
    seg = 2 * piece.tpq
    lo, mid, hi = (bisect.bisect_left(piece.group_starts, t) for t in (join - seg, join, join + seg))
    if not lo < mid < hi:
        return None
    sides = [_keys_at_attack(piece, piece.groups[g]) for g in (mid - 1, mid)]
    return [(max(k), min(k)) for k in sides]


def parallel(first, second):
    """R7: do the outer voices move in parallel octaves or fifths from
    `first` = (upper, lower) to `second`?  Unisons and compounds count."""
    (u1, l1), (u2, l2) = first, second
    if u1 == l1 or u2 == l2 or u1 == u2 or l1 == l2:
        return False
    if (u2 > u1) != (l2 > l1):
        return False
    i1, i2 = (u1 - l1) % 12, (u2 - l2) % 12
    return i1 == i2 and i1 in (0, FIFTH)


def join_parallel(piece, join):
    voices = outer_voices(piece, join)
    return None if voices is None else parallel(*voices)


def join_smear(piece, join):
    """R8: milliseconds that notes struck before the join still sound past
    the first attack after it (0 when none do; None if no attack after)."""
    after = piece.starting(join, join + 2 * piece.tpq)
    if not after:
        return None
    attack = piece.starts[after[0]]
    ring = max((piece.sound_ends[i] for i in piece.starting(join - piece.longest_sound, join)),
               default=attack)
    return max(0.0, (piece.seconds(ring) - piece.seconds(attack)) * 1000)


def lowest_keys(piece):
    """R9: (seconds, lowest sounding key) for each stretch of sounding time."""
    return [(d, keys[0]) for d, keys in sounding_spans(piece)]


def weighted_median(pairs):
    pairs = sorted(pairs, key=lambda p: p[1])
    half, run = sum(w for w, _ in pairs) / 2, 0.0
    for w, v in pairs:
        run += w
        if run >= half:
            return v
    return None


def outer_keys(piece, join):
    """R7, second reading: (highest, lowest) key held anywhere in the quarter
    before the join and (highest, lowest) struck in the quarter after."""
    q = piece.tpq
    before = [piece.notes[i].pitch for i in piece.starting(join - q - piece.longest_key, join)
              if piece.notes[i].end > join - q]
    after = [piece.notes[i].pitch for i in piece.starting(join, join + q)]
    if not before or not after:
        return None
    return (max(before), min(before)), (max(after), min(after))


def join_parallel_held(piece, join):
    keys = outer_keys(piece, join)
    return None if keys is None else parallel(*keys)


def left_hand_rhythms(piece):
    """R10: per bar, the set of 16th positions at which the left hand (notes
    below the piece's median pitch) starts notes; None for a bar without."""
    if not piece.notes:
        return []
    middle = statistics.median(n.pitch for n in piece.notes)
    return bar_grids(piece, [n.start for n in piece.notes if n.pitch < middle])


def bar_grids(piece, ticks):
    """Per bar, the set of 16th positions (rounded, a start just before the
    next bar counted in its own bar's last 16th) at which `ticks` fall;
    None for a bar with none."""
    sixteenth = piece.tpq / 4
    bars = [set() for _ in piece.bar_starts]
    for t in ticks:
        k, at = piece.bar_of(t)
        at = int(at / sixteenth + 0.5)
        if k + 1 < len(piece.bar_starts):
            at = min(at, int((piece.bar_starts[k + 1] - piece.bar_starts[k]) / sixteenth) - 1)
        bars[k].add(at)
    return [frozenset(b) if b else None for b in bars]


def repeats(grids):
    """For each bar after the first that has starts: equals it the bar before?"""
    return [b == a for a, b in zip(grids, grids[1:]) if b is not None]


def groove_repeats(piece):
    """R10: for each bar after the first with left-hand starts, does its
    rhythm equal the bar before?"""
    return repeats(left_hand_rhythms(piece))


def grid_repeats(piece):
    """R11: for each bar after the first with attacks, does the grid of all
    its attack groups (16th positions) equal the bar before's?"""
    return repeats(bar_grids(piece, piece.group_starts))


def attack_gaps(piece):
    """R11: gaps between successive attack groups, in 1/12-quarter bins."""
    starts = piece.group_starts
    return [int((b - a) / (piece.tpq / 12) + 0.5) for a, b in zip(starts, starts[1:])]


def entropy(values):
    """Shannon entropy in bits of the values' distribution."""
    counts = collections.Counter(values)
    total = sum(counts.values())
    return sum(c / total * math.log2(total / c) for c in counts.values()) if total else None


def attack_rate(piece):
    """R12: attack groups per second, from the first attack to the last."""
    starts = piece.group_starts
    if len(starts) < 2:
        return None
    return (len(starts) - 1) / (piece.seconds(starts[-1]) - piece.seconds(starts[0]))


def bar_means(piece, bars=4):
    """R13: the mean velocity over every run of `bars` bars (one per bar
    start; a piece shorter than that counts as one run)."""
    by_bar = collections.defaultdict(list)
    for n in piece.notes:
        by_bar[piece.bar_of(n.start)[0]].append(n.velocity)
    if not by_bar:
        return []
    last = max(by_bar)
    means = []
    for k in range(max(1, last - bars + 2)):
        vels = [v for b in range(k, k + bars) for v in by_bar.get(b, [])]
        if vels:
            means.append(statistics.fmean(vels))
    return means


def velocity_range(piece, bars=4):
    """R13: range of the 4-bar mean velocities."""
    means = bar_means(piece, bars)
    return max(means) - min(means) if means else None


def velocity_arc(piece, bars=4):
    """R13: standard deviation of the 4-bar mean velocities."""
    means = bar_means(piece, bars)
    return statistics.pstdev(means) if means else None


def velocity_spread(piece):
    """R13: (5th to 95th percentile, standard deviation) of the velocities."""
    vels = [n.velocity for n in piece.notes]
    if not vels:
        return None, None
    return percentile(vels, 0.95) - percentile(vels, 0.05), statistics.pstdev(vels)


def notes_per_attack(piece):
    """R15: notes struck per attack group."""
    return len(piece.notes) / len(piece.groups) if piece.groups else None


def notes_per_second(piece):
    """R15: notes struck per second, from the first attack to the last."""
    starts = piece.group_starts
    if len(starts) < 2:
        return None
    return len(piece.notes) / (piece.seconds(starts[-1]) - piece.seconds(starts[0]))


def presses_per_bar(piece):
    """R14: presses of the sustain pedal per bar."""
    bars = piece.bars()
    return len(pedal_spans(piece)) / bars if bars else None


def pedal_spans(piece):
    """(down, up) ticks of every press of the sustain pedal."""
    return smf.pedal_spans(piece.pedal, piece.end)


def pedal_seconds(piece):
    """R14: (seconds with the pedal down while something sounds, seconds
    with something sounding)."""
    spans = pedal_spans(piece)
    sounding = pedalled = 0.0
    i = 0
    changes = collections.Counter()
    for n, stop in zip(piece.notes, piece.sound_ends):
        if stop > n.start:
            changes[n.start] += 1
            changes[stop] -= 1
    times = sorted(changes)
    count = 0
    for t0, t1 in zip(times, times[1:]):
        count += changes[t0]
        if count <= 0:
            continue
        sounding += piece.seconds(t1) - piece.seconds(t0)
        while i < len(spans) and spans[i][1] <= t0:
            i += 1
        for down, up in spans[i:]:
            if down >= t1:
                break
            pedalled += piece.seconds(min(up, t1)) - piece.seconds(max(down, t0))
    return pedalled, sounding


def _first_seconds(path, seconds):
    """The file's bytes cut after `seconds` (so that a render stops there)."""
    midi = smf.read(path)
    piece = load(path)
    last = piece.end
    while last > 0 and piece.seconds(last) > seconds:
        last -= piece.tpq
    tracks = [[(e.tick, _message(e)) for e in t if e.tick <= last and
               not (e.kind == 'meta' and e.data[0] == smf.END_OF_TRACK)] for t in midi.tracks]
    return smf.write(tracks, midi.division, midi.format)


def _message(event):
    if event.kind == 'meta':
        return smf.meta(*event.data)
    if event.kind == 'sysex':
        return b'\xf0' + smf.varlen(len(event.data)) + event.data
    return event.data


def loudness_spread(path, seconds=60, font='/usr/share/sounds/sf2/FluidR3_GM.sf2'):
    """R13 heard: the standard deviation (dB) of the RMS level of each second
    of the file's first `seconds` seconds, rendered by FluidSynth as
    tools/render-excerpt renders (seconds with digital silence left out)."""
    import array
    import wave
    with tempfile.TemporaryDirectory() as tmp:
        wav, cut = os.path.join(tmp, 'piece.wav'), os.path.join(tmp, 'cut.mid')
        with open(cut, 'wb') as f:
            f.write(_first_seconds(path, seconds + 1))
        subprocess.run(['fluidsynth', '-q', '-ni', '-g', '0.6', '-F', wav, '-r', '44100',
                        '-T', 'wav', '-O', 's16', font, cut],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(wav) as w:
            rate, channels = w.getframerate(), w.getnchannels()
            samples = array.array('h', w.readframes(min(w.getnframes(), seconds * rate)))
    if sys.byteorder == 'big':
        samples.byteswap()
    step = rate * channels
    levels = []
    for k in range(0, len(samples) - step + 1, step):
        second = samples[k:k + step]
        power = sum(map(operator.mul, second, second)) / step
        if power > 0:
            levels.append(10 * math.log10(power))
    return statistics.pstdev(levels) if len(levels) > 1 else None


# ------------------------------------------------------------- all at once

def _share(flags):
    flags = [f for f in flags if f is not None]
    return sum(flags) / len(flags) if flags else None


def _median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# The rows measured per piece and given as the median over the pieces, each
# with the function that measures one piece.
PER_PIECE = [
    ('R11 gap entropy', lambda p: entropy(attack_gaps(p))),
    ('R11 grid repeats', lambda p: _share(grid_repeats(p))),
    ('R12 attacks per second', attack_rate),
    ('R13 velocity 5-95 range', lambda p: velocity_spread(p)[0]),
    ('R13 velocity std', lambda p: velocity_spread(p)[1]),
    ('R13 4-bar mean range', velocity_range),
    ('R13 4-bar mean std', velocity_arc),
    ('R14 presses per bar', presses_per_bar),
    ('R15 notes per attack', notes_per_attack),
    ('R15 notes per second', notes_per_second),
]


def span_sums(piece):
    """R4, R5 and R9 of one piece: (seconds something sounds, of them with
    low mud, of them hollow, and each stretch's (seconds, lowest key))."""
    total = mud = hol = 0.0
    lows = []
    for d, keys in sounding_spans(piece):
        total += d
        mud += d if muddy(keys) else 0
        hol += d if hollow(keys) else 0
        lows.append((d, keys[0]))
    return total, mud, hol, lows


def piece_rows(piece):
    """The PER_PIECE rows of one piece, by name."""
    return {name: rule(piece) for name, rule in PER_PIECE}


def measure(pieces, template=None, spans=span_sums, pedal=None, rows=piece_rows):
    """Figures of every rule over all pieces (shares pool every join, bar,
    or second of the pieces; R3, R6's autocorrelation and the PER_PIECE rows
    are medians over pieces).  `template`, a Piece played in segment order,
    adds its R8.  `spans`, `pedal` and `rows` read one piece's sounding
    stretches, pedal seconds and PER_PIECE rows (a faster reader may stand
    in for span_sums, pedal_seconds and piece_rows, figure for figure)."""
    pedal = pedal or pedal_seconds
    leaps, intervals, ranges, jumps, parallels, smears = [], [], [], [], [], []
    autocorr, tops, lows, held_parallels, grooves = [], [], [], [], []
    per_piece = {name: [] for name, _ in PER_PIECE}
    pedalled = sounding = 0.0
    mud = hol = total = 0.0
    boundaries = 0
    for p in pieces:
        tops += [n.pitch for n in p.line]
        intervals += top_intervals(p)
        ranges.append(top_range(p))
        autocorr.append(autocorrelation(segment_loudness(p)))
        for j in joins(p):
            boundaries += 1
            leaps.append(join_leap(p, j))
            jumps.append(join_velocity_jump(p, j))
            parallels.append(join_parallel(p, j))
            smears.append(join_smear(p, j))
            held_parallels.append(join_parallel_held(p, j))
        grooves += groove_repeats(p)
        for name, value in rows(p).items():
            per_piece[name].append(value)
        down, heard = pedal(p)
        pedalled += down
        sounding += heard
        sounds, muddied, hollowed, stretches = spans(p)
        total += sounds
        mud += muddied
        hol += hollowed
        lows += stretches
    leaps = [x for x in leaps if x is not None]
    smears = [x for x in smears if x is not None]
    figures = {
        'pieces': len(pieces),
        'joins': boundaries,
        'R1 leap > fifth': _share([x > FIFTH for x in leaps]),
        'R1 leap > octave': _share([x > OCTAVE for x in leaps]),
        'R2 steps': _share([1 <= x <= 2 for x in intervals]),
        'R2 thirds': _share([3 <= x <= 4 for x in intervals]),
        'R3 range': _median(ranges),
        'R4 low mud': mud / total if total else None,
        'R5 wide gap': hol / total if total else None,
        'R6 loudness autocorrelation': _median(autocorr),
        'R6 velocity jump >= 10': _share([None if x is None else x >= 10 for x in jumps]),
        'R7 parallels': _share(parallels),
        'R7 parallels of held keys': _share(held_parallels),
        'R8 smear median ms': _median(smears),
        'R8 smear max ms': max(smears) if smears else None,
        'R9 top median': _median(tops),
        'R9 lowest median': weighted_median(lows),
        'R10 groove': _share(grooves),
        'R14 pedal down': pedalled / sounding if sounding else None,
    }
    figures.update({name: _median(values) for name, values in per_piece.items()})
    if template is not None:
        ring = [join_smear(template, j) for j in joins(template)]
        ring = [x for x in ring if x is not None]
        figures['R8 template smear median ms'] = _median(ring)
        figures['R8 template smear max ms'] = max(ring) if ring else None
    return figures


# (figure, lowest allowed, highest allowed, how the figure is shown).  The
# rows bounded on both sides are real music's middle half (see the top).
GOALS = [
    ('R1 leap > fifth', None, 0.05, '%'),
    ('R1 leap > octave', None, 0.01, '%'),
    ('R2 steps', 0.40, None, '%'),
    ('R2 thirds', None, 0.30, '%'),
    ('R3 range', 12, None, 'st'),
    ('R4 low mud', None, 0.03, '%'),
    ('R5 wide gap', None, 0.35, '%'),
    ('R6 loudness autocorrelation', 0.7, None, 'r'),
    ('R6 velocity jump >= 10', None, 0.15, '%'),
    ('R7 parallels', None, 0.025, '%'),
    ('R7 parallels of held keys', None, 0.025, '%'),
    ('R8 smear median ms', None, 20, 'ms'),
    ('R8 smear max ms', None, 40, 'ms'),
    ('R8 template smear median ms', None, 20, 'ms'),
    ('R8 template smear max ms', None, 40, 'ms'),
    ('R9 top median', 72, 84, ''),
    ('R9 lowest median', 40, 52, ''),
    ('R10 groove', 0.40, None, '%'),
    ('R11 gap entropy', 0.70, 1.14, 'bits'),
    ('R11 grid repeats', 0.21, 0.58, '%'),
    ('R12 attacks per second', None, 4.5, '/s'),
    ('R13 velocity 5-95 range', 27, 34, ''),
    ('R13 velocity std', 9.0, 10.6, ''),
    ('R13 4-bar mean range', 19, 26, ''),
    ('R13 4-bar mean std', 5.5, 6.7, ''),
    ('R13 loudness std dB', 2.5, None, 'dB'),
    ('R14 pedal down', None, 0.70, '%'),
    ('R14 presses per bar', 0.57, 1.35, ''),
    ('R15 notes per attack', 1.54, 2.54, ''),
    ('R15 notes per second', 6.6, 10.4, '/s'),
]

# The rows that hold a piece to real music's range on both sides.
RANGE_ROWS = [name for name, low, high, _ in GOALS
              if low is not None and high is not None and not name.startswith('R9')]


def verdicts(figures, goals=None):
    """[(name, figure, goal text, passed)] for every goal (of GOALS, or of
    `goals`) whose figure exists; a figure that could not be measured (None)
    fails."""
    rows = []
    for name, low, high, unit in goals or GOALS:
        if name not in figures:
            continue
        value = figures[name]
        passed = value is not None and (low is None or value >= low) and \
            (high is None or value <= high)
        rows.append((name, value, _goal_text(low, high, unit), passed))
    return rows


def _show(value, unit):
    if value is None:
        return '-'
    if unit == '%':
        return '%.1f%%' % (100 * value)
    if unit == 'r':
        return '%.2f' % value
    return ('%.2f' % value if abs(value) < 10 else '%.1f' % value) + (' ' + unit if unit else '')


def _goal_text(low, high, unit):
    if low is not None and high is not None:
        if unit == '%':
            return '%g-%g%%' % (100 * low, 100 * high)
        return '%g-%g' % (low, high) + (' ' + unit if unit else '')
    return ('>= ' + _show(low, unit)) if low is not None else ('<= ' + _show(high, unit))


def table(figures, goals=None):
    units = {name: unit for name, _, _, unit in goals or GOALS}
    counted = next(('%d %s' % (figures[key], key) for key in ('joins', 'cadence gaps', 'half bars')
                    if key in figures), None)
    lines = ['%d pieces' % figures['pieces'] + (', ' + counted if counted else ''),
             '%-34s %10s %12s  %s' % ('rule', 'figure', 'goal', 'verdict')]
    for name, value, goal, passed in verdicts(figures, goals):
        lines.append('%-34s %10s %12s  %s' % (name, _show(value, units[name]), goal,
                                              'pass' if passed else 'FAIL'))
    return '\n'.join(lines)


# ------------------------------------------------------------ song form
# What a listener of song form hears: passages that come back, phrases that
# land on the 4-bar grid, loudness that swells and relaxes in spans.

SAME_BAR = 0.9          # bars sharing this share of their notes are one bar heard again
PASSAGE_BARS = 4        # the shortest passage that counts as heard again
GRID_BARS = 4           # the phrase grid on which cadences are expected
MAJOR_PROFILE = (6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88)
MINOR_PROFILE = (6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17)


def bar_contents(piece):
    """Per bar of 4/4 from tick 0, the set of (pitch, start within the bar
    rounded to a sixteenth) of the notes that start in it."""
    bar, sixteenth = 4 * piece.tpq, piece.tpq / 4
    bars = collections.defaultdict(set)
    for n in piece.notes:
        bars[n.start // bar].add((n.pitch, round((n.start % bar) / sixteenth)))
    count = max(bars) + 1 if bars else 0
    return [frozenset(bars.get(k, ())) for k in range(count)]


def _same_bar(a, b):
    return bool(a) and bool(b) and len(a & b) >= SAME_BAR * max(len(a), len(b))


def _bar_matches(contents):
    """For each bar, the other bars that are the same bar heard again."""
    index = collections.defaultdict(set)       # note -> bars holding it
    for k, notes in enumerate(contents):
        for note in notes:
            index[note].add(k)
    matches = []
    for k, notes in enumerate(contents):
        candidates = set().union(*(index[note] for note in notes)) - {k} if notes else set()
        matches.append({j for j in candidates if _same_bar(notes, contents[j])})
    return matches


def repeated_passage_bars(piece, span=PASSAGE_BARS):
    """Share of the sounding bars that lie inside a passage of `span` or more
    bars heard again elsewhere (not overlapping itself), bar by bar."""
    contents = bar_contents(piece)
    matches = _bar_matches(contents)
    inside = set()
    for i in range(len(contents) - span + 1):
        for j in matches[i]:
            if abs(j - i) >= span and j + span <= len(contents) and \
                    all(j + d in matches[i + d] for d in range(span)):
                inside.update(range(i, i + span))
                break
    sounding = [k for k, notes in enumerate(contents) if notes]
    return sum(k in inside for k in sounding) / len(sounding) if sounding else None


def copied_bars(piece):
    """Share of the sounding bars that are heard again somewhere else."""
    contents = bar_contents(piece)
    matches = _bar_matches(contents)
    sounding = [k for k, notes in enumerate(contents) if notes]
    return sum(bool(matches[k]) for k in sounding) / len(sounding) if sounding else None


def _correlation(xs, ys):
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) ** 2 for x in xs)
    syy = sum((y - my) ** 2 for y in ys)
    return sxy / math.sqrt(sxx * syy) if sxx and syy else 0.0


def piece_key(piece):
    """(tonic pitch class, 'major' or 'minor') that best fits the piece's
    pitch classes weighted by duration (Krumhansl's key profiles)."""
    weights = [0.0] * 12
    for n in piece.notes:
        weights[n.pitch % 12] += max(n.end - n.start, 1)
    best = None
    for tonic in range(12):
        rotated = weights[tonic:] + weights[:tonic]
        for mode, profile in (('major', MAJOR_PROFILE), ('minor', MINOR_PROFILE)):
            r = _correlation(rotated, profile)
            if best is None or r > best[0]:
                best = (r, tonic, mode)
    return best[1], best[2]


def _half_bar_chords(piece, tonic):
    """Per half bar: (degree of its bass, {degree: share of sounding time})."""
    half = 2 * piece.tpq
    count = piece.end // half + 1 if piece.notes else 0
    weight = [collections.Counter() for _ in range(count)]
    bass = [None] * count
    for n in piece.notes:
        first, last = n.start // half, max(n.start, n.end - 1) // half
        for k in range(first, min(last, count - 1) + 1):
            lo, hi = max(n.start, k * half), min(n.end, (k + 1) * half)
            weight[k][(n.pitch - tonic) % 12] += max(hi - lo, 1)
            if n.start < k * half + piece.tpq // 2 and (bass[k] is None or n.pitch < bass[k]):
                bass[k] = n.pitch
    chords = []
    for k in range(count):
        total = sum(weight[k].values())
        shares = {d: w / total for d, w in weight[k].items()} if total else {}
        chords.append((None if bass[k] is None else (bass[k] - tonic) % 12, shares))
    return chords


def _dominant(chord):
    bass, shares = chord
    present = {d for d, w in shares.items() if w >= 0.08}
    return bass in (7, 11, 2, 5) and 11 in present and (7 in present or 2 in present) and \
        shares.get(0, 0) < 0.1


def _tonic(chord, mode):
    bass, shares = chord
    present = {d for d, w in shares.items() if w >= 0.08}
    third = 4 if mode == 'major' else 3
    return bass == 0 and (third in present or 7 in present) and shares.get(11, 0) < 0.1 and \
        shares.get(2, 0) < 0.2


def cadence_arrivals(piece, key=None):
    """Half bars (counted from tick 0) where a dominant resolves to the tonic:
    V(7) with its leading tone in one half bar, I over a tonic bass in the
    next."""
    tonic, mode = key or piece_key(piece)
    chords = _half_bar_chords(piece, tonic)
    return [k for k in range(1, len(chords)) if _dominant(chords[k - 1]) and _tonic(chords[k], mode)]


def cadence_gaps(piece, key=None):
    """Half bars between successive cadence arrivals."""
    arrivals = cadence_arrivals(piece, key)
    return [b - a for a, b in zip(arrivals, arrivals[1:])]


def grid_share(gaps, grid=2 * GRID_BARS):
    """(share of gaps that are whole multiples of `grid` half bars, that
    share chance-corrected): 0 is what arrivals placed at random on the half
    bars give (one gap in `grid`), 1 every gap on the grid."""
    if not gaps:
        return None, None
    share = sum(g % grid == 0 for g in gaps) / len(gaps)
    chance = 1 / grid
    return share, (share - chance) / (1 - chance)


def span_loudness(piece, bars=GRID_BARS):
    """Mean velocity of each run of `bars` bars from tick 0 that has notes."""
    span = bars * 4 * piece.tpq
    by = collections.defaultdict(list)
    for n in piece.notes:
        by[n.start // span].append(n.velocity)
    return [statistics.fmean(by[k]) for k in sorted(by)]


def measure_form(pieces, keys=None):
    """The song-form figures over all pieces: bar shares pooled, cadence gaps
    pooled, the loudness figures medians over pieces.  `keys`, when given,
    holds each piece's (tonic, mode) in place of the estimated one."""
    keys = keys or [None] * len(pieces)
    passage, copies, bars, gaps, autocorr, ranges = 0.0, 0.0, 0, [], [], []
    for p, key in zip(pieces, keys):
        sounding = sum(bool(c) for c in bar_contents(p))
        passage += (repeated_passage_bars(p) or 0) * sounding
        copies += (copied_bars(p) or 0) * sounding
        bars += sounding
        gaps += cadence_gaps(p, key)
        autocorr.append(autocorrelation(span_loudness(p)))
        ranges.append(velocity_range(p))
    on_grid, corrected = grid_share(gaps)
    return {
        'pieces': len(pieces),
        'F1 bars in a repeated passage': passage / bars if bars else None,
        'F2 bars heard again': copies / bars if bars else None,
        'F3 cadence gaps on the 4-bar grid': on_grid,
        'F4 cadence grid, chance-corrected': corrected,
        'F5 4-bar loudness autocorrelation': _median(autocorr),
        'F6 4-bar loudness range': _median(ranges),
        'cadence gaps': len(gaps),
    }


# (figure, lowest allowed, highest allowed, how the figure is shown): real
# music's middle half where the song-form issue measured it.
FORM_GOALS = [
    ('F1 bars in a repeated passage', 0.39, 0.95, '%'),
    ('F2 bars heard again', 0.52, 0.92, '%'),
    ('F3 cadence gaps on the 4-bar grid', 0.36, 0.66, '%'),
    ('F4 cadence grid, chance-corrected', 0.15, None, 'r'),
    ('F5 4-bar loudness autocorrelation', 0.45, 0.65, 'r'),
    ('F6 4-bar loudness range', 19, 26, ''),
]


# ------------------------------------------------- pulse, touch and phrase
# How busy the pulse is, where it pushes off the beat, how the touch spreads,
# how often and how regularly a dominant lands on its tonic, and how far the
# tune travels between phrases.  Real piano music's middle half, of the same
# 14 pieces (the touch of the four performed ones).

OFF_BEAT = 1 / 8        # of a quarter: starts nearer a beat than this are on it
HELD_PAST = 1 / 4       # of a quarter: a key held this far past the next beat is held over it
CYCLES = (4, 8)         # half bars: the 2- and 4-bar cycles of cadence arrivals


def _attack_span(piece):
    """Quarters from the first attack group to the last (None with fewer than two)."""
    starts = piece.group_starts
    return (starts[-1] - starts[0]) / piece.tpq if len(starts) > 1 else None


def attacks_per_quarter(piece):
    """Attack groups (onsets of any note) per quarter note."""
    span = _attack_span(piece)
    return (len(piece.group_starts) - 1) / span if span else None


def pauses_per_32(piece):
    """Gaps of a quarter or more between successive attack groups, per 32
    quarters of the piece."""
    span = _attack_span(piece)
    starts = piece.group_starts
    if not span:
        return None
    return sum(b - a >= piece.tpq for a, b in zip(starts, starts[1:])) * 32 / span


def held_off_beat(piece):
    """Share of all attack groups that push: struck off the beat, a key held
    past the next beat, and nothing struck on that beat."""
    q, starts = piece.tpq, piece.group_starts
    pushes = 0
    for group, start in zip(piece.groups, starts):
        phase = start / q - math.floor(start / q)
        if min(phase, 1 - phase) < OFF_BEAT:
            continue
        beat = (math.floor(start / q) + 1) * q
        if not any(piece.notes[i].end >= beat + HELD_PAST * q for i in group):
            continue
        i = bisect.bisect_left(starts, beat - OFF_BEAT * q)
        pushes += not (i < len(starts) and starts[i] <= beat + OFF_BEAT * q)
    return pushes / len(starts) if starts else None


def root_cadences(piece, key=None):
    """Half bars where a root-position dominant (bass on its root) resolves
    to a tonic over its root."""
    tonic, mode = key or piece_key(piece)
    chords = _half_bar_chords(piece, tonic)
    return [k for k in range(1, len(chords))
            if chords[k - 1][0] == 7 and _dominant(chords[k - 1]) and _tonic(chords[k], mode)]


def cadences_per_8_bars(piece, key=None):
    bars = piece.bars()
    return len(root_cadences(piece, key)) * 8 / bars if bars else None


def cadence_phase(piece, key=None):
    """How strictly the root-position arrivals keep a 2- or 4-bar cycle: the
    concentration of their half bars' phases on each cycle, the larger of the
    two (1: every arrival at one place of the cycle; 0: no more together
    than arrivals placed at random).  The mean phase vector's squared length
    R2 is taken less its chance part, (n R2 - 1) / (n - 1), so that a handful
    of arrivals does not look strict; None with fewer than three."""
    arrivals = root_cadences(piece, key)
    n = len(arrivals)
    if n < 3:
        return None
    best = 0.0
    for cycle in CYCLES:
        angles = [2 * math.pi * (k % cycle) / cycle for k in arrivals]
        r2 = (sum(map(math.cos, angles)) ** 2 + sum(map(math.sin, angles)) ** 2) / n ** 2
        best = max(best, (n * r2 - 1) / (n - 1))
    return math.sqrt(best)


def top_travel(piece, bars=GRID_BARS):
    """Standard deviation (semitones) of the top voice's mean pitch over each
    run of `bars` bars from tick 0 that has top-voice notes."""
    span = bars * 4 * piece.tpq
    by = collections.defaultdict(list)
    for n in piece.line:
        by[n.start // span].append(n.pitch)
    means = [statistics.fmean(v) for v in by.values()]
    return statistics.pstdev(means) if len(means) > 1 else None


def measure_pulse(pieces, keys=None):
    """The pulse, touch and phrase figures: medians over the pieces.  `keys`,
    when given, holds each piece's (tonic, mode) in place of the estimated one."""
    keys = keys or [None] * len(pieces)
    rows = {
        'P1 attacks per quarter': [attacks_per_quarter(p) for p in pieces],
        'P2 pauses per 32 quarters': [pauses_per_32(p) for p in pieces],
        'P3 off-beat pushes held over a beat': [held_off_beat(p) for p in pieces],
        'P4 velocity std': [velocity_spread(p)[1] for p in pieces],
        'P5 velocity 5-95 range': [velocity_spread(p)[0] for p in pieces],
        'P6 root V-I arrivals per 8 bars': [cadences_per_8_bars(p, k) for p, k in zip(pieces, keys)],
        'P7 arrival phase concentration': [cadence_phase(p, k) for p, k in zip(pieces, keys)],
        'P8 top voice 4-bar mean pitch std': [top_travel(p) for p in pieces],
    }
    figures = {name: _median(values) for name, values in rows.items()}
    figures['pieces'] = len(pieces)
    return figures


# Real piano music's middle half, measured with the functions above on the
# 14 pieces (the touch on the four performed ones, as R13).  Few real pieces
# land a root-position V-I often enough for P7 (six of the 14): its band is
# narrow because those six keep their cycle alike.
PULSE_GOALS = [
    ('P1 attacks per quarter', 2.64, 3.53, ''),
    ('P2 pauses per 32 quarters', 0.32, 4.52, ''),
    ('P3 off-beat pushes held over a beat', 0.0, 0.010, '%'),
    ('P4 velocity std', 9.0, 10.6, ''),
    ('P5 velocity 5-95 range', 27, 34, ''),
    ('P6 root V-I arrivals per 8 bars', 0.02, 0.27, ''),
    ('P7 arrival phase concentration', 0.90, 0.91, 'r'),
    ('P8 top voice 4-bar mean pitch std', 2.7, 4.6, 'st'),
]


# --------------------------------------------------------- command line

def seeds(text):
    """'1-100' or '3,7,9' or '1-5,42'."""
    out = []
    for part in text.split(','):
        lo, sep, hi = part.partition('-')
        out += list(range(int(lo), int(hi) + 1)) if sep else [int(lo)]
    return out


def compose(program, seed_list, beats, folder, options=()):
    """Run the program once per seed; -> paths of the pieces written."""
    paths = []
    for seed in seed_list:
        path = os.path.join(folder, 'piece-%d.mid' % seed)
        runprogram.compose(program, path, beats, seed, options=options)
        paths.append(path)
    return paths


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('files', nargs='*', help='MIDI files to measure')
    ap.add_argument('--compose', metavar='PALIMORA', help='compose pieces with this program')
    ap.add_argument('--seeds', default='1-100', help='seeds to compose (default 1-100)')
    ap.add_argument('--beats', type=int, default=100, help='beats per piece (default 100)')
    ap.add_argument('--template', help='template to check for R8 played in order '
                    '(default with --compose: resources/palimora.mid)')
    ap.add_argument('--json', action='store_true', help='print the figures as JSON')
    ap.add_argument('--check', action='store_true', help='exit 1 when a goal fails')
    ap.add_argument('--audio', action='store_true',
                    help="also render each piece's first minute with fluidsynth for R13's "
                    'loudness spread')
    ap.add_argument('--pulse', action='store_true',
                    help='measure the pulse, touch and phrase (P1-P8) instead of the rules')
    ap.add_argument('--form', metavar='LETTERS',
                    help='compose with --opening --ending --form LETTERS and measure the song form '
                    '(F1-F6) instead of the rules')
    args = ap.parse_args(argv)
    if not args.files and not args.compose:
        ap.error('give MIDI files or --compose')
    template = args.template
    if template is None and args.compose:
        template = os.path.join(here, 'resources', 'palimora.mid')
    with tempfile.TemporaryDirectory() as tmp:
        paths = list(args.files)
        if args.compose:
            options = ('--opening', '--ending', '--form', args.form) if args.form else ()
            paths += compose(args.compose, seeds(args.seeds), args.beats, tmp, options)
        if args.pulse:
            figures = measure_pulse([load(p) for p in paths])
            rows = verdicts(figures, PULSE_GOALS)
            print(json.dumps(figures, indent=1) if args.json else table(figures, PULSE_GOALS))
            return 1 if args.check and not all(ok for *_, ok in rows) else 0
        if args.form:
            figures = measure_form([load(p) for p in paths])
            rows = verdicts(figures, FORM_GOALS)
            print(json.dumps(figures, indent=1) if args.json else table(figures, FORM_GOALS))
            return 1 if args.check and not all(ok for *_, ok in rows) else 0
        figures = measure([load(p) for p in paths], load(template) if template else None)
        if args.audio:
            figures['R13 loudness std dB'] = _median([loudness_spread(p) for p in paths])
    rows = verdicts(figures)
    if args.json:
        print(json.dumps({'figures': figures,
                          'goals': {n: {'goal': g, 'pass': ok} for n, _, g, ok in rows}},
                         indent=1))
    else:
        print(table(figures))
    return 1 if args.check and not all(ok for *_, ok in rows) else 0


if __name__ == '__main__':
    sys.exit(main())
