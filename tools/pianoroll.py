#!/usr/bin/python3
"""Draw a piano-roll picture (PNG) of a MIDI file.

    /usr/bin/python3 tools/pianoroll.py resources/palimora.mid -o roll.png \
        --chords resources/palimoradata --from-bar 1 --bars 8

Notes are bars by pitch and time (darker = louder), bar lines every four
beats with lighter lines at each two-beat segment, sustain pedal (CC64)
down/up marks in a strip underneath, and with --chords the chord text's
token i written over segment i.  Works for format 0 and format 1 files
(read by smf.py beside it).  Needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import os
import sys

import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt          # noqa: E402
from matplotlib.patches import Rectangle  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smf                               # noqa: E402


def read(path):
    """-> (ticks per quarter, notes [(start, end, pitch, vel)], pedal [(tick, value)])"""
    midi = smf.read(path)
    return midi.division, smf.notes(midi, strict=False), sorted(smf.controls(midi, 64))


def draw(path, out, chords=None, from_bar=1, bars=None, title=None, width=None):
    tpq, notes, pedal = read(path)
    bar, seg = 4 * tpq, 2 * tpq
    last = max([n[1] for n in notes] + [t for t, _ in pedal] + [1])
    t0 = (from_bar - 1) * bar
    t1 = t0 + bars * bar if bars else (last // bar + 1) * bar
    shown = [n for n in notes if n[1] > t0 and n[0] < t1]
    lo = min([n[2] for n in shown] + [60]) - 2
    hi = max([n[2] for n in shown] + [72]) + 2
    nbars = (t1 - t0) / bar
    fig, (ax, pax) = plt.subplots(
        2, 1, sharex=True, figsize=(width or max(6, min(40, 1.6 * nbars)), 6),
        gridspec_kw={'height_ratios': [12, 1]}, dpi=80)
    to_beats = lambda t: t / tpq
    for start, end, pitch, vel in shown:
        ax.add_patch(Rectangle((to_beats(start), pitch - 0.4), to_beats(end - start), 0.8,
                               color=plt.cm.Blues(0.35 + 0.65 * vel / 127), lw=0))
    for t in range(t0 - t0 % seg, t1 + 1, seg):
        for a in (ax, pax):
            a.axvline(to_beats(t), color='0.3' if t % bar == 0 else '0.85',
                      lw=1.0 if t % bar == 0 else 0.6, zorder=0)
    for c in range(lo - lo % 12, hi + 1, 12):            # C of each octave
        ax.axhline(c, color='0.9', lw=0.5, zorder=0)
    ax.set_yticks(range(lo - lo % 12 + 12, hi + 1, 12))
    ax.set_yticklabels(['C%d' % (c // 12 - 1) for c in range(lo - lo % 12 + 12, hi + 1, 12)])
    ax.set_ylim(lo, hi)
    if chords:
        with open(chords, encoding='utf-8') as f:
            tokens = f.read().split()
        for i, tok in enumerate(tokens):
            if t0 <= i * seg < t1 and i * seg <= last:
                ax.text(to_beats(i * seg) + 0.05, hi - 0.6, tok, fontsize=8, va='top',
                        rotation=90 if nbars > 24 else 0)
    for down, up in smf.pedal_spans(pedal, last):
        if up > t0 and down < t1:
            pax.add_patch(Rectangle((to_beats(down), 0.2), to_beats(up - down), 0.6,
                                    color='tab:orange', alpha=0.6, lw=0))
    for tick, value in pedal:
        if t0 <= tick <= t1:
            pax.plot(to_beats(tick), 0.5, marker='v' if value >= 64 else '^',
                     color='tab:red' if value >= 64 else 'tab:green', ms=4)
    pax.set_yticks([])
    pax.set_ylabel('ped', rotation=0, ha='right', va='center')
    pax.set_ylim(0, 1)
    ax.set_xlim(to_beats(t0), to_beats(t1))
    bar_ticks = range(t0, t1 + 1, bar)
    pax.set_xticks([to_beats(t) for t in bar_ticks])
    pax.set_xticklabels([str(t // bar + 1) for t in bar_ticks], fontsize=7)
    pax.set_xlabel('bar')
    ax.set_title(title or path, fontsize=9)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)
    return len(shown)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('midi')
    ap.add_argument('-o', '--out', default='pianoroll.png')
    ap.add_argument('--chords', help='chord text whose token i labels segment i')
    ap.add_argument('--from-bar', type=int, default=1, help='first bar drawn (1 = start)')
    ap.add_argument('--bars', type=int, help='number of bars drawn (default: all)')
    ap.add_argument('--title')
    ap.add_argument('--width', type=float, help='picture width in inches')
    args = ap.parse_args(argv)
    if args.from_bar < 1:
        ap.error('--from-bar counts from 1')
    n = draw(args.midi, args.out, args.chords, args.from_bar, args.bars, args.title, args.width)
    print('%s: %d notes drawn' % (args.out, n))


if __name__ == '__main__':
    sys.exit(main())
