"""The harmony each chord token asks for, read from the token itself (not
from the arranger), as resources/README.md describes it.

harmony(token) -> [(offset_in_segment, frozenset of pitch classes), ...]
"""
import music

MAJOR, MINOR = (0, 4, 7), (0, 3, 7)
HALF = music.SEGMENT // 2      # where the second chord of a two-chord token starts


def _pcs(root, intervals, bass=None):
    out = {(root + i) % 12 for i in intervals}
    if bass is not None:
        out.add(bass % 12)
    return frozenset(out)


C, AM, FM = _pcs(0, MAJOR), _pcs(9, MINOR), _pcs(5, MINOR)
TWO_CHORDS = {
    'fmpC': [(0, FM), (HALF, C)],            # F minor over C, resolving to C
    'fmpuC': [(0, FM), (HALF, C)],
    'CAm': [(0, C), (HALF, AM)],
    'fpcG': [(0, _pcs(7, (0, 4, 7, 10), 5)),  # G7 over F, leaning to C over F
             (HALF, _pcs(0, MAJOR, 5))],
}
PREFIXES = ('aug', 'pas', 'up', 'dm', 'u', 'v', 'f', 'g', 'b')
BASS = {'f': 5, 'g': 7, 'b': 10, 'dm': 2}


def parse(token):
    """-> (prefixes, root pc, quality, texture letters)."""
    prefixes, rest = [], token
    while rest[:1].islower():
        p = next(p for p in PREFIXES if rest.startswith(p))
        prefixes.append(p)
        rest = rest[len(p):]
    root, rest = music.STEPS[rest[0]], rest[1:]
    if rest.startswith('b'):            # B flat
        root, rest = root - 1, rest[1:]
    quality = ''
    if rest.startswith('m'):
        quality, rest = 'm', rest[1:]
    if rest[:1] in ('6', '7'):
        quality, rest = quality + rest[0], rest[1:]
    return prefixes, root % 12, quality, rest


def harmony(token):
    if token in TWO_CHORDS:
        return TWO_CHORDS[token]
    prefixes, root, quality, _ = parse(token)
    intervals = {'': MAJOR, 'm': MINOR, '6': (0, 4, 7, 9), 'm6': (0, 3, 7, 9),
                 '7': (0, 4, 7, 10)}[quality]
    if 'aug' in prefixes:
        intervals = (0, 4, 8)
    if quality == '' and root in (7, 9):  # G and A sound as dominant sevenths
        intervals = (0, 4, 7, 10)
    bass = next((BASS[p] for p in prefixes if p in BASS), None)
    return [(0, _pcs(root, intervals, bass))]


def motion(token):
    """The lower-case prefixes: up/u, pas, v, aug and bass letters."""
    if token in TWO_CHORDS:
        return ['u'] if 'u' in token else []
    return parse(token)[0]


def texture(token):
    if token in TWO_CHORDS:
        return '' if token == 'CAm' else 'p'
    return parse(token)[3]


def tokens(root):
    import os
    with open(os.path.join(root, 'resources', 'palimoradata'), encoding='utf-8') as f:
        return f.read().split()
