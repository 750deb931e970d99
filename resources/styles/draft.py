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
        if widen == 2 and avoid is not None:
            return nearest(pcs, target, low, high)
    raise ValueError('no tone of %s near %d' % (sorted(pcs), target))


def name_of(pitch, symbol):
    return arrange.spell(pitch, symbol)


def bass_at(line):
    """[(eighth, lowest pitch)] of each attack of a bass line."""
    out, t = [], 0.0
    for tok in line.split():
        names, _, length = tok.partition('*')
        if names != 'r':
            out.append((t, min(arrange.note_number(n) for n in names.split('+'))))
        t += float(length or 1)
    return out


def melody(plan, chords, rhythm, start, target, key, basses):
    """The tune over one segment: chord tones on the beats and long notes,
    steps of the scale between, drifting from start towards target."""
    notes, t, prev = [], 0.0, start
    interval = None     # the interval over the bass at the last note
    arch = (pick(key, 'arch') % 7) - 3 or 2
    for i, length in enumerate(rhythm):
        symbol = chord_at(chords, t)
        if i == 0:
            p = start
        else:
            ideal = start + (target - start) * t / 4 + arch * (1 - abs(t - 2) / 2)
            passing = plan.get('passing') and i == len(rhythm) - 1 and length <= 1
            if passing:
                # a short last note passes by step towards where the next segment starts
                pcs = scale(plan['scale'], symbol)
                p = nearest(pcs, target, max(MELODY_LOW, prev - 2), min(MELODY_HIGH, prev + 2), avoid=prev)
            elif t in (0.0, 2.0) or length >= 2 or i == len(rhythm) - 1:
                pcs = arrange.chord_tones(symbol)
                # the bass keys near the line's note: those struck from its beat on, and the lowest
                bass = {b for at, b in basses if at >= (2 if t >= 2 else 0)} | {min(b for _, b in basses)}
                if i == len(rhythm) - 1 or interval in (0, 7):
                    # no octave or fifth over the bass to move on in parallel
                    pcs = {pc for pc in pcs if all((pc - b) % 12 not in (0, 7) for b in bass)} or pcs
                # a chord tone near the line's course, the nearer to the last note the better
                ideal = (ideal + prev * plan['legato']) / (1 + plan['legato'])
                p = nearest(pcs, ideal, max(MELODY_LOW, prev - 5), min(MELODY_HIGH, prev + 5), avoid=prev)
            else:
                pcs = scale(plan['scale'], symbol)
                p = nearest(pcs, ideal, max(MELODY_LOW, prev - 2), min(MELODY_HIGH, prev + 2), avoid=prev)
        interval = (p - [b for at, b in basses if at <= t][-1]) % 12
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
        tones = arrange.chord_tones(symbol.split('/')[0])
        if kind == 'held':                  # one low note under the left hand's figure
            p = bass_pitch(symbol, 37, 48)
            out.append('%s*%d' % (n(p), span))
        elif kind == 'wide':                # the chord broken over a tenth and more
            p = bass_pitch(symbol, 34, 45)
            fifth = min((x for x in range(p + 6, p + 9) if x % 12 in tones), default=p + 7)
            tenth = min((x for x in range(p + 14, p + 18) if x % 12 in tones), default=p + 12)
            top = min((x for x in range(tenth + 3, tenth + 6) if x % 12 in tones), default=tenth + 4)
            figure = [p, fifth, tenth, fifth] if span == 4 else [p, fifth]
            out.append(' '.join(n(x) for x in figure))
        elif kind == 'swell':               # triplets rising a tenth from the bass and falling back
            p = bass_pitch(symbol, 36, 47)
            fifth = min((x for x in range(p + 6, p + 9) if x % 12 in tones), default=p + 7)
            tenth = min((x for x in range(p + 14, p + 18) if x % 12 in tones), default=p + 12)
            figure = [p, fifth, p + 12, tenth, p + 12, fifth] if span == 4 else [p, fifth, p + 12]
            out.append(' '.join('%s*%g' % (n(x), 2 / 3) for x in figure))
        elif kind == 'walking':             # quarters, root then another chord tone
            p = bass_pitch(symbol, 43, 54)
            if span == 4:
                # a fourth or fifth away: no close interval low in the bass
                q = min((x for x in range(p - 7, p + 8) if x % 12 in tones and abs(x - p) >= 5 and 38 <= x <= 55),
                        key=lambda x: (abs(x - p - (5 if occurrence % 2 else -5)), x))
                out.append('%s*2 %s*2' % (n(p), n(q)))
            else:
                out.append('%s*%d' % (n(p), span))
        elif kind == 'stride':              # an octave on the beat, the chord answers
            p = fifth_below(symbol, 38, 49) if occurrence % 3 == 2 and '/' not in symbol \
                else bass_pitch(symbol, 38, 49)
            chord = [x for x in range(52, 65) if x % 12 in tones][:3]
            out.append('%s+%s*2 %s*%d' % (n(p), n(p + 12), '+'.join(n(x) for x in chord), span - 2))
        elif kind == 'march':               # an octave on each beat, the chord between
            p = bass_pitch(symbol, 36, 47)
            q = p if occurrence % 2 == 0 or '/' in symbol else fifth_below(symbol, p - 7, p - 3) \
                if 31 <= p - 5 else p
            beats = [p, q][:span // 2] if span >= 2 else [p]
            out.append(' '.join('%s+%s r' % (n(x), n(x + 12)) for x in beats) if span >= 2
                       else '%s+%s*%d' % (n(p), n(p + 12), span))
        elif kind == 'alberti':             # low, high, middle, high
            low = bass_pitch(symbol, 47, 58)
            above = [x for x in range(low + 3, low + 10) if x % 12 in tones]
            top, mid = above[-1], above[-2] if len(above) > 1 else above[-1] - 12
            figure = [low, top, mid, top][:span] if span == 4 else [low, top][:span]
            out.append(' '.join(n(x) for x in figure))
    return ' '.join(out)


def levels(count, base, swell):
    """A phrase's loudness: up to a high point past its middle and back."""
    peak = min(base + swell, len(LEVELS) - 1)
    shape = []
    for k in range(count):
        x = k / max(count - 1, 1)
        rise = 0 if x < 0.15 else 1 if x < 0.3 else 2 if x < 0.45 else 3 if x < 0.7 else \
            2 if x < 0.8 else 1 if x < 0.9 else 0
        shape.append(LEVELS[min(base + rise, peak)])
    return shape


def draft(name):
    plan = PLANS[name]
    segments = []           # (token, entry, texture, level)
    for number, (texture, base, text) in enumerate(plan['phrases']):
        entries = text.split()
        for entry, level in zip(entries, levels(len(entries), base, plan['swell'])):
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
            # a texture may sing in a register of its own ('lift': semitones above the centre)
            centre = plan['centre'] + plan['spread'] * (LEVELS.index(level) - 2) + plan.get('lift', {}).get(texture, 0)
            table[token] = (texture, level, nearest(arrange.chord_tones(first), centre), entry)
        tokens.append(token)
    lines, prev, seen = [], None, {}
    for i, token in enumerate(tokens):
        texture, level, register, entry = table[token]
        chords = harmony(entry)
        occurrence = seen.get(token, 0)
        seen[token] = occurrence + 1
        bass = bass_line(plan['textures'][texture][4] if len(plan['textures'][texture]) > 4
                         else plan['bass'], chords, occurrence)
        pcs = arrange.chord_tones(chords[0][1])
        # no octave or fifth over the bass where the segment starts: whatever
        # came before, the outer voices then cannot arrive in parallel
        first_bass = bass_at(bass)[0][1]
        open_pcs = {pc for pc in pcs if (pc - first_bass) % 12 not in (0, 7)} or pcs
        start = register if prev is None else nearest(open_pcs, prev, register - 3, register + 3)
        if abs(start - register) > 3:
            start = nearest(open_pcs, register, register - 3, register + 3)
        if abs(start - register) > 3:
            start = nearest(pcs, prev if prev is not None else register, register - 3, register + 3)
        last = i == len(tokens) - 1
        if last:
            # the last chord struck and held, its top near the token's register
            tones = arrange.chord_tones(chords[0][1])
            # the third on top: no octave or fifth over the bass for the pedal to hold
            thirds = {pc for pc in tones if (pc - bass_at(plan['final'])[0][1]) % 12 not in (0, 7)}
            top = min((p for p in range(register - 6, register + 7) if p % 12 in thirds),
                      key=lambda p: (abs(p - register), p))
            voicing = [arrange.chord_below(tones, top, k) for k in (3, 2, 1)] + [top]
            symbol = chords[0][1]
            lines.append('%-10s | %s | %s*4 | final' % (token, plan['final'],
                                                       '+'.join(name_of(x, symbol) for x in voicing)))
            break
        target = table[tokens[i + 1]][2]
        rhythms = plan['cadence'] if (i % 4 == 3 or i >= len(tokens) - 3) else plan['rhythms']
        # one rhythm for each motive (two bars, or the style's own length)
        rhythm = rhythms[pick(name, i // plan.get('motive', 4), 'rhythm') % len(rhythms)]
        tune, prev = melody(plan, chords, rhythm, start, target, (name, i), bass_at(bass))
        lines.append('%-10s | %s | %s' % (token, bass, tune))
    out = ['# %s: the score resources/arrange.py --style %s performs.' % (plan['title'], name),
           '# Drafted by resources/styles/draft.py from its plan; edit freely.',
           'style', '  key %s' % plan['key'], '  tempo %d' % plan['tempo'],
           '  title %s' % plan['title'], '  dominants %s' % ' '.join(plan['dominants'])]
    if 'touch' in plan:
        out.append('  touch %d %d %d' % plan['touch'])
    if plan.get('early_lift'):
        out.append('  pedal early')
    out += ['textures']
    for texture, (letter, head, lh, rh, *_) in plan['textures'].items():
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
