#!/usr/bin/env python3
"""Measure how far pieces of different styles differ, and how widely pieces
vary against real piano music.

    tools/stylemeasures.py --compose build/palimora --count 20 --beats 32

- shared segments: two-beat segments (pitches taken from the segment's
  lowest note, onsets on a sixteenth grid) of one style's pieces that also
  occur in another style's, as a share of its segments;
- reading: each piece placed by six measures (attacks per quarter, notes per
  attack, pedal share, mean velocity, lowest voice's register, harmonic
  rhythm), scaled by their spread over all pieces, and named after the style
  whose centroid lies nearest; the share named right;
- spread: for each of musicmeasures' per-piece measures, the interquartile
  range over our pieces divided by the one over the real pieces; the median
  of those ratios.

Each style's pieces come from one run with --count (the seed given, then
each next seed of --count's sequence), which writes the same bytes as a run
per seed and starts the program once instead of once a piece.

Importable: album(program, style, count, beats, first, folder), shapes(piece),
shared(shapes_a, shapes_b), features(piece), reading(features_by_style),
spread(pieces, real).
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harmonymeasures  # noqa: E402
import musicmeasures  # noqa: E402
import quickmeasures  # noqa: E402


def album(program, style, count, beats, first, folder):
    """Compose `count` pieces of `style` in one run of the program, the
    first of seed `first`; -> the paths of the pieces, in the run's order."""
    path = os.path.join(os.path.abspath(folder), style + '.mid')
    subprocess.run([os.path.abspath(program) if os.sep in program else program, '-q', '--style', style,
                    '--count', str(count), path, str(beats), str(first)],
                   check=True, capture_output=True, cwd='/')
    paths = sorted(glob.glob(os.path.join(glob.escape(os.path.dirname(path)), glob.escape(style) + '-*.mid')))
    if count == 1:
        paths = [path]
    if len(paths) != count:
        raise RuntimeError('%s: %d pieces written, %d asked' % (style, len(paths), count))
    return paths


def shapes(piece):
    """The piece's two-beat segments as sets of (sixteenth, pitch above the lowest)."""
    seg, sixteenth = 2 * piece.tpq, piece.tpq / 4
    by = {}
    for n in piece.notes:
        by.setdefault(n.start // seg, []).append(n)
    out = []
    for k in sorted(by):
        low = min(n.pitch for n in by[k])
        out.append(frozenset((int((n.start - k * seg) / sixteenth + 0.5), n.pitch - low) for n in by[k]))
    return out


def shared(ours, theirs):
    """Share of the segments in `ours` that also occur in `theirs`."""
    known = set(theirs)
    return sum(s in known for s in ours) / len(ours) if ours else 0.0


def features(piece):
    """The six measures a listener tells styles apart by."""
    quarters = max((piece.end - piece.notes[0].start) / piece.tpq, 1) if piece.notes else 1
    down, heard = quickmeasures.pedal_seconds(piece)
    rows = harmonymeasures.measure([piece])
    length, _, _, lows = quickmeasures.spans(piece)
    return (len(piece.groups) / quarters,
            musicmeasures.notes_per_attack(piece),
            down / heard if heard else 0.0,
            statistics.fmean(n.velocity for n in piece.notes),
            quickmeasures.weighted_median(length, lows),
            rows['H2 chord changes per half bar'] or 0.0)


def reading(by_style):
    """{style: [features]} -> share of pieces whose nearest centroid (each
    measure scaled by its spread over all pieces) is their own style's."""
    everything = [f for fs in by_style.values() for f in fs]
    scale = [statistics.pstdev(column) or 1.0 for column in zip(*everything)]
    centroid = {s: [statistics.fmean(c) for c in zip(*fs)] for s, fs in by_style.items()}

    def distance(f, c):
        return sum(((a - b) / w) ** 2 for a, b, w in zip(f, c, scale))
    right = sum(min(centroid, key=lambda s: distance(f, centroid[s])) == style
                for style, fs in by_style.items() for f in fs)
    return right / len(everything)


def spread(pieces, real):
    """Median over the per-piece measures of IQR(ours) / IQR(real)."""
    ratios = []
    for name, _ in musicmeasures.PER_PIECE:
        ours = [v for v in (quickmeasures.per_piece(p)[name] for p in pieces) if v is not None]
        theirs = [v for v in (quickmeasures.per_piece(p)[name] for p in real) if v is not None]
        if len(ours) < 4 or len(theirs) < 4:
            continue
        q_ours, q_real = (statistics.quantiles(v, n=4, method='inclusive') for v in (ours, theirs))
        if q_real[2] - q_real[0] > 0:
            ratios.append((q_ours[2] - q_ours[0]) / (q_real[2] - q_real[0]))
    return statistics.median(ratios) if ratios else None


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--compose', metavar='PALIMORA', required=True)
    ap.add_argument('--styles', default='ballad,nocturne,chorale,ragtime,sonatina,minimal,barcarolle,march')
    ap.add_argument('--count', type=int, default=20, help='pieces per style')
    ap.add_argument('--seed', type=int, default=1, help="the first piece's seed")
    ap.add_argument('--beats', type=int, default=32)
    ap.add_argument('--real', nargs='*', default=[], help='real pieces for the spread')
    args = ap.parse_args(argv)
    by_style = {}
    with tempfile.TemporaryDirectory() as tmp:
        for style in args.styles.split(','):
            paths = album(args.compose, style, args.count, args.beats, args.seed, tmp)
            by_style[style] = [quickmeasures.load(p) for p in paths]
    segs = {s: [x for p in ps for x in shapes(p)] for s, ps in by_style.items()}
    for a in segs:
        worst = max(shared(segs[a], segs[b]) for b in segs if b != a)
        print('%-10s shares at most %.2f%% of its segments with another style' % (a, 100 * worst))
    print('nearest centroid names %.1f%% of pieces'
          % (100 * reading({s: [features(p) for p in ps] for s, ps in by_style.items()})))
    if args.real:
        ratio = spread([p for ps in by_style.values() for p in ps], [quickmeasures.load(r) for r in args.real])
        print('median IQR ratio against the real pieces: %.2f' % ratio)
    return 0


if __name__ == '__main__':
    sys.exit(main())
