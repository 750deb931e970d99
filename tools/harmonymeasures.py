#!/usr/bin/env python3
"""Measure the harmony of pieces (or any MIDI files): how roots move from
half bar to half bar, how often the chord changes, and whether dominant
sevenths resolve down a fifth.

    tools/harmonymeasures.py piece.mid other.mid ...
    tools/harmonymeasures.py --compose build/palimora --style nocturne --seeds 1-20 --beats 32

Each half bar (two quarters from tick 0) is read as one chord: every
sounding note weighs by its time in the window (the pedal holding it
counts), and of the triads and sevenths on the twelve roots the one that
covers most of that weight (less what falls outside it; a bass on the root
breaks ties) is the window's chord.  Rows (shares pooled over all pieces):

- H1 root falls a fifth / rises a fifth / moves by step / by third: of the
  windows whose root differs from the window before;
- H2 chord changes per half bar: windows whose chord (root and quality)
  differs from the window before;
- H3 sevenths resolving down a fifth: of the windows read as a dominant
  seventh whose next window holds another chord, those whose next root lies
  a fifth below.

Importable: chords(piece) -> [(root, quality) or None], measure(pieces).
"""
import argparse
import collections
import json
import os
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import musicmeasures  # noqa: E402

QUALITIES = {           # intervals above the root; the sevenths after the triads
    'major': (0, 4, 7), 'minor': (0, 3, 7), 'diminished': (0, 3, 6),
    'dominant7': (0, 4, 7, 10), 'minor7': (0, 3, 7, 10), 'half-diminished7': (0, 3, 6, 10),
    'diminished7': (0, 3, 6, 9),
}
SEVENTH_GAIN = 0.06     # a seventh must explain this much more than its triad
# every candidate chord once: (root, quality, its pitch classes, seventh's cost)
CANDIDATES = [(root, quality, tuple({(root + i) % 12 for i in intervals}),
               SEVENTH_GAIN if len(intervals) == 4 else 0)
              for root in range(12) for quality, intervals in QUALITIES.items()]
# the same, as arrays: which pitch classes each candidate holds, its root, its cost
_HOLDS = numpy.array([[pc in tones for pc in range(12)] for _, _, tones, _ in CANDIDATES], dtype=float)
_ROOTS = numpy.array([root for root, *_ in CANDIDATES])
_COSTS = numpy.array([cost for *_, cost in CANDIDATES], dtype=float)


def windows(piece):
    """Per half bar: (weight per pitch class, lowest pitch starting in its first quarter)."""
    half = 2 * piece.tpq
    count = piece.end // half + 1 if piece.notes else 0
    weight = [collections.Counter() for _ in range(count)]
    bass = [None] * count
    for n, sound_end in zip(piece.notes, piece.sound_ends):
        first, last = n.start // half, max(n.start, sound_end - 1) // half
        for k in range(first, min(last, count - 1) + 1):
            lo, hi = max(n.start, k * half), min(sound_end, (k + 1) * half)
            weight[k][n.pitch % 12] += max(hi - lo, 1)
        k = n.start // half
        if k < count and n.start < k * half + piece.tpq and (bass[k] is None or n.pitch < bass[k]):
            bass[k] = n.pitch
    return list(zip(weight, bass))


def chord(weight, bass):
    """(root, quality) best covering the window's weight, or None when silent."""
    w = [weight[pc] for pc in range(12)]
    total = sum(w)
    if not total:
        return None
    best = None
    for root, quality, tones, cost in CANDIDATES:
        if w[root] == 0:
            continue
        inside = sum(w[pc] for pc in tones) / total
        score = inside - (1 - inside) - cost
        if bass is not None and bass % 12 == root:
            score += 0.05
        if best is None or score > best[0]:
            best = (score, root, quality)
    return best and (best[1], best[2])


def all_chords(read):
    """chord(weight, bass) of every window at once, in the same arithmetic
    (the style measures read a thousand pieces' harmony)."""
    if not read:
        return []
    weight = numpy.array([[w[pc] for pc in range(12)] for w, _ in read], dtype=float)
    total = weight.sum(axis=1)
    inside = (weight @ _HOLDS.T) / numpy.where(total > 0, total, 1)[:, None]
    score = inside - (1 - inside) - _COSTS
    bass = numpy.array([-1 if b is None else b % 12 for _, b in read])
    score = score + numpy.where(bass[:, None] == _ROOTS, 0.05, 0.0)
    score[weight[:, _ROOTS] == 0] = -numpy.inf
    best = score.argmax(axis=1)               # the first of equal scores, as chord() takes
    return [None if not t else CANDIDATES[k][:2] for t, k in zip(total, best)]


def chords(piece):
    """The chord of each half bar, read once per piece (the style
    measures read a piece's harmony more than once)."""
    read = piece.__dict__.get('_harmony_chords')
    if read is None:
        read = piece.__dict__['_harmony_chords'] = all_chords(windows(piece))
    return read


def motion(interval):
    return {5: 'fall', 7: 'rise', 1: 'step', 2: 'step', 10: 'step', 11: 'step',
            3: 'third', 4: 'third', 8: 'third', 9: 'third'}.get(interval, 'tritone')


def measure(pieces):
    moves, changes, sevenths = collections.Counter(), [], []
    windows_read = 0
    for p in pieces:
        seq = chords(p)
        windows_read += len(seq)
        for a, b in zip(seq, seq[1:]):
            if a is None or b is None:
                continue
            changes.append(a != b)
            if a[0] != b[0]:
                moves[motion((b[0] - a[0]) % 12)] += 1
            if a[1] == 'dominant7' and a != b:
                sevenths.append((b[0] - a[0]) % 12 == 5)
    roots = sum(moves.values())
    share = lambda xs: sum(xs) / len(xs) if xs else None  # noqa: E731
    return {
        'pieces': len(pieces),
        'half bars': windows_read,
        'H1 root falls a fifth': moves['fall'] / roots if roots else None,
        'H1 root rises a fifth': moves['rise'] / roots if roots else None,
        'H1 root moves by step': moves['step'] / roots if roots else None,
        'H1 root moves by third': moves['third'] / roots if roots else None,
        'H2 chord changes per half bar': share(changes),
        'H3 sevenths resolving down a fifth': share(sevenths),
    }


# Real piano music's middle half (the 25th to 75th percentile over the
# fourteen pieces the suite is measured against, each read by this gauge).
GOALS = [
    ('H1 root falls a fifth', 0.24, 0.30, '%'),
    ('H1 root rises a fifth', 0.09, 0.14, '%'),
    ('H1 root moves by step', 0.25, 0.32, '%'),
    ('H1 root moves by third', 0.24, 0.31, '%'),
    ('H2 chord changes per half bar', 0.70, 0.81, '%'),
    ('H3 sevenths resolving down a fifth', 0.33, 0.57, '%'),
]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('files', nargs='*', help='MIDI files to measure')
    ap.add_argument('--compose', metavar='PALIMORA', help='compose pieces with this program')
    ap.add_argument('--style', help='the style to compose in')
    ap.add_argument('--seeds', default='1-100')
    ap.add_argument('--beats', type=int, default=100)
    ap.add_argument('--each', action='store_true', help='one row per file')
    ap.add_argument('--json', action='store_true')
    ap.add_argument('--check', action='store_true', help='exit 1 when a goal fails')
    args = ap.parse_args(argv)
    with tempfile.TemporaryDirectory() as tmp:
        paths = list(args.files)
        if args.compose:
            options = ('--style', args.style) if args.style else ()
            paths += musicmeasures.compose(args.compose, musicmeasures.seeds(args.seeds),
                                           args.beats, tmp, options)
        pieces = [musicmeasures.load(p) for p in paths]
        if args.each:
            for path, piece in zip(paths, pieces):
                f = measure([piece])
                print('%-28s' % os.path.basename(path)[:28],
                      ' '.join('%5.1f' % (100 * v) if v is not None else '    -'
                               for k, v in f.items() if k.startswith('H')))
            return 0
        figures = measure(pieces)
    rows = musicmeasures.verdicts(figures, GOALS)
    print(json.dumps(figures, indent=1) if args.json else musicmeasures.table(figures, GOALS))
    return 1 if args.check and not all(ok for *_, ok in rows) else 0


if __name__ == '__main__':
    sys.exit(main())
