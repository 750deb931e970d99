"""The template as music: harmony, joins, hands, pedal, life and variety."""
import collections
import statistics
import unittest

import common
import reading

SEG = common.SEG


def harmony_share(notes, harmony):
    """Share of the note time (clipped to the segment) on harmony tones."""
    bounds = [start for start, _ in harmony] + [SEG]
    on = total = 0
    for n in notes:
        for (start, pcs), stop in zip(harmony, bounds[1:]):
            t = max(0, min(n.end, stop) - max(n.start, start))
            total += t
            on += t if n.pitch % 12 in pcs else 0
    return on / total


class Harmony(unittest.TestCase):
    def test_share_of_harmony_tones_per_segment(self):
        for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
            share = harmony_share(notes, reading.harmony(tok))
            self.assertGreaterEqual(share, 0.85, 'segment %d %s: %.2f' % (i, tok, share))

    def test_share_measure(self):
        n = lambda s, e, p: common.smf.Note(s, e, p, 60)
        c, two = [(0, frozenset({0, 4, 7}))], reading.harmony('CAm')
        cases = [
            ([n(0, 1920, 60)], c, 1.0),
            ([n(0, 3000, 60), n(0, 1920, 62)], c, 0.5),        # clipped to the segment
            ([n(0, 1920, 67)], two, 0.5),                       # G fits C, not A minor
            ([n(0, 960, 60), n(960, 1920, 69)], two, 1.0),
        ]
        for notes, harmony, want in cases:
            self.assertAlmostEqual(harmony_share(notes, harmony), want)


class Joins(unittest.TestCase):
    """Every segment starts with a melody note and a bass note in shared
    bands, so segments from anywhere can follow each other."""

    def test_top_voice_and_bass_start_in_their_bands(self):
        for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
            first = common.clusters(notes, window=60)[0]
            pcs = reading.harmony(tok)[0][1]
            top, bass = common.top(first), common.bottom(first)
            with self.subTest(segment=i, token=tok):
                self.assertLessEqual(first[0].start, 40)
                self.assertTrue(62 <= top.pitch <= 88, top)
                self.assertIn(top.pitch % 12, pcs)
                self.assertTrue(28 <= bass.pitch <= 48, bass)
                self.assertIn(bass.pitch % 12, pcs)

    def test_latest_start_leaves_room_for_the_renderer(self):
        for i, notes in enumerate(common.segment_notes()):
            self.assertLessEqual(max(n.start for n in notes), 1700, 'segment %d' % i)


class Hands(unittest.TestCase):
    def test_held_keys_fit_two_hands(self):
        _, notes, _ = common.template()
        for t in sorted({n.start for n in notes}):
            held = [n.pitch for n in notes if n.start <= t < n.end]
            self.assertTrue(common.playable(held), 'tick %d: %s' % (t, sorted(held)))

    def test_range_allows_transposing_minus_4_to_plus_7(self):
        _, notes, _ = common.template()
        self.assertTrue(25 <= min(n.pitch for n in notes) and max(n.pitch for n in notes) <= 101)


class Pedal(unittest.TestCase):
    def test_each_segment_lifts_the_pedal_and_makes_its_own_changes(self):
        # every segment starts with a lift, so no pedal carries over from the
        # segment before; a pedalled one presses again shortly after it, and
        # lifts and presses again where its harmony changes (or lets go)
        pedal = common.by_segment(common.template()[2])
        for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
            events = [(t - i * SEG, v) for t, v in pedal[i]]
            first = min(n.start for n in notes)
            with self.subTest(segment=i, token=tok, events=events):
                self.assertTrue(events)
                self.assertEqual(events[0][1], 0)
                self.assertLessEqual(events[0][0], first + 40)
                self.assertEqual([v for _, v in events], [0, 127] * (len(events) // 2) + [0] * (len(events) % 2))
                if len(events) == 1:                        # dry
                    continue
                self.assertGreaterEqual(events[0][0], first)
                for (up, _), (down, _) in zip(events[::2], events[1::2]):
                    self.assertTrue(40 <= down - up <= 150, (up, down))
                if len(events) % 2 == 0:                    # held to the end: changes with the harmony
                    ups = [t for t, v in events if v == 0]
                    for change, _ in reading.harmony(tok)[1:]:
                        self.assertTrue(any(change <= up <= change + 120 for up in ups))

    def test_some_segments_play_dry_or_let_go_early(self):
        pedal = common.by_segment(common.template()[2])
        ends_up = sum(1 for events in pedal if events[-1][1] == 0)
        self.assertGreater(ends_up / len(pedal), 0.3)


class Touch(unittest.TestCase):
    def test_same_pitch_restarts_30_ticks_after_release(self):
        for i, notes in enumerate(common.segment_notes()):
            last = {}
            for n in sorted(notes):
                if n.pitch in last:
                    self.assertGreaterEqual(n.start - last[n.pitch], 30, 'segment %d %s' % (i, n))
                last[n.pitch] = n.end

    def test_onsets_are_off_the_grid(self):
        _, notes, _ = common.template()
        on_grid = sum(1 for n in notes if n.start % 80 == 0)
        self.assertLess(on_grid / len(notes), 0.2)

    def test_ringing_notes_let_go_as_the_next_segment_begins(self):
        # keys held over the bar line are released within 40 ticks after the
        # next segment's first attack, so the old harmony does not smear
        _, notes, _ = common.template()
        firsts = {}
        for n in notes:
            s = n.start // SEG
            firsts[s] = min(firsts.get(s, n.start), n.start)
        ringing = [n for n in notes if n.end // SEG > n.start // SEG and n.end % SEG > 0]
        self.assertGreaterEqual(len(ringing), 10)
        for n in ringing:
            nxt = firsts.get(n.start // SEG + 1, (n.start // SEG + 1) * SEG)
            self.assertLessEqual(n.end - nxt, 40, n)

    def test_melody_sings_above_the_accompaniment(self):
        louder = 0
        segs = common.segment_notes()
        for notes in segs:
            top = common.top(common.clusters(notes)[0])
            inner = [n.velocity for n in notes if n is not top and n.pitch != common.bottom(notes).pitch]
            louder += bool(inner) and top.velocity > statistics.mean(inner)
        self.assertGreater(louder / len(segs), 0.9)

    def test_loudness_belongs_to_the_token(self):
        # every segment of a token sounds equally loud (mean velocity within
        # +-3), and tokens that follow each other in the chord text are at
        # most one level (14, plus that spread) apart: the walk then makes
        # its crescendos by itself, over at least three levels
        means = [statistics.mean(n.velocity for n in s) for s in common.segment_notes()]
        by_token = collections.defaultdict(list)
        for tok, m in zip(common.tokens(), means):
            by_token[tok].append(m)
        for tok, ms in by_token.items():
            self.assertLessEqual(max(ms) - min(ms), 6, tok)
        level = {tok: statistics.mean(ms) for tok, ms in by_token.items()}
        for a, b in zip(common.tokens(), common.tokens()[1:]):
            if a in level and b in level:
                self.assertLessEqual(abs(level[a] - level[b]), 18, (a, b))
        self.assertGreaterEqual(max(level.values()) - min(level.values()), 28)

    def test_phrases_breathe(self):
        # the loudness of each segment's melody moves; no line is flat
        tops = [common.top(common.clusters(n)[0]).velocity for n in common.segment_notes()]
        self.assertGreater(statistics.pstdev(tops), 4)
        self.assertGreater(len(set(n.velocity for n in common.template()[1])), 30)


def rhythm(notes):
    return tuple(sorted({round(n.start / 120) for n in notes}))


def voicing(notes):
    return collections.Counter(n.pitch for n in notes)


class Variety(unittest.TestCase):
    def test_no_two_segments_alike(self):
        seen = {}
        for i, notes in enumerate(common.segment_notes()):
            key = tuple(sorted((round(n.start / 120), n.pitch) for n in notes))
            self.assertFalse(key in seen, 'segments %s and %d' % (seen.get(key), i))
            seen[key] = i

    def test_segments_of_one_token_differ_in_rhythm_or_voicing(self):
        groups = collections.defaultdict(list)
        for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
            groups[tok].append((i, notes))
        for tok, segs in groups.items():
            for a, (i, na) in enumerate(segs):
                for j, nb in segs[:a]:
                    va, vb = voicing(na), voicing(nb)
                    differ = rhythm(na) != rhythm(nb) or \
                        sum(((va - vb) + (vb - va)).values()) >= 2
                    self.assertTrue(differ, '%s: segments %d and %d' % (tok, j, i))


class Textures(unittest.TestCase):
    """Each texture letter keeps its family of figures."""

    def check(self, letter, test):
        checked = 0
        for i, (tok, notes) in enumerate(zip(common.tokens(), common.segment_notes())):
            if letter(tok):
                checked += 1
                with self.subTest(segment=i, token=tok):
                    self.assertTrue(test(notes, common.clusters(notes)))
        # A figure no token plays any more would pass unseen.
        self.assertGreater(checked, 0, 'no segment plays this figure')

    def test_h_holds_a_melody_note_over_moving_notes(self):
        self.check(lambda t: 'h' in reading.texture(t),
                   lambda ns, cs: common.top(cs[0]).end - common.top(cs[0]).start >= 1300 and len(cs) >= 3)

    def test_p_breaks_the_chord(self):
        # after the first attack, the left hand strikes the chord's tones one
        # at a time, at least twice (alone, or under a melody note)
        self.check(lambda t: 'p' in reading.texture(t),
                   lambda ns, cs: sum(len(c) <= 2 for c in cs[1:]) >= 2)

    def test_P_spreads_wide(self):
        self.check(lambda t: 'P' in reading.texture(t),
                   lambda ns, cs: common.top(ns).pitch - common.bottom(ns).pitch >= 24)

    def test_x_syncopates(self):
        self.check(lambda t: 'x' in reading.texture(t),
                   lambda ns, cs: any(200 <= c[0].start % 480 <= 280 for c in cs))

    def test_plain_tokens_strike_chords(self):
        self.check(lambda t: reading.texture(t).strip('0123456789') == '',
                   lambda ns, cs: any(len(c) >= 3 for c in cs))

    def test_up_rises_at_the_end(self):
        def rises(ns, cs):
            tops = [common.top(c).pitch for c in cs[-3:]]
            return tops == sorted(tops) and tops[0] < tops[-1]
        self.check(lambda t: set(reading.motion(t)) & {'up', 'u'},
                   rises)

    def test_v_moves_a_voice_inside_the_chord(self):
        def moves(ns, cs):
            first = cs[0]
            lo, hi = common.bottom(first).pitch + 12, common.top(first).pitch
            inner = [n for n in ns if lo < n.pitch < hi]
            return len({n.pitch for n in inner}) >= 3 and \
                len(common.clusters(inner)) >= 3
        self.check(lambda t: 'v' in reading.motion(t), moves)

    def test_pas_walks_the_bass_by_step(self):
        def walks(ns, cs):
            # the bass notes struck (below E3), in order
            bass = [common.bottom(c).pitch for c in cs if common.bottom(c).pitch < 52]
            return any(1 <= abs(a - b) <= 2 for a, b in zip(bass, bass[1:]))
        self.check(lambda t: 'pas' in reading.motion(t), walks)


if __name__ == '__main__':
    unittest.main()
