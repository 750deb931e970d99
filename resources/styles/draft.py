#!/usr/bin/env python3
"""Draft a style's score from its plan: the chords of each phrase, the
phrase's loudness, and the style's rhythms.

    python3 resources/styles/draft.py nocturne    # writes styles/nocturne/score.txt

The score it writes is the style's source from then on (resources/arrange.py
--style NAME performs it); this draft lays out what a hand would otherwise
write line by line: outer voices that keep the rules every segment keeps
(a melody that starts near its token's register, moves mostly by step and
ends near where the following token starts; a bass in its register), from
the plan in PLANS (plans.py).  Standard library only; no randomness that is
not derived from the plan.
"""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
import arrange  # noqa: E402
from plans import PLANS  # noqa: E402

LEVELS = arrange.LEVELS
MELODY_LOW, MELODY_HIGH = 64, 86      # every segment's melody keeps inside this band


def pick(*key):
    return int.from_bytes(hashlib.sha256(repr(key).encode()).digest()[:4], 'big')


def harmony(entry):
    """'Fm>G7' -> [(0, 'Fm'), (2, 'G7')] in eighths."""
    parts = entry.split('>')
    return [(i * 4 // len(parts), part) for i, part in enumerate(parts)]


def chord_at(chords, t):
    return [symbol for start, symbol in chords if start <= t][-1]


def scale(key_pcs, symbol):
    """The key's scale, each tone a semitone from a chord tone moved onto it
    (B over G7 in minor, F# over D7): the tune follows the harmony."""
    tones = arrange.chord_tones(symbol.split('/')[0])
    out = set()
    for pc in key_pcs:
        near = [t for t in tones if (t - pc) % 12 in (1, 11)]
        out.add(near[0] if near and pc not in tones else pc)
    return out | tones


def nearest(pcs, target, low=MELODY_LOW, high=MELODY_HIGH, avoid=None):
    for widen in range(0, 13):
        options = [p for p in range(max(low - widen, MELODY_LOW), min(high + widen, MELODY_HIGH) + 1)
                   if p % 12 in pcs and p != avoid]
        if options:
            return min(options, key=lambda p: (abs(p - target), p))
    raise ValueError('no tone of %s near %d' % (sorted(pcs), target))


def name_of(pitch, symbol):
    return arrange.spell(pitch, symbol)


def melody(plan, chords, rhythm, start, target, key):
    """The tune over one segment: chord tones on the beats and long notes,
    steps of the scale between, drifting from start towards target."""
    notes, t, prev = [], 0.0, start
    arch = (pick(key, 'arch') % 5) - 2
    for i, length in enumerate(rhythm):
        symbol = chord_at(chords, t)
        if i == 0:
            p = start
        else:
            ideal = start + (target - start) * t / 4 + arch * (1 - abs(t - 2) / 2)
            if t in (0.0, 2.0) or length >= 2:
                pcs = arrange.chord_tones(symbol)
                p = nearest(pcs, ideal, max(MELODY_LOW, prev - 5), min(MELODY_HIGH, prev + 5))
            else:
                pcs = scale(plan['scale'], symbol)
                p = nearest(pcs, ideal, max(MELODY_LOW, prev - 2), min(MELODY_HIGH, prev + 2), avoid=prev)
        notes.append('%s%s' % (name_of(p, symbol), '' if length == 1 else '*%g' % length))
        prev, t = p, t + length
    return ' '.join(notes), prev


def bass_pitch(symbol, low, high):
    chord, _, bass = symbol.partition('/')
    root = chord[:2] if chord[1:2] in ('#', 'b') else chord[:1]
    pc = arrange.pitch_class(bass or root)
    return next(p for p in range(low, high + 1) if p % 12 == pc)


def fifth_below(symbol, low, high):
    chord = symbol.split('/')[0]
    root = chord[:2] if chord[1:2] in ('#', 'b') else chord[:1]
    pc = (arrange.pitch_class(root) + 7) % 12
    return next(p for p in range(low, high + 1) if p % 12 == pc)


def bass_line(kind, chords, occurrence):
    """The bass as the style plays it, in eighths."""
    out = []
    for i, (start, symbol) in enumerate(chords):
        span = (chords[i + 1][0] if i + 1 < len(chords) else 4) - start
        n = lambda p: name_of(p, symbol)  # noqa: E731
        if kind == 'held':                  # one low note under the broken chord
            p = bass_pitch(symbol, 37, 48)
            out.append('%s*%d' % (n(p), span))
        elif kind == 'walking':             # quarters, root then another chord tone
            p = bass_pitch(symbol, 38, 49)
            if span == 4:
                tones = arrange.chord_tones(symbol)
                q = min((x for x in range(p - 5, p + 6) if x % 12 in tones and x != p and 36 <= x <= 50),
                        key=lambda x: (abs(x - p - (3 if occurrence % 2 else -3)), x))
                out.append('%s*2 %s*2' % (n(p), n(q)))
            else:
                out.append('%s*%d' % (n(p), span))
        elif kind == 'stride':              # an octave on the beat, the chord answers
            p = fifth_below(symbol, 31, 42) if occurrence % 3 == 2 and '/' not in symbol \
                else bass_pitch(symbol, 31, 42)
            out.append('%s+%s*2 r*%d' % (n(p), n(p + 12), span - 2))
        elif kind == 'alberti':             # low, high, middle, high
            low = bass_pitch(symbol, 41, 50)
            tones = arrange.chord_tones(symbol)
            above = [x for x in range(low + 3, low + 10) if x % 12 in tones]
            top, mid = above[-1], above[-2] if len(above) > 1 else above[-1] - 12
            figure = [low, top, mid, top][:span] if span == 4 else [low, top][:span]
            out.append(' '.join(n(x) for x in figure))
    return ' '.join(out)


def levels(count, base, occurrence):
    """A phrase's loudness: up to a high point past its middle and back."""
    peak = min(base + 2, len(LEVELS) - 1)
    shape = []
    for k in range(count):
        x = k / max(count - 1, 1)
        rise = 0 if x < 0.2 else 1 if x < 0.45 else 2 if x < 0.75 else 1 if x < 0.9 else 0
        shape.append(LEVELS[min(base + rise, peak)])
    return shape


def draft(name):
    plan = PLANS[name]
    segments = []           # (token, entry, texture, level)
    for number, (texture, base, text) in enumerate(plan['phrases']):
        entries = text.split()
        for entry, level in zip(entries, levels(len(entries), base, number)):
            segments.append((entry, texture, level))
    # the closing's last two half bars take a loudness their chord has
    # elsewhere, so that their tokens are followed somewhere in the text
    for i in (len(segments) - 2, len(segments) - 1):
        entry, texture, level = segments[i]
        elsewhere = [lv for e, t, lv in segments[:-2] if (e, t) == (entry, texture)]
        if elsewhere and level not in elsewhere:
            segments[i] = (entry, texture, min(elsewhere, key=lambda lv: abs(LEVELS.index(lv) - LEVELS.index(level))))
    tokens, table = [], {}
    for entry, texture, level in segments:
        token = '%s%s%d' % (entry.replace('>', '-'), plan['textures'][texture][0], LEVELS.index(level))
        if token not in table:
            first = harmony(entry)[0][1]
            centre = plan['centre'] + 2 * (LEVELS.index(level) - 2)
            table[token] = (texture, level, nearest(arrange.chord_tones(first), centre), entry)
        tokens.append(token)
    lines, prev, seen = [], None, {}
    for i, token in enumerate(tokens):
        texture, level, register, entry = table[token]
        chords = harmony(entry)
        occurrence = seen.get(token, 0)
        seen[token] = occurrence + 1
        pcs = arrange.chord_tones(chords[0][1])
        start = register if prev is None else nearest(pcs, prev, register - 3, register + 3)
        last = i == len(tokens) - 1
        if last:
            lines.append('%-10s | %s | %s | final' % (token, *plan['final']))
            break
        target = table[tokens[i + 1]][2]
        rhythms = plan['cadence'] if (i % 4 == 3 or i >= len(tokens) - 3) else plan['rhythms']
        rhythm = rhythms[pick(name, i, 'rhythm') % len(rhythms)]
        tune, prev = melody(plan, chords, rhythm, start, target, (name, i))
        lines.append('%-10s | %s | %s' % (token, bass_line(plan['bass'], chords, occurrence), tune))
    out = ['# %s: the score resources/arrange.py --style %s performs.' % (plan['title'], name),
           '# Drafted by resources/styles/draft.py from its plan; edit freely.',
           'style', '  key %s' % plan['key'], '  tempo %d' % plan['tempo'],
           '  title %s' % plan['title'], '  dominants %s' % ' '.join(plan['dominants']),
           'textures']
    for texture, (letter, head, lh, rh) in plan['textures'].items():
        out.append('  %-10s %s | %s | %s' % (texture, head, ', '.join(lh), ', '.join(rh)))
    out.append('tokens')
    for token, (texture, level, register, entry) in table.items():
        harmony_text = ' > '.join(symbol for _, symbol in harmony(entry))
        out.append('  %-12s %-10s %-3s %-4s %s' % (token, texture, level,
                                                   name_of(register, harmony(entry)[0][1]), harmony_text))
    out.append('segments')
    out += ['  ' + line for line in lines]
    return '\n'.join(out) + '\n'


def main(argv=None):
    for name in (argv or sys.argv[1:]) or sorted(PLANS):
        path = os.path.join(HERE, name, 'score.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8', newline='\n') as f:
            f.write(draft(name))
        print(path)


if __name__ == '__main__':
    sys.exit(main())
