"""Shared loading and measuring for the template tests."""
import functools
import os
import sys

# The MIDI reader lives with the tools; the repository is two levels up
# unless PALIMORA_ROOT says otherwise.
sys.path.insert(0, os.path.join(os.environ.get('PALIMORA_ROOT') or
                                os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'),
                                'tools'))
import music  # noqa: E402
import reading  # noqa: E402
import smf  # noqa: E402

ROOT = smf.repo_root()
sys.path.insert(0, os.path.join(ROOT, 'resources'))
import arrange  # noqa: E402

playable = arrange.playable   # the hand rule: the tests hold the template to the arranger's own
MIDI_PATH = os.path.join(ROOT, 'resources', 'palimora.mid')
ARRANGER = os.path.join(ROOT, 'resources', 'arrange.py')
TPQ = music.QUARTER
SEG = music.SEGMENT
SEGMENTS = 170
END = SEG * SEGMENTS


@functools.lru_cache(maxsize=None)
def template():
    midi = smf.read(MIDI_PATH)
    return midi, smf.notes(midi), smf.controls(midi, 64)


@functools.lru_cache(maxsize=None)
def tokens():
    return reading.tokens(ROOT)


def by_segment(items, tick=lambda x: x[0]):
    """Group items by the segment their tick falls in."""
    out = [[] for _ in range(SEGMENTS)]
    for it in items:
        s = tick(it) // SEG
        if s < SEGMENTS:
            out[s].append(it)
    return out


def segment_notes():
    """Notes starting in each segment, times made relative to its start."""
    _, notes, _ = template()
    out = by_segment(notes)
    return [[n._replace(start=n.start - i * SEG, end=n.end - i * SEG) for n in seg]
            for i, seg in enumerate(out)]


def clusters(notes, window=40):
    """Group notes whose starts lie within `window` ticks of a group's first."""
    groups = []
    for n in sorted(notes):
        if groups and n.start - groups[-1][0].start <= window:
            groups[-1].append(n)
        else:
            groups.append([n])
    return groups


def top(notes):
    return max(notes, key=lambda n: n.pitch)


def bottom(notes):
    return min(notes, key=lambda n: n.pitch)
