#!/usr/bin/env python3
"""Arrange resources/score.txt into the template performance.

    python3 resources/arrange.py                 # writes resources/palimora.mid
    python3 resources/arrange.py -o /tmp/x.mid   # writes somewhere else

The score has two parts.  Its token table gives each chord token of the chord
text (resources/palimoradata) a texture, a level, a register and a harmony;
its segment list gives, segment by segment in the chord text's order, the
outer voices (bass and melody) note by note.  The texture names an entry of
TEXTURES below, whose figures fill the inner voices from the harmony's chord
tones in open position above the bass, with one left-hand rhythm per texture
so that a walk through tokens of one texture keeps its groove.  Every segment
is played to be cut out and followed by any segment the composer may put
after it: one loudness per token, no bare octave or fifth at its last attack,
no hole under the pedal, ringing keys released at the next pedal change.
Standard library only, and no randomness that is not derived from the score,
so the same score always gives the same bytes.
"""
import argparse
import collections
import dataclasses
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools'))
import smf  # noqa: E402
from music import LETTERS, QUARTER as TPQ, SEGMENT as SEG, STEPS as NOTE_PC, note_number, pitch_class  # noqa: E402

EIGHTH = TPQ // 2
SIXTEENTH = TPQ // 4
LATEST_ONSET = 1700        # the renderer drops notes that start too late
TENTH = 16                 # semitones one hand spans
RESTRIKE_GAP = 30          # ticks a key stays up before it is struck again
LET_GO = 60                # ticks before the second beat a key lets go to clear it

# ---------------------------------------------------------------- harmony
QUALITY = {                # intervals above the root
    '': (0, 4, 7), 'm': (0, 3, 7), 'aug': (0, 4, 8), '7': (0, 4, 7, 10),
    '6': (0, 4, 7, 9), 'm6': (0, 3, 7, 9), 'm7': (0, 3, 7, 10),
    'dim': (0, 3, 6), 'dim7': (0, 3, 6, 9), 'm7b5': (0, 3, 6, 10), 'maj7': (0, 4, 7, 11),
    'sus4': (0, 5, 7),
}


def chord_tones(symbol):
    """'F/D' -> pitch classes of F major plus its D bass."""
    symbol, _, bass = symbol.partition('/')
    root = symbol[:2] if symbol[1:2] in ('#', 'b') else symbol[:1]
    pcs = {(pitch_class(root) + i) % 12 for i in QUALITY[symbol[len(root):]]}
    if bass:
        pcs.add(pitch_class(bass))
    return frozenset(pcs)


def chord_symbols(text):
    """'Fm/C > C' -> [(0, 'Fm/C'), (960, 'C')]: the chords share the segment
    equally unless one carries '@eighths' for its start."""
    parts = [p.strip() for p in text.split('>')]
    out = []
    for i, part in enumerate(parts):
        symbol, _, at = part.partition('@')
        out.append((int(float(at) * EIGHTH) if at else i * SEG // len(parts), symbol))
    return out


def harmony_timeline(text):
    """'Fm/C > C' -> [(0, Fm/C tones), (960, C tones)]."""
    return [(start, chord_tones(symbol)) for start, symbol in chord_symbols(text)]


DEGREE_STEPS = {0: 0, 3: 2, 4: 2, 5: 3, 6: 4, 8: 4, 7: 4, 9: 5, 10: 6, 11: 6}   # interval -> letters above the root
SEVENTH_STEPS = {'dim7': {9: 6}}    # a diminished seventh is written as a seventh, not a sixth
PLAIN_SPELLING = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']


def spell(pitch, symbol):
    """The name of a chord tone as the chord spells it ('G#4' in Caug, 'Ab4'
    in Fm), other pitches as C major's accidentals do."""
    chord, _, bass = symbol.partition('/')
    root = chord[:2] if chord[1:2] in ('#', 'b') else chord[:1]
    names = {pitch_class(bass): bass} if bass else {}
    for interval in QUALITY[chord[len(root):]]:
        steps = SEVENTH_STEPS.get(chord[len(root):], {}).get(interval, DEGREE_STEPS[interval])
        letter = LETTERS[(LETTERS.index(root[0]) + steps) % 7]
        natural = NOTE_PC[letter]
        offset = (pitch_class(root) + interval - natural + 6) % 12 - 6
        names[(natural + offset) % 12] = letter + {-1: 'b', 0: '', 1: '#'}[offset]
    name = names.get(pitch % 12, PLAIN_SPELLING[pitch % 12])
    alter = {'': 0, '#': 1, 'b': -1}[name[1:]]
    return '%s%d' % (name, (pitch - NOTE_PC[name[0]] - alter) // 12 - 1)


def tones_at(timeline, t):
    return [pcs for start, pcs in timeline if start <= t][-1]


# ---------------------------------------------------------------- textures
# Inner voices, one slot per grid step: 4 slots = eighths, 8 = sixteenths.
# A digit group starts notes, '-' holds them, '.' is silence.  In 'lh' a
# digit k is the k-th chord tone above the bass; in 'rh' it is the k-th chord
# tone below the melody note sounding then.  A texture's variations differ in
# pitches only: every segment of a texture keeps its left-hand rhythm, so
# that tokens of one texture following each other keep one groove.  'pedal'
# is how the texture is pedalled: 'legato' changes with the harmony (a
# bass moving under one chord keeps it) and holds to the end, 'dry' plays
# without.
@dataclasses.dataclass(frozen=True)
class Texture:
    pedal: str
    lh: tuple = ('.',)
    rh: tuple = ('.',)
    downbeat: bool = True   # the left hand doubles the bass on the downbeat ('plain': it does not)
    rh_floor: int = 0       # right-hand inner tones stay at or above this key, out of the left hand's reach


RH_FLOOR = 64   # E4: under it an inner tone would read as the left hand's

TEXTURES = {
    # the left hand breaks the chord in a lilting eighth-quarter-eighth over
    # the bass; the tune sings over a chord tone a third or sixth under it,
    # and that inner voice moves on the second beat, so a held tune never
    # leaves the left hand's off-beat ringing over an empty beat
    'broken': Texture('legato', lh=('. 2 - 3', '. 3 - 2', '. 2 - 4', '. 3 - 4'), rh=('2 - 3 -', '3 - 2 -'),
                      rh_floor=RH_FLOOR),
    'held-broken': Texture('legato', lh=('. 2 - 3', '. 3 - 2', '. 2 - 4', '. 3 - 4'), rh=('2 - 3 -', '3 - 2 -'),
                           rh_floor=RH_FLOOR),
    # the same lilt spread wide
    'sweep': Texture('legato', lh=('. 2 - 4', '. 3 - 5', '. 2 - 5')),
    # a chord in the right hand on the beat and one pushed to the last
    # eighth, with the left hand's answer
    'chords': Texture('dry', lh=('. 2 . 3', '. 3 . 2'), rh=('21 - . 1', '1 - . 21')),
    'inner': Texture('dry', lh=('. 2 . 3',), rh=('. 2 3 2', '. 3 2 3')),
    # a held melody over a chord, the left hand answering the bass
    'held': Texture('dry', lh=('. 2 . 3', '. 2 . 4'), rh=('21 - . 1', '2 - . 1')),
    # the syncopated passage: 3 + 3 + 2 sixteenths, the push short so that
    # the second beat is not tied over
    'synco': Texture('dry', lh=('. . . 3 . . 2 -', '. . . 2 . . 3 -'),
                     rh=('1 - - 21 . . 1 -',)),
    # the close: one chord struck and held, nothing after it
    'final': Texture('legato'),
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


def pattern_rhythm(text):
    """The ticks at which a pattern starts notes."""
    events, slots = parse_pattern(text)
    return tuple(slot * SEG // slots for slot, _, _ in events)


# ---------------------------------------------------------------- outer voices
Struck = collections.namedtuple('Struck', 'start length pitches ring names')


def parse_line(text):
    """'E5*3 D5' -> [Struck(start, length, [pitches], ring, [names])];
    lengths are in eighths, 'r' is a rest, '+' stacks notes, a trailing '~'
    lets the note ring past the segment's end."""
    out, t = [], 0
    for tok in text.split():
        ring = tok.endswith('~')
        tok = tok.rstrip('~')
        name, _, length = tok.partition('*')
        ticks = int(round(float(length or 1) * EIGHTH))
        if name != 'r':
            names = name.split('+')
            out.append(Struck(t, ticks, [note_number(n) for n in names], ring, names))
        t += ticks
    if t != SEG:
        raise ValueError('line %r lasts %d ticks, not %d' % (text, t, SEG))
    return out


def sounding(line, t):
    """The pitches of a parsed line at tick t (the last ones struck)."""
    current = line[0].pitches
    for struck in line:
        if struck.start <= t:
            current = struck.pitches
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
LEVELS = ('pp', 'p', 'mp', 'mf', 'f')


@dataclasses.dataclass(frozen=True)
class Token:
    """One row of the token table: what every segment of the token shares."""
    name: str
    texture: str
    level: str
    register: int          # the pitch its melody starts around
    harmony_text: str
    dominants: tuple = ('G7', 'A7')     # the chords that taper into a cadence
    touch: tuple = (0, 0, 100)          # the style's lift, accent and spread (see Style)
    early_lift: bool = False            # the pedal lifts by the chord's first attack (see Style)

    @property
    def harmony(self):
        return harmony_timeline(self.harmony_text)

    @property
    def swells(self):
        """Rising tokens ('up', or 'u' just before the chord) grow louder."""
        prefix = self.name[:len(self.name) - len(self.name.lstrip('abcdefghijklmnopqrstuvwxyz'))]
        return 'up' in prefix or prefix.endswith('u')

    @property
    def tapers(self):
        """Dominants lean into their cadence and soften towards it."""
        return self.harmony_text.split('>')[-1].strip() in self.dominants


@dataclasses.dataclass
class Segment:
    index: int
    token: Token
    variation: int          # which of its texture's figures: the k-th segment of its token
    bass: list
    melody: list
    texture: Texture = None     # the token's texture, or the segment's own

    def __post_init__(self):
        if self.texture is None:
            self.texture = TEXTURES[self.token.texture]


@dataclasses.dataclass
class Note:
    start: int              # ticks from the segment's start, or the piece's once placed
    end: int
    pitch: int
    velocity: int
    voice: str              # 'bass', 'melody', 'lh' or 'rh'
    ring: bool = False      # keeps its key down over the bar line
    written: int = 0        # the start as written, on the grid, from the segment's start
    length: int = 0         # the length as written
    name: str = ''          # the pitch as written, e.g. G#4 or Bb2


REGISTER_REACH = 4          # semitones a segment's first melody note may lie from its token's register


@dataclasses.dataclass(frozen=True)
class Style:
    """What a whole score shares: its key, its written tempo, its textures
    and the chords that taper into a cadence."""
    name: str
    title: bytes
    tonic: str = 'C'
    mode: str = 'major'
    tempo: int = 110                     # quarter notes a minute, as written
    textures: dict = dataclasses.field(default_factory=lambda: dict(TEXTURES))
    dominants: tuple = ('G7', 'A7')
    # 'touch LIFT ACCENT SPREAD': velocity steps added to every level (a loud
    # style plays its levels louder); the weight of the beat (notes struck on
    # a beat gain ACCENT steps, those between lose half as many); and how far
    # the levels lie from mp, in percent (an even touch keeps them close)
    touch: tuple = (0, 0, 100)
    # 'pedal early': the pedal lifts at or just before each chord's first
    # attack instead of just after it, so that in a slow style the chord
    # before stops ringing before the new one sounds, whatever small delays
    # a walk adds to either
    early_lift: bool = False

    @property
    def key_signature(self):
        """The key signature meta event's data: sharps (negative: flats) and mode."""
        major_tonic = (pitch_class(self.tonic) + (3 if self.mode == 'minor' else 0)) % 12
        fifths = {0: 0, 7: 1, 2: 2, 9: 3, 4: 4, 11: 5, 6: 6, 5: -1, 10: -2, 3: -3, 8: -4, 1: -5}
        return bytes([fifths[major_tonic] & 0xFF, 1 if self.mode == 'minor' else 0])


TEMPLATE = Style('palimora', b'Palimora template performance')


def score_sections(path):
    """The score's lines by section, blank lines and '#' comments left out."""
    sections, section = collections.defaultdict(list), None
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            if line in ('style', 'textures', 'tokens', 'segments'):
                section = line
            elif section is None:
                raise ValueError('line %r outside a section' % line)
            else:
                sections[section].append(line)
    return sections


def read_style(lines, name):
    """The 'style' section: 'key C minor', 'tempo 66', 'title ...',
    'dominants G7 D7', 'touch 10 8 100', 'pedal early'; whatever it leaves
    out is the template's."""
    fields = dict(line.split(None, 1) for line in lines)
    tonic, mode = fields.get('key', 'C major').split()
    if mode not in ('major', 'minor'):
        raise ValueError('key %r' % fields['key'])
    return Style(name, fields.get('title', name).encode('ascii'), tonic, mode,
                 int(fields.get('tempo', 110)), dict(TEXTURES),
                 tuple(fields.get('dominants', 'G7 A7').split()),
                 tuple(int(x) for x in fields.get('touch', '0 0 100').split()),
                 {'early': True, 'late': False}[fields.get('pedal', 'late')])


def read_textures(lines, textures):
    """'name pedal [plain] | lh figure, lh figure | rh figure, ...': textures
    of the style's own, beside the template's ('plain': the left hand leaves
    the downbeat to the bass)."""
    for line in lines:
        head, lh, rh = (field.strip() for field in line.split('|'))
        name, pedal, *plain = head.split()
        if pedal not in ('legato', 'dry') or name in textures or plain not in ([], ['plain']):
            raise ValueError('texture line %r' % line)
        textures[name] = Texture(pedal, tuple(f.strip() for f in lh.split(',')),
                                 tuple(f.strip() for f in rh.split(',')), not plain)


def read_tokens(lines, style):
    tokens = {}
    for line in lines:
        name, texture, level, register, harmony = line.split(None, 4)
        if texture not in style.textures or level not in LEVELS or name in tokens:
            raise ValueError('token line %r' % line)
        tokens[name] = Token(name, texture, level, note_number(register), harmony, style.dominants,
                             style.touch, style.early_lift)
    return tokens


def read_style_score(path, chord_text=None, name=None):
    """-> (the style, the segments in order, the chord text's tokens).  The
    score holds a 'tokens' section (token texture level register harmony)
    and a 'segments' section, one line per segment: bass | melody, and
    optionally | texture.  The template's segments are labelled by the chord
    text's tokens in order; a style's score (one with a 'style' section, and
    perhaps 'textures' of its own) labels each line itself, 'token | bass |
    melody', and its chord text is those labels in order."""
    sections = score_sections(path)
    own = 'style' in sections
    style = read_style(sections['style'], name) if own else TEMPLATE
    read_textures(sections['textures'], style.textures)
    tokens = read_tokens(sections['tokens'], style)
    lines = [[field.strip() for field in line.split('|')] for line in sections['segments']]
    if own:
        text = [fields.pop(0) for fields in lines]
    else:
        with open(chord_text, encoding='ascii') as f:
            text = f.read().split()
    for a, b in zip(text, text[1:]):
        if a in tokens and b in tokens and \
                abs(LEVELS.index(tokens[a].level) - LEVELS.index(tokens[b].level)) > 1:
            raise ValueError('%s and %s follow each other but lie more than a level apart' % (a, b))
    labels = text[:len(lines)]
    segments, seen = [], {}
    for i, (label, fields) in enumerate(zip(labels, lines)):
        if label not in tokens:
            raise ValueError('segment %d: token %r is not in the table' % (i, label))
        token = tokens[label]
        bass, melody, *texture = fields
        if texture:
            if texture[0] not in style.textures:
                raise ValueError('segment %d: no texture %r' % (i, texture[0]))
            token = dataclasses.replace(token, texture=texture[0])
        seg = Segment(i, token, seen.get(label, 0), parse_line(bass), parse_line(melody),
                      style.textures[token.texture])
        seen[label] = seg.variation + 1
        first = max(seg.melody[0].pitches)
        if abs(first - token.register) > REGISTER_REACH:
            raise ValueError('segment %d starts its melody at %d, outside %s\'s register'
                             % (i, first, label))
        segments.append(seg)
    if own:
        check_successors(text)
    return style, segments, text


def read_score(path, chord_text):
    """-> the template's segments, in order."""
    return read_style_score(path, chord_text)[1]


def check_successors(text):
    """Every token of a style's chord text is followed somewhere by another
    (not counting the text's last pair, which the succession table leaves
    out), so the walk never runs out of chords."""
    followed = {a for a, b in zip(text[:-2], text[1:-1])}
    missing = sorted(set(text) - followed)
    if missing:
        raise ValueError('tokens never followed by another: %s' % ' '.join(missing))


# ---------------------------------------------------------------- performing
def wobble(*key):
    """A deterministic 'random' number in [0, 1) for the given key."""
    h = hashlib.sha256(repr(key).encode()).digest()
    return int.from_bytes(h[:4], 'big') / 2 ** 32


def jitter(lo, hi, *key):
    return lo + int(wobble(*key) * (hi - lo + 1))


# One loudness per token (the table's level): the segment's mean velocity.
# The walk joins segments of tokens that neighbour each other in the chord
# text, which differ by one level at most, so a walk through the text swells
# and falls as it goes.  The steps are those of a pianist shaping a phrase,
# not of a change of dynamic: twelve velocity steps from pp to p and from p
# to mp, less above, where a piano's loudness grows less per step; the soft
# end lies low on the velocity scale, where each step is heard most.  The
# melody sings above the rest at every level but moves less between levels,
# so that its line stays joined at the joins.
LEVEL = {'pp': 30, 'p': 42, 'mp': 54, 'mf': 63, 'f': 67}
VOICE_WEIGHT = {'bass': 1, 'lh': -3, 'rh': -4}
SHAPE = 4                  # velocity steps a swell gains or a taper loses over a segment


def level_velocity(token):
    """The token's level as its style plays it (see Style.touch)."""
    lift, _, spread = token.touch
    return LEVEL['mp'] + (LEVEL[token.level] - LEVEL['mp']) * spread // 100 + lift


def melody_velocity(token):
    level = level_velocity(token)
    return level + 4 + (LEVEL['mp'] + token.touch[0] - level) * 2 // 5


def velocity(seg, voice, start, last_start, key):
    """Touch inside one segment: the downbeat leans a little, a rising token
    swells, a dominant tapers, and the left hand leans into the next downbeat."""
    token = seg.token
    if voice == 'melody':
        v = melody_velocity(token) + jitter(-1, 1, key)
    else:
        v = level_velocity(token) + VOICE_WEIGHT[voice] + jitter(-2, 2, key)
        if voice == 'lh' and start == last_start:
            v += 2
    on_beat = start < SIXTEENTH // 2 or abs(start - TPQ) < SIXTEENTH // 2
    v += 2 if start < SIXTEENTH // 2 else 1 if on_beat else 0
    accent = token.touch[1]
    v += accent if on_beat else -(accent // 2)
    shape = SHAPE if token.swells else -SHAPE if token.tapers else 0
    return v + round(shape * (start / SEG - 0.5))


def settle_loudness(seg, notes):
    """Move the accompaniment so the segment's mean velocity is its level
    (plus a small offset of its own): every segment of a token then sounds
    equally loud whichever mix of voices it has."""
    target = level_velocity(seg.token) + jitter(-1, 1, seg.index, 'level')
    acc = [n for n in notes if n.voice != 'melody']
    if acc:
        shift = (target * len(notes) - sum(n.velocity for n in notes)) / len(acc)
        shift = max(-12, min(12, shift))
        for n in acc:
            n.velocity += int(round(shift))
    for n in notes:
        n.velocity = max(24, min(96, n.velocity))


# The left hand's figure tones stand in open position above the bass: none
# below D3 (so no close interval growls in the bass under the pedal, in any
# transposition from -4 to +7), and a third or second only where it is high
# enough to sound clearly.
LH_FLOOR = 50
LH_CEILING = 62            # and none above D4, well under the melody and its chords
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


def written_notes(seg):
    """The segment as written, on the grid: outer voices from the score,
    inner voices from the texture's figures."""
    notes = []
    for voice, line in (('bass', seg.bass), ('melody', seg.melody)):
        for struck in line:
            for p, name in zip(struck.pitches, struck.names):
                notes.append(Note(struck.start, struck.start + struck.length, p, 0, voice,
                                  struck.ring, struck.start, struck.length, name))
    texture = seg.texture
    symbols = chord_symbols(seg.token.harmony_text)
    for voice in ('lh', 'rh'):
        figures = getattr(texture, voice)
        events, nslots = parse_pattern(figures[seg.variation % len(figures)])
        step = SEG // nslots
        if voice == 'lh' and texture.lh != ('.',) and texture.downbeat and \
                not any(slot == 0 for slot, _, _ in events):
            # the downbeat is never bare: the left hand takes its fifth or
            # octave with the bass (fill_gaps adds a middle voice if needed)
            events.insert(0, (0, 1, [0]))
        for slot, length, degrees in events:
            t = slot * step
            symbol = [sym for start, sym in symbols if start <= t][-1]
            pcs = chord_tones(symbol)
            top = max(sounding(seg.melody, t))
            for k in degrees:
                if voice == 'lh':
                    bass = min(sounding(seg.bass, t))
                    tones = lh_voicing(pcs, bass, min(top - 2, LH_CEILING + 1))
                    if any(b.start == t for b in seg.bass):   # struck with the bass: one hand
                        tones = [q for q in tones if q - bass <= TENTH] or tones[:1]
                    p = tones[max(k - 1, 0) % len(tones)]   # few tones: the figure turns back
                else:
                    p = chord_below(pcs, top, k)
                    while p < texture.rh_floor and k > 1:   # a low tune: the inner voice moves nearer it
                        k -= 1
                        p = chord_below(pcs, top, k)
                notes.append(Note(t, t + length * step, p, 0, voice, False, t, length * step,
                                  spell(p, symbol)))
    release_bass_for_reach(notes)
    return notes


def perform(seg):
    """The segment's notes as played, in ticks from its start."""
    written = sorted(written_notes(seg), key=lambda n: (n.start, n.end, n.pitch, n.voice, n.ring))
    last_lh = max((n.start for n in written if n.voice == 'lh'), default=-1)
    notes = []
    for w in written:
        start, end, voice = w.start, w.end, w.voice
        key = (seg.index, voice, start, w.pitch)
        lead = {'melody': 0, 'bass': 3}.get(voice, 5)   # the melody leads
        on = start + lead + jitter(0, 8, key, 'on') if start == 0 \
            else start + jitter(-6, 9, key, 'on')
        if w.ring:
            off = SEG + 1          # let_ring decides how far past the bar line
        elif voice in ('lh', 'rh'):     # finger legato: overlap the next note
            off = min(end + jitter(0, 40, key, 'off'), SEG - jitter(5, 25, key, 'end'))
        elif voice == 'melody':         # the tune lets go just as it moves on
            off = min(end - jitter(8, 20, key, 'off'), SEG - jitter(5, 25, key, 'end'))
        else:
            off = end - jitter(8, 40, key, 'off')
        vel = velocity(seg, voice, start, last_lh, key)
        notes.append(dataclasses.replace(w, start=on, end=max(off, on + 60), velocity=vel))
    fill_gaps(seg, notes)
    open_last_interval(seg, notes)
    open_last_quarter(seg, notes)
    notes = separate_repeats(notes)
    settle_loudness(seg, notes)
    for n in notes:
        if n.voice == 'lh' and n.pitch > LH_CEILING:
            # a tone the left hand reached up for stands in the right hand's
            # staff: in the bass staff it would need a fourth ledger line once
            # the piece is transposed up
            n.voice = 'rh'
    return notes


def fill_gaps(seg, notes):
    """Where two of the segment's keys lie 19 or more semitones apart with
    nothing between (under the pedal the whole segment sounds at once), the
    downbeat takes a chord tone in the middle, in the hand that can reach it."""
    pcs = tones_at(seg.token.harmony, 0)
    for _ in range(2):
        keys = sorted({n.pitch for n in notes})
        gaps = [(a, b) for a, b in zip(keys, keys[1:]) if b - a >= 19]
        if not gaps:
            return
        a, b = gaps[0]
        p = min((q for q in range(a + 5, b - 4) if q % 12 in pcs),
                key=lambda q: abs(q - (a + b) / 2), default=None)
        first = [n for n in notes if n.start < 60]
        if p is None or not first:
            return
        low = min(n.pitch for n in first)
        tune = [n.pitch for n in first if n.voice == 'melody']
        high = max(tune) if tune else max(n.pitch for n in first)
        on = min(n.start for n in first) + 4
        voice = 'lh' if p - low <= TENTH else 'rh' if high - p <= TENTH else None
        if voice is None or not playable([n.pitch for n in first] + [p]):
            # the left hand lets the bass go (the pedal holds it) and
            # reaches up a sixteenth later, no higher than a bass staff
            # shows with three ledger lines in any transposition
            voice, on = 'lh', on + SIXTEENTH
            p = max((q for q in range(a + 5, min(b - 4, LH_CEILING + 4)) if q % 12 in pcs), default=p)
        vel = velocity(seg, voice, 0, -1, (seg.index, 'fill', p))
        written = 0 if on < SIXTEENTH else SIXTEENTH
        notes.append(Note(on, min(on + TPQ, SEG - 20), p, vel, voice, False, written, TPQ,
                          spell(p, chord_symbols(seg.token.harmony_text)[0][1])))


def open_last_interval(seg, notes):
    """At the segment's last attack the outer keys should not stand an
    octave or a fifth apart: whatever follows, the two outer voices could
    then move on in parallel.  A left-hand note that is the lowest key there
    moves to another tone of its chord."""
    last = max(n.start for n in notes)
    down = [n for n in notes if n.start <= last + 30 < n.end]
    low, high = min(down, key=lambda n: n.pitch), max(down, key=lambda n: n.pitch)
    if (high.pitch - low.pitch) % 12 not in (0, 7) or low.voice != 'lh' or low.start < last - 30:
        return
    pcs = tones_at(seg.token.harmony, min(low.start, SEG - 1))
    taken = {n.pitch for n in down}
    others = min((n.pitch for n in down if n is not low), default=high.pitch)
    for step in (1, -1, 2, -2, 3, -3):
        p = low.pitch
        for _ in range(abs(step)):
            p = chord_above(pcs, p, 1) if step > 0 else chord_below(pcs, p, 1)
        if p not in taken and p < others and (high.pitch - p) % 12 not in (0, 7) and p >= LH_FLOOR:
            low.pitch = p
            low.name = spell(p, [sym for start, sym in chord_symbols(seg.token.harmony_text)
                                 if start <= min(low.written, SEG - 1)][-1])
            return


def open_last_quarter(seg, notes):
    """Nor should the highest and the lowest key held in the last quarter.
    Under a legato pedal the left hand lets its lowest keys struck before
    the second beat go a little before it (the pedal holds them), until the
    lowest key left makes neither an octave nor a fifth with the highest."""
    if seg.texture.pedal != 'legato':
        return
    held = sorted((n for n in notes if n.end > TPQ), key=lambda n: n.pitch)
    let_go = []
    while len(held) > 1 and (held[-1].pitch - held[0].pitch) % 12 in (0, 7):
        if held[0].voice not in ('bass', 'lh') or held[0].start >= TPQ - 2 * LET_GO:
            return
        let_go.append(held.pop(0))
    for n in let_go:
        n.end, n.ring = TPQ - LET_GO, False


def release_bass_for_reach(notes):
    """A left hand reaching more than a tenth above its bass lets the bass
    key go just before (the pedal, or the texture's pulse, carries on)."""
    for n in notes:
        if n.voice == 'bass':
            reach = [m.start for m in notes
                     if m.voice == 'lh' and n.start < m.start < n.end and m.pitch - n.pitch > TENTH]
            if reach:
                n.end, n.ring = min(reach) - 20, False


def separate_repeats(notes):
    """A pitch struck again must have been released RESTRIKE_GAP ticks
    before; shorten the earlier note, or drop the later one if that is too
    short."""
    notes.sort(key=lambda n: (n.start, n.pitch, n.voice))
    kept, last = [], {}
    for n in notes:
        prev = last.get(n.pitch)
        if prev is not None and prev.end > n.start - RESTRIKE_GAP:
            if n.start - RESTRIKE_GAP - prev.start >= 90:
                prev.end = n.start - RESTRIKE_GAP
                prev.ring = False
            else:
                continue
        kept.append(n)
        last[n.pitch] = n
    return kept


def pedal(seg, notes):
    """Every segment lifts the pedal as it begins, so nothing carries over
    from the segment before.  A pedalled one presses again a moment after
    its first attack and changes where the harmony does, not where only the
    bass moves; a dry one stays up.
    -> [(tick, value, the written tick of the attack it belongs to)]."""
    if seg.texture.pedal == 'dry':
        return [(0, 0, 0)]
    events = []
    for change in sorted({c for c, _ in seg.token.harmony}):
        onsets = [max(n.start, change) for n in notes if n.start >= change - 10]
        if not onsets:
            continue
        if seg.token.early_lift:
            up = max(change, min(onsets) - jitter(0, 12, seg.index, change, 'up'))
        else:
            up = min(onsets) + jitter(0, 12, seg.index, change, 'up')
        events += [(up, 0, change), (up + jitter(50, 120, seg.index, change, 'down'), 127, change)]
    return events


def playable(held, keys=5, span=TENTH):
    """Can these pitches be split into two hands of `keys` keys within `span`?"""
    held = sorted(held)
    for k in range(len(held) + 1):
        lo, hi = held[:k], held[k:]
        if all(len(h) <= keys and (not h or h[-1] - h[0] <= span) for h in (lo, hi)):
            return True
    return False


def let_ring(timeline, pedal_ups):
    """Notes marked '~' keep their key down over the bar line and let go just
    after the next segment's pedal lift, so that nothing of the old harmony
    rings on into the new one.  A key wanted again sooner, or one that would
    overfill a hand, lets go at the bar line."""
    by_pitch = {}
    for n in timeline:
        by_pitch.setdefault(n.pitch, []).append(n)
    for n in timeline:
        if not n.ring:
            continue
        seg_end = (n.start // SEG + 1) * SEG
        ups = [t for t in pedal_ups if t >= seg_end]
        firsts = [m.start for m in timeline if m.start >= seg_end]
        n.end = min(ups[0] if ups else seg_end + 40, min(firsts, default=seg_end) + 30) + \
            jitter(2, 8, n.start, n.pitch, 'ring')
        later = [m.start for m in by_pitch[n.pitch] if m.start > n.start]
        if later and n.end > min(later) - RESTRIKE_GAP:
            n.end = max(min(later) - RESTRIKE_GAP, seg_end - 10)
        starts = sorted({m.start for m in timeline if seg_end <= m.start < n.end})
        for t in starts:
            if not playable([m.pitch for m in timeline if m.start <= t < m.end]):
                n.end = seg_end - 10
                break


def fit_hands(timeline):
    """Where the keys held at an attack would not fit two hands, the oldest
    held keys let go just before it (the pedal keeps them sounding), lowest
    first; a chord struck at once that no hands could take is an error."""
    for t in sorted({n.start for n in timeline}):
        held = sorted((n for n in timeline if n.start <= t < n.end), key=lambda n: (n.start, n.pitch))
        while not playable([n.pitch for n in held]):
            older = [n for n in held if n.start < t - 20]
            if not older:
                raise ValueError('segment %d: two hands cannot hold %s'
                                 % (t // SEG, sorted(n.pitch for n in held)))
            older[0].end = max(older[0].start + RESTRIKE_GAP, t - 10)
            held.remove(older[0])


# ---------------------------------------------------------------- the files
NOTE_OFF, PEDAL, NOTE_ON = 0, 1, 2     # the order of events at one tick
STAFF = {'melody': (1, 1), 'rh': (1, 2), 'lh': (2, 1), 'bass': (2, 2)}


def arrange(score_path, chord_text=None, name=None):
    """-> (the Standard MIDI File's bytes, the notation's text, the segments,
    the chord text's tokens)."""
    style, segments, text = read_style_score(score_path, chord_text, name)
    timeline, pedals = [], []
    for s in segments:
        notes = perform(s)
        if max(n.start for n in notes) > LATEST_ONSET:
            raise ValueError('segment %d starts a note too late' % s.index)
        base = s.index * SEG
        pedals += [(base + t, v, written) for t, v, written in pedal(s, notes)]
        timeline += [dataclasses.replace(n, start=base + n.start, end=base + n.end) for n in notes]
    let_ring(timeline, sorted(t for t, v, _ in pedals if v == 0))
    fit_hands(timeline)
    events = [(n.end, NOTE_OFF, bytes([0x80, n.pitch, 64]), None) for n in timeline]
    events += [(t, PEDAL, bytes([0xB0, 64, v]), ('pedal', written, v)) for t, v, written in pedals]
    events += [(n.start, NOTE_ON, bytes([0x90, n.pitch, n.velocity]), ('note', n)) for n in timeline]
    events.sort(key=lambda e: e[:3])
    track = [(0, smf.meta(0x03, style.title)),
             (0, smf.meta(0x58, b'\x04\x02\x18\x08')),        # 4/4
             (0, smf.meta(0x59, style.key_signature)),
             (0, smf.meta(0x51, (60000000 // style.tempo).to_bytes(3, 'big')))]
    track += [(tick, data) for tick, _, data, _ in events]
    learnable = [(tick, what) for tick, _, _, what in events if what is not None]
    return smf.write([track], TPQ), notation(segments, learnable), segments, text


def notation(segments, learnable):
    """The notation resource: per segment, its token, level and chords, then
    each learnable event (note start or pedal event) in the track's order,
    as written (palimoranotation 1)."""
    lines = ['palimoranotation 1',
             '# Written by resources/arrange.py from score.txt; do not edit.']
    by_segment = collections.defaultdict(list)
    for tick, what in learnable:
        by_segment[tick // SEG].append(what)
    for seg in segments:
        chords = ['%s@%d' % (symbol, start) if start else symbol
                  for start, symbol in chord_symbols(seg.token.harmony_text)]
        lines.append('segment %d %s %s %s' % (seg.index, seg.token.name, seg.token.level,
                                              ' '.join(chords)))
        for kind, *fields in by_segment[seg.index]:
            if kind == 'pedal':
                lines.append('pedal %d %d' % tuple(fields))
            else:
                n = fields[0]
                lines.append('note %d %d %d %d %s' % ((n.written, n.length) + STAFF[n.voice] + (n.name,)))
    return '\n'.join(lines) + '\n'


STYLES = os.path.join(HERE, 'styles')


def style_names():
    """The styles that have a score of their own under resources/styles."""
    return sorted(d for d in os.listdir(STYLES) if os.path.isfile(os.path.join(STYLES, d, 'score.txt')))


def chord_text(tokens, per_line=16):
    """A style's chord text: its tokens in order, one phrase of eight bars a line."""
    return ''.join(' '.join(tokens[i:i + per_line]) + '\n' for i in range(0, len(tokens), per_line))


def write_style(name, out=None):
    """Arranges resources/styles/NAME/score.txt into performance.mid,
    notation and chords beside it (or in the folder `out`)."""
    data, text, segments, tokens = arrange(os.path.join(STYLES, name, 'score.txt'), name=name)
    folder = out or os.path.join(STYLES, name)
    with open(os.path.join(folder, 'performance.mid'), 'wb') as f:
        f.write(data)
    for file, content in (('notation', text), ('chords', chord_text(tokens))):
        with open(os.path.join(folder, file), 'w', encoding='ascii', newline='\n') as f:
            f.write(content)
    print('%s: %d segments, %d bytes' % (name, len(segments), len(data)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('-s', '--score', default=os.path.join(HERE, 'score.txt'))
    ap.add_argument('-c', '--chords', default=os.path.join(HERE, 'palimoradata'))
    ap.add_argument('-o', '--out', default=os.path.join(HERE, 'palimora.mid'))
    ap.add_argument('-n', '--notation', default=os.path.join(HERE, 'palimoranotation'),
                    help='where the notation resource goes (default beside the score)')
    ap.add_argument('--style', action='append', default=[],
                    help="arrange resources/styles/STYLE/score.txt beside it instead "
                         "('all': every style); may be given again")
    ap.add_argument('--into', metavar='FOLDER',
                    help="with --style, write the style's files into FOLDER/STYLE instead")
    ap.add_argument('--list', action='store_true',
                    help='print each segment with its token instead of writing the file')
    args = ap.parse_args(argv)
    if args.style:
        for name in style_names() if 'all' in args.style else args.style:
            if args.list:
                _, segments, _ = read_style_score(os.path.join(STYLES, name, 'score.txt'), name=name)
                list_segments(segments)
            else:
                out = args.into and os.path.join(args.into, name)
                if out:
                    os.makedirs(out, exist_ok=True)
                write_style(name, out)
        return
    if args.list:
        list_segments(read_score(args.score, args.chords))
        return
    data, text, segments, _ = arrange(args.score, args.chords)
    with open(args.out, 'wb') as f:
        f.write(data)
    with open(args.notation, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
    print('%s: %d segments, %d bytes; %s' % (args.out, len(segments), len(data), args.notation))


def list_segments(segments):
    for s in segments:
        print('%4d %-9s %-12s %-3s %s' % (s.index, s.token.name, s.token.texture,
                                         s.token.level, s.token.harmony_text))


if __name__ == '__main__':
    sys.exit(main())
