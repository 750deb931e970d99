"""Every join the chord walk can make, played from the template: any segment
of a token followed by any segment of a token the walk may choose after it.

The walk looks its next token up by the last two tokens or the last one, and
falls back to "C" when the key has no successors, so a token is followed by
its one-token successors (or those of "C"), and by the successors of every
pair key it ends.  Each pair of segments is put
side by side as the renderer plays them (no delays, notes cut at the
segment's end) and measured with tools/musicmeasures.py.
"""
import collections
import functools
import os
import sys
import unittest

import common
import reading

sys.path.insert(0, os.path.join(common.ROOT, 'tools'))
import musicmeasures  # noqa: E402

SEG = common.SEG
FIFTH, OCTAVE = 7, 12


def successors(tokens):
    """The walk's table: a token, or an (older, newer) pair, -> the set of
    tokens that followed it in the chord text."""
    table = collections.defaultdict(set)
    for a, b, c in zip(tokens, tokens[1:], tokens[2:]):
        if c != '|':
            table[(a, b)].add(c)
        if b != '|':
            table[a].add(b)
    return table


def following(tokens, table):
    """Every (token, next token) the walk can render one after the other
    (tokens that label no segment, like "|", play nothing)."""
    played = set(tokens[:common.SEGMENTS])
    pairs = {(key[1], c) for key, nexts in table.items()
             if isinstance(key, tuple) and key[1] in played for c in nexts}
    for a in played:
        pairs |= {(a, b) for b in table.get(a) or table.get('C', ())}
    return pairs


@functools.lru_cache(maxsize=None)
def segments_of():
    """Token -> its segments' notes (relative ticks, cut at the end)."""
    out = collections.defaultdict(list)
    for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
        cut = [n._replace(end=min(n.end, SEG - 1)) for n in notes]
        out[tok].append((i, cut))
    return out


@functools.lru_cache(maxsize=None)
def pedal_of():
    pedal = common.by_segment(common.template()[2])
    return [[(t - i * SEG, v) for t, v in events] for i, events in enumerate(pedal)]


def joined(i, first, j, second):
    notes = first + [n._replace(start=n.start + SEG, end=n.end + SEG) for n in second]
    pedal = pedal_of()[i] + [(t + SEG, v) for t, v in pedal_of()[j]]
    return musicmeasures.piece_from(notes, pedal, tpq=960, tempo=[(0, 600000)], end=2 * SEG)


@functools.lru_cache(maxsize=None)
def all_joins():
    """[(segment, next segment, top-voice leap, parallel)] for every possible join."""
    tokens = common.tokens()
    out = []
    for a, b in sorted(following(tokens, successors(tokens))):
        for i, first in segments_of()[a]:
            for j, second in segments_of()[b]:
                piece = joined(i, first, j, second)
                out.append((i, j, musicmeasures.join_leap(piece, SEG),
                            musicmeasures.join_parallel(piece, SEG)))
    return out


def line(notes):
    """The segment's top voice, as the measuring tool hears it."""
    piece = musicmeasures.piece_from(notes, [], tpq=960, tempo=[(0, 600000)], end=SEG)
    return [n.pitch for n in musicmeasures.top_voice(piece)]


DOMINANTS = {7: (11, 5), 9: (1, 7), 0: (4, 10)}     # root -> (leading tone, seventh)


def tendency(token):
    """(leading tone, seventh) pitch classes if the token ends on G7, A7 or C7."""
    pcs = reading.harmony(token)[-1][1]
    for root, (lead, seventh) in DOMINANTS.items():
        if {root, lead, seventh} <= pcs and (root + 7) % 12 in pcs:
            return lead, seventh
    return None


def resolves(last, first, lead, seventh):
    """Does the tendency tone `last` go where it leans, to `first`?"""
    if last % 12 == lead:
        return first - last == 1
    if last % 12 == seventh:
        return -2 <= first - last <= -1
    return True


class WalkPairs(unittest.TestCase):
    def test_following_tokens(self):
        tokens = 'C G | C Am F C G Am Dm'.split()
        table = successors(tokens)
        self.assertEqual(table['C'], {'G', 'Am'})
        self.assertEqual(table['G'], {'Am'})           # nothing across the break
        self.assertEqual(table['Am'], {'F'})           # the text's last pair is no one-token succession
        self.assertEqual(table[('G', 'Am')], {'Dm'})   # but its last triple is a pair's
        self.assertNotIn('Dm', table)                  # the last token starts nothing
        pairs = following(tokens, table)
        self.assertIn(('Am', 'Dm'), pairs)             # through the pair key
        self.assertIn(('Dm', 'G'), pairs)              # falls back to C's successors
        self.assertNotIn(('G', 'C'), pairs)

    def test_tendency_tones(self):
        lead, seventh = tendency('G')
        cases = [
            ('G7: B up to C', 71, 72, True),
            ('G7: B down to A', 71, 69, False),
            ('G7: B up a tone', 71, 73, False),
            ('G7: F down to E', 77, 76, True),
            ('G7: F down to E flat', 77, 75, True),
            ('G7: F up to G', 77, 79, False),
            ('G7: D goes anywhere', 74, 79, True),
        ]
        for name, last, first, want in cases:
            with self.subTest(name):
                self.assertEqual(resolves(last, first, lead, seventh), want)
        self.assertIsNone(tendency('C'))
        self.assertIsNone(tendency('fmpC'))            # ends on C major
        self.assertEqual(tendency('C7ph'), (4, 10))
        self.assertEqual(tendency('A'), (1, 7))


class EveryJoin(unittest.TestCase):
    def test_the_top_voice_moves_by_a_fifth_at_most_nearly_always(self):
        leaps = [x for x in all_joins() if x[2] is not None]
        wide = [x for x in leaps if x[2] > FIFTH]
        self.assertLessEqual(len(wide) / len(leaps), 0.05, wide[:10])
        self.assertEqual([x for x in leaps if x[2] > OCTAVE], [])

    def test_outer_voices_rarely_move_in_parallel_octaves_or_fifths(self):
        flags = [(i, j) for i, j, _, par in all_joins() if par]
        self.assertLessEqual(len(flags) / len(all_joins()), 0.025, flags[:10])

    def test_dominants_end_on_root_or_fifth_or_resolve(self):
        tokens = common.tokens()
        unresolved = []
        for a, b in sorted(following(tokens, successors(tokens))):
            lean = tendency(a)
            if lean is None:
                continue
            for i, first in segments_of()[a]:
                last = line(first)[-1]
                for j, second in segments_of()[b]:
                    start = line(second)[0]
                    if not resolves(last, start, *lean):
                        unresolved.append((i, j, last, start))
        self.assertEqual(unresolved, [])


if __name__ == '__main__':
    unittest.main()
