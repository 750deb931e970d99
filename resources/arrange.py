#!/usr/bin/env python3
"""Arrange resources/score.txt into the template performance.

    python3 resources/arrange.py                 # writes resources/palimora.mid
    python3 resources/arrange.py -o /tmp/x.mid   # writes somewhere else

The score gives, per two-beat segment, the outer voices (bass and melody)
note by note, the harmony, and the name of a figure from FIGURES below; the
figure fills the inner voices from the harmony's chord tones, in open
position above the bass.  Every segment is played to be cut out and
followed by any segment the composer may put after it: one loudness per
token, no bare octave or fifth at its last attack, no hole under the pedal,
ringing keys released at the next pedal change.  Standard library only, and
no randomness that is not derived from the score, so the same score always
gives the same bytes.
"""
import argparse
import hashlib
import os
import sys

TPQ = 960
SEG = 2 * TPQ              # one segment = a half note = two beats
EIGHTH = TPQ // 2
LATEST_ONSET = 1700        # the renderer drops notes that start too late
HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- harmony
NOTE_PC = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
QUALITY = {                # intervals above the root
    '': (0, 4, 7), 'm': (0, 3, 7), 'aug': (0, 4, 8), '7': (0, 4, 7, 10),
    '6': (0, 4, 7, 9), 'm6': (0, 3, 7, 9), 'm7': (0, 3, 7, 10),
}


def pitch_class(name):
    pc = NOTE_PC[name[0]]
    for acc in name[1:]:
        pc += {'#': 1, 'b': -1}[acc]
    return pc % 12


def note_number(name):
    """'C4' -> 60, 'Bb1' -> 34, 'G#4' -> 68."""
    letters = name.rstrip('0123456789')
    return 12 * (int(name[len(letters):]) + 1) + NOTE_PC[letters[0]] + \
        sum({'#': 1, 'b': -1}[a] for a in letters[1:])


def chord_tones(symbol):
    """'F/D' -> pitch classes of F major plus its D bass."""
    symbol, _, bass = symbol.partition('/')
    root = symbol[:2] if symbol[1:2] in ('#', 'b') else symbol[:1]
    pcs = {(pitch_class(root) + i) % 12 for i in QUALITY[symbol[len(root):]]}
    if bass:
        pcs.add(pitch_class(bass))
    return frozenset(pcs)


def harmony_timeline(text):
    """'Fm/C > C' -> [(0, Fm/C tones), (960, C tones)]: the chords share the
    segment equally unless one carries '@eighths' for its start."""
    parts = [p.strip() for p in text.split('>')]
    out = []
    for i, part in enumerate(parts):
        symbol, _, at = part.partition('@')
        start = int(float(at) * EIGHTH) if at else i * SEG // len(parts)
        out.append((start, chord_tones(symbol)))
    return out


def tones_at(timeline, t):
    return [pcs for start, pcs in timeline if start <= t][-1]


# ---------------------------------------------------------------- figures
# Inner voices, one slot per grid step: 4 slots = eighths, 6 = triplet
# eighths, 8 = sixteenths.  A digit group starts notes, '-' holds them, '.'
# is silence.  In 'lh' a digit k is the k-th chord tone above the bass; in
# 'rh' it is the k-th chord tone below the melody note sounding then.
# Texture letters of the chord text map to families: p broken, h held,
# P sweep, x synco, none chords; the letters after the dash are variations.
FIGURES = {
    # p: broken chords, mostly off the melody's eighths so the two interleave
    'broken-a':  {'lh': '. 2 4 3 . 2 4 3'},
    'broken-b':  {'lh': '. 2 3 4 . 2 3 4'},
    'broken-c':  {'lh': '. 3 2 3 4 3 2 3'},
    'broken-d':  {'lh': '. 2 4 3 4 2'},
    'broken-e':  {'lh': '. 2 3 4 3 2'},
    'broken-f':  {'lh': '. 2 - 4 . 2 - 4', 'rh': '. . . . 21 - - -'},
    'broken-g':  {'lh': '. 3 5 3 . 3 5 3'},
    'broken-h':  {'lh': '. 2 4 3 - 2 4 -'},
    'alberti':   {'rh': '. 2 1 2 3 2 1 2'},
    'alberti-b': {'rh': '. 1 3 1 2 1 3 1'},
    # ph: a held melody note over broken chords
    'broken-held-a': {'lh': '. 2 3 4 . 2 3 4', 'rh': '. . . . 1 - - -'},
    'broken-held-b': {'lh': '. 2 4 2 3 2'},
    'broken-held-c': {'lh': '. 3 2 3 . 3 2 3', 'rh': '. . 1 - . . 1 -'},
    'broken-held-d': {'lh': '. 2 4 5 4 2'},
    'broken-held-e': {'lh': '. 4 3 2 . 4 3 2'},
    'broken-held-f': {'lh': '. 2 3 . 4 3 2 .', 'rh': '. . . 1 - - - 2'},
    # h: a held melody note over pulsing or moving accompaniment
    'held-a':    {'rh': '. 21 . 21', 'lh': '. . 3 -'},
    'held-b':    {'rh': '2 - 1 - 2 - 3 -', 'lh': '. . . . 2 - - -'},
    'held-c':    {'rh': '. 21 21 21 21 21'},
    'held-d':    {'rh': '. . 1 - - 2 - -', 'lh': '. 2 - - 3 - - -'},
    # P: a wide pedalled arpeggio from the bass upward
    'sweep-a':   {'lh': '. 2 3 4 5 6', 'rh': '. . . . . 1'},
    'sweep-b':   {'lh': '. 2 4 6 7 6 4 2'},
    'sweep-c':   {'lh': '. 2 4 5 6 7'},
    'sweep-d':   {'lh': '. 3 5 7 5 3', 'rh': '. . . 1 - -'},
    # Ph: the sweep under a held melody note
    'sweep-held-a': {'lh': '. 2 3 4 5 6', 'rh': '. . . 1 - -'},
    'sweep-held-b': {'lh': '. 2 4 6 4 2'},
    # x: the syncopated figure of its passage (3+3+2 sixteenths)
    'synco-a':   {'rh': '21 - - 21 - - 21 -', 'lh': '. . . 3 - - 2 -'},
    'synco-b':   {'lh': '. 2 4 5 - - 4 -', 'rh': '. . . 1 - - 21 -'},
    'synco-c':   {'lh': '. 2 - 4 - - 3 -', 'rh': '. . . 21 - - . .'},
    'synco-d':   {'lh': '. 3 5 7 - - 5 -'},
    # none: plain chords over the bass
    'chords-a':  {'rh': '321 - - - 321 - - -'},
    'chords-b':  {'rh': '21 - . 21 - . 21 -', 'lh': '. . . 3 - . . .'},
    'chords-c':  {'rh': '321 - - - - - - -', 'lh': '. . . . 23 - - -'},
    'chords-d':  {'rh': '21 - . 21', 'lh': '. . 2 -'},
    # u / up: the figure climbs into the next segment, its top rising last
    'rise-a':    {'lh': '. 2 3 4 5 - 6 -'},
    'rise-b':    {'lh': '. 2 4 6', 'rh': '. . 3 - 2 - 1 -'},
    'rise-chords-a': {'rh': '21 - - - 21 - 21 -', 'lh': '. . 2 - . . . .'},
    'rise-chords-b': {'rh': '321 - - . 21 - 1 -', 'lh': '. 3 - - . . . .'},
    'rise-chords-c': {'rh': '21 - 1 - 21 - 321 -'},
    # v: an inner voice moving inside the harmony
    'inner-a':   {'rh': '3 - - - 2 - 1 -', 'lh': '. . 2 - . . 2 -'},
    'inner-b':   {'rh': '1 - 2 - 3 - 2 -', 'lh': '. 2 - - 3 - - -'},
}


def parse_pattern(text):
    """'. 2 - 4' -> [(slot, length_in_slots, [degrees])], plus slot count."""
    slots = text.split()
    events = []
    for i, s in enumerate(slots):
        if s == '-':
            if events and events[-1][0] + events[-1][1] == i:
                events[-1] = (events[-1][0], events[-1][1] + 1, events[-1][2])
        elif s != '.':
            events.append((i, 1, [int(d) for d in s]))
    return events, len(slots)


# ---------------------------------------------------------------- outer voices
def parse_line(text):
    """'E5*3 D5' -> [(start, length, [pitches], rings)]; lengths are in
    eighths, 'r' is a rest, '+' stacks notes, a trailing '~' lets the note
    ring past the segment's end."""
    out, t = [], 0
    for tok in text.split():
        ring = tok.endswith('~')
        tok = tok.rstrip('~')
        name, _, length = tok.partition('*')
        ticks = int(round(float(length or 1) * EIGHTH))
        if name != 'r':
            out.append((t, ticks, [note_number(n) for n in name.split('+')], ring))
        t += ticks
    if t != SEG:
        raise ValueError('line %r lasts %d ticks, not %d' % (text, t, SEG))
    return out


def sounding(line, t):
    """The pitches of a parsed line at tick t (the last ones struck)."""
    current = line[0][2]
    for start, _, pitches, _ in line:
        if start <= t:
            current = pitches
    return current


def chord_above(pcs, low, k):
    p = low
    while k:
        p += 1
        if p % 12 in pcs:
            k -= 1
    return p


def chord_below(pcs, high, k):
    p = high
    while k:
        p -= 1
        if p % 12 in pcs:
            k -= 1
    return p


# ---------------------------------------------------------------- score
class Segment:
    def __init__(self, fields):
        (index, self.token, self.figure, harmony, bass, melody,
         self.dyn, self.pedal) = fields
        self.index = int(index)
        self.harmony_text = harmony
        self.harmony = harmony_timeline(harmony)
        self.bass = parse_line(bass)
        self.melody = parse_line(melody)
        if self.figure not in FIGURES:
            raise ValueError('segment %d: no figure %r' % (self.index, self.figure))


def read_score(path):
    """Rows are 'seg | token | figure | harmony | bass | melody | dyn | pedal';
    blank lines (between phrases) and lines starting with '#' are skipped."""
    segments = []
    for line in open(path, encoding='utf-8'):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        seg = Segment([f.strip() for f in line.split('|')])
        if seg.index != len(segments):
            raise ValueError('segment %d out of order' % seg.index)
        segments.append(seg)
    return segments


# ---------------------------------------------------------------- performing
def wobble(*key):
    """A deterministic 'random' number in [0, 1) for the given key."""
    h = hashlib.sha256(repr(key).encode()).digest()
    return int.from_bytes(h[:4], 'big') / 2 ** 32


def jitter(lo, hi, *key):
    return lo + int(wobble(*key) * (hi - lo + 1))


# One loudness per token (the score's dyn column): the walk joins segments of
# tokens that neighbour each other in the chord text, so neighbours differ by
# at most one level and a walk through the text swells and falls as it goes.
DYNAMIC = {'pp': 44, 'p': 49, 'mp': 54, 'mf': 59, 'f': 64}
VOICE_WEIGHT = {'melody': 10, 'bass': 2, 'lh': -4, 'rh': -6}
GRID = 120                 # a sixteenth: the finest place in the bar an accent knows


def velocity(seg, voice, start, last_start, key):
    """Touch inside one segment: the downbeat leans a little, the line tapers
    towards the end, and the left hand leans into the next downbeat."""
    v = DYNAMIC[seg.dyn] + VOICE_WEIGHT[voice]
    v += 2 if start < GRID else 1 if abs(start - TPQ) < GRID else 0
    if voice == 'melody':
        v -= round(2 * start / SEG)
        v += jitter(-1, 1, key)
    else:
        if voice == 'lh' and start == last_start:
            v += 2
        v += jitter(-3, 3, key)
    return v


def settle_loudness(seg, notes):
    """Move the accompaniment so the segment's mean velocity is its level
    (plus a small offset of its own): every segment of a token then sounds
    equally loud whichever mix of voices it has."""
    target = DYNAMIC[seg.dyn] + jitter(-1, 1, seg.index, 'level')
    acc = [n for n in notes if n[4] != 'melody']
    if acc:
        shift = (target * len(notes) - sum(n[3] for n in notes)) / len(acc)
        shift = max(-8, min(8, shift))
        for n in acc:
            n[3] += int(round(shift))
    for n in notes:
        n[3] = max(24, min(96, n[3]))


# The left hand's figure tones stand in open position above the bass: none
# below D3 (so no close interval growls in the bass under the pedal, in any
# transposition from -4 to +7), and a third or second only where it is high
# enough to sound clearly.
LH_FLOOR = 50
CLEAR = {1: 55, 2: 55, 3: 52, 4: 50}   # interval -> lowest clear lower note


def lh_voicing(pcs, bass, ceiling):
    """The chord tones the left hand's figure counts through, bottom up."""
    tones, p = [], max(bass + 7, LH_FLOOR)
    while p < ceiling:
        if p % 12 in pcs:
            below = tones[-1] if tones else bass
            gap = p - below
            if gap > 4 or below >= CLEAR[gap]:
                tones.append(p)
        p += 1
    return tones or [bass + 12]


def perform(seg):
    """Notes [start, end, pitch, velocity, voice, ring] of one segment, in
    ticks from the segment's start."""
    raw = []   # (grid_start, grid_end, pitch, voice, ring)
    for voice, line in (('bass', seg.bass), ('melody', seg.melody)):
        for start, length, pitches, ring in line:
            for p in pitches:
                raw.append((start, start + length, p, voice, ring))
    fig = FIGURES[seg.figure]
    for voice in ('lh', 'rh'):
        events, nslots = parse_pattern(fig.get(voice, '.'))
        step = SEG // nslots
        if voice == 'lh' and not any(slot == 0 for slot, _, _ in events):
            # the downbeat is never bare: the left hand takes its fifth or
            # octave with the bass (fill_gaps adds a middle voice if needed)
            events.insert(0, (0, 1, [0]))
        for slot, length, degrees in events:
            t = slot * step
            pcs = tones_at(seg.harmony, t)
            top = max(sounding(seg.melody, t))
            for k in degrees:
                if voice == 'lh':
                    bass = min(sounding(seg.bass, t))
                    tones = lh_voicing(pcs, bass, top - 2)
                    if any(b[0] == t for b in seg.bass):   # struck with the bass: one hand
                        tones = [q for q in tones if q - bass <= 16] or tones[:1]
                    p = tones[min(max(k - 1, 0), len(tones) - 1)]
                else:
                    p = chord_below(pcs, top, k)
                raw.append((t, t + length * step, p, voice, False))
    raw = release_bass_for_reach(raw)
    last_lh = max((r[0] for r in raw if r[3] == 'lh'), default=-1)
    notes = []
    for start, end, p, voice, ring in sorted(raw):
        key = (seg.index, voice, start, p)
        lead = {'melody': 0, 'bass': 3}.get(voice, 5)   # the melody leads
        on = start + lead + jitter(0, 8, key, 'on') if start == 0 \
            else start + jitter(-6, 9, key, 'on')
        if ring:
            off = SEG + 1          # let_ring decides how far past the bar line
        elif voice in ('lh', 'rh'):     # finger legato: overlap the next note
            off = min(end + jitter(0, 40, key, 'off'), SEG - jitter(5, 25, key, 'end'))
        elif voice == 'melody':         # the tune lets go just as it moves on
            off = min(end - jitter(8, 20, key, 'off'), SEG - jitter(5, 25, key, 'end'))
        else:
            off = end - jitter(8, 40, key, 'off')
        vel = velocity(seg, voice, start, last_lh, key)
        notes.append([on, max(off, on + 60), p, vel, voice, ring])
    fill_gaps(seg, notes)
    open_last_interval(seg, notes)
    notes = separate_repeats(notes)
    settle_loudness(seg, notes)
    return notes


def fill_gaps(seg, notes):
    """Under the pedal the whole segment sounds at once: where two of its
    keys lie 19 or more semitones apart with nothing between, the downbeat
    takes a chord tone in the middle (in the hand that can reach it)."""
    pcs = tones_at(seg.harmony, 0)
    for _ in range(2):
        keys = sorted({n[2] for n in notes})
        gaps = [(a, b) for a, b in zip(keys, keys[1:]) if b - a >= 19]
        if not gaps:
            return
        a, b = gaps[0]
        p = min((q for q in range(a + 5, b - 4) if q % 12 in pcs),
                key=lambda q: abs(q - (a + b) / 2), default=None)
        first = [n for n in notes if n[0] < 60]
        if p is None or not first:
            return
        low = min(n[2] for n in first)
        high = max(n[2] for n in first if n[4] == 'melody') if any(
            n[4] == 'melody' for n in first) else max(n[2] for n in first)
        on = min(n[0] for n in first) + 4
        voice = 'lh' if p - low <= 16 else 'rh' if high - p <= 16 else None
        if voice is None or not playable([n[2] for n in first] + [p]):
            # the left hand lets the bass go (the pedal holds it) and
            # reaches up a sixteenth later
            voice, on = 'lh', on + SEG // 8
        vel = velocity(seg, voice, 0, -1, (seg.index, 'fill', p))
        notes.append([on, min(on + TPQ, SEG - 20), p, vel, voice, False])


def open_last_interval(seg, notes):
    """At the segment's last attack the outer keys should not stand an
    octave or a fifth apart: whatever follows, the two outer voices could
    then move on in parallel.  A left-hand note that is the lowest key there
    moves to another tone of its chord."""
    last = max(n[0] for n in notes)
    down = [n for n in notes if n[0] <= last + 30 < n[1]]
    low, high = min(down, key=lambda n: n[2]), max(down, key=lambda n: n[2])
    if (high[2] - low[2]) % 12 not in (0, 7) or low[4] != 'lh' or low[0] < last - 30:
        return
    pcs = tones_at(seg.harmony, min(low[0], SEG - 1))
    taken = {n[2] for n in down}
    for step in (1, -1, 2, -2, 3, -3):
        p = low[2]
        for _ in range(abs(step)):
            p = chord_above(pcs, p, 1) if step > 0 else chord_below(pcs, p, 1)
        others = min((n[2] for n in down if n is not low), default=high[2])
        if p not in taken and p < others and (high[2] - p) % 12 not in (0, 7) and p >= LH_FLOOR:
            low[2] = p
            return


def release_bass_for_reach(raw):
    """A left hand reaching more than a tenth above its bass lets the bass
    key go just before (the pedal, down by then, keeps it sounding)."""
    out = []
    for start, end, p, voice, ring in raw:
        if voice == 'bass':
            reach = [t for t, _, q, v, _ in raw if v == 'lh' and start < t < end and q - p > 16]
            if reach:
                end, ring = min(reach) - 20, False
        out.append((start, end, p, voice, ring))
    return out


def separate_repeats(notes):
    """A pitch struck again must have been released 30+ ticks before;
    shorten the earlier note, or drop the later one if that is too short."""
    notes.sort()
    kept, last = [], {}
    for n in notes:
        prev = last.get(n[2])
        if prev is not None and prev[1] > n[0] - 30:
            if n[0] - 30 - prev[0] >= 90:
                prev[1] = n[0] - 30
                prev[5] = False
            else:
                continue
        kept.append(n)
        last[n[2]] = n
    return kept


def pedal(seg, notes):
    """Every segment changes its own pedal: up at (or just after) the first
    attack, down a moment later, again where the harmony changes and where
    the score asks for a fresh pedal ('ped+3': also at the third eighth, to
    clear a passing bass note)."""
    if seg.pedal == 'dry':
        return [(0, 0)]
    changes = sorted({c for c, _ in seg.harmony} |
                     {int(float(x) * EIGHTH) for x in seg.pedal.split('+')[1:]})
    events = []
    for change in changes:
        onsets = [n[0] for n in notes if n[0] >= change - 10]
        onsets = [max(t, change) for t in onsets]
        if not onsets:
            continue
        up = min(onsets) + jitter(0, 12, seg.index, change, 'up')
        events += [(up, 0), (up + jitter(50, 120, seg.index, change, 'down'), 127)]
    return events


def playable(held):
    """Can these pitches be split into two hands of <= 5 keys within a tenth?"""
    held = sorted(held)
    for k in range(len(held) + 1):
        lo, hi = held[:k], held[k:]
        if len(lo) <= 5 and len(hi) <= 5 and \
                (not lo or lo[-1] - lo[0] <= 16) and (not hi or hi[-1] - hi[0] <= 16):
            return True
    return False


def let_ring(timeline, pedal_ups):
    """Notes marked '~' keep their key down over the bar line and let go just
    after the next segment's pedal change, so that nothing of the old
    harmony rings on into the new one.  A key wanted again sooner, or one
    that would overfill a hand, lets go at the bar line."""
    by_pitch = {}
    for n in timeline:
        by_pitch.setdefault(n[2], []).append(n)
    for n in timeline:
        if not n[5]:
            continue
        seg_end = (n[0] // SEG + 1) * SEG
        ups = [t for t in pedal_ups if t >= seg_end]
        firsts = [m[0] for m in timeline if m[0] >= seg_end]
        n[1] = min(ups[0] if ups else seg_end + 40, min(firsts, default=seg_end) + 30) + \
            jitter(2, 8, n[0], n[2], 'ring')
        later = [m[0] for m in by_pitch[n[2]] if m[0] > n[0]]
        if later and n[1] > min(later) - 30:
            n[1] = max(min(later) - 30, seg_end - 10)
        starts = sorted({m[0] for m in timeline if seg_end <= m[0] < n[1]})
        for t in starts:
            if not playable([m[2] for m in timeline if m[0] <= t < m[1]]):
                n[1] = seg_end - 10
                break


def fit_hands(timeline):
    """Where the keys held at an attack would not fit two hands, the oldest
    held keys let go just before it (the pedal keeps them sounding), lowest
    first; a chord struck at once that no hands could take is an error."""
    for t in sorted({n[0] for n in timeline}):
        held = sorted((n for n in timeline if n[0] <= t < n[1]), key=lambda n: (n[0], n[2]))
        while not playable([n[2] for n in held]):
            older = [n for n in held if n[0] < t - 20]
            if not older:
                raise ValueError('segment %d: two hands cannot hold %s'
                                 % (t // SEG, sorted(n[2] for n in held)))
            older[0][1] = max(older[0][0] + 30, t - 10)
            held.remove(older[0])


# ---------------------------------------------------------------- SMF writing
def varlen(n):
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.insert(0, (n & 0x7F) | 0x80)
    return bytes(out)


def smf(events, tempo_bpm):
    """events: (tick, order, bytes) channel messages -> format 0 file."""
    title = b'Palimora template performance'
    track = varlen(0) + b'\xff\x03' + varlen(len(title)) + title
    track += varlen(0) + b'\xff\x58\x04\x04\x02\x18\x08'       # 4/4
    track += varlen(0) + b'\xff\x59\x02\x00\x00'               # C major
    track += varlen(0) + b'\xff\x51\x03' + (60000000 // tempo_bpm).to_bytes(3, 'big')
    now = 0
    for tick, _, data in sorted(events):
        track += varlen(tick - now) + data
        now = tick
    track += varlen(0) + b'\xff\x2f\x00'
    return (b'MThd' + (6).to_bytes(4, 'big') + (0).to_bytes(2, 'big') +
            (1).to_bytes(2, 'big') + TPQ.to_bytes(2, 'big') +
            b'MTrk' + len(track).to_bytes(4, 'big') + track)


def arrange(score_path):
    segments = read_score(score_path)
    timeline, pedals = [], []
    for s in segments:
        notes = perform(s)
        if max(n[0] for n in notes) > LATEST_ONSET:
            raise ValueError('segment %d starts a note too late' % s.index)
        base = s.index * SEG
        pedals += [(base + t, v) for t, v in pedal(s, notes)]
        timeline += [[base + n[0], base + n[1]] + n[2:] for n in notes]
    let_ring(timeline, sorted(t for t, v in pedals if v == 0))
    fit_hands(timeline)
    events = []
    for on, off, p, vel, _, _ in timeline:
        events.append((on, 2, bytes([0x90, p, vel])))
        events.append((off, 0, bytes([0x80, p, 64])))
    for t, v in pedals:
        events.append((t, 1, bytes([0xB0, 64, v])))
    return smf(events, tempo_bpm=72), segments


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('-s', '--score', default=os.path.join(HERE, 'score.txt'))
    ap.add_argument('-o', '--out', default=os.path.join(HERE, 'palimora.mid'))
    args = ap.parse_args(argv)
    data, segments = arrange(args.score)
    with open(args.out, 'wb') as f:
        f.write(data)
    print('%s: %d segments, %d bytes' % (args.out, len(segments), len(data)))


if __name__ == '__main__':
    sys.exit(main())
