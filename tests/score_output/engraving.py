#!/usr/bin/env python3
"""How a score reads to a pianist, counted in the file itself: what a
published piano score avoids (hidden rests in a staff's main voice, lone
flagged sixteenths, eighths tied inside a beat, second voices that move with
the first, clef changes that last under a bar, come twice in one or inside a
phrase, a left hand in the G clef on the ledger lines of its own register,
loud churn of dynamics, pedal changes as a lift and a press, tempo steps) and what
it gives (hairpins, a system break every four bars, chord symbols spelled as
their notes, credits once).

    measure(path)            -> {row: count} for one score
    rates(paths)             -> {row: per 32 bars}, averaged over the scores

Run as a program it composes pieces and prints the rates:

    tests/score_output/engraving.py --compose build/palimora --seeds 1-20 --keys all
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scorecheck  # noqa: E402

QUARTER = 960
BAR = 4 * QUARTER
PHRASE = 4 * BAR             # a phrase of four bars, a system
KEY_FIFTHS = {'C': 0, 'Db': -5, 'D': 2, 'Eb': -3, 'E': 4, 'F': -1, 'F#': 6, 'Gb': -6, 'G': 1, 'Ab': -4, 'A': 3,
              'Bb': -2, 'B': 5}
KEYS = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B']
FORMS = {'plain': [], 'form': ['--opening', '--ending']}

# Chord tones of each MusicXML kind: (letter steps, semitones) above the root.
KIND_TONES = {
    'major': [(0, 0), (2, 4), (4, 7)],
    'minor': [(0, 0), (2, 3), (4, 7)],
    'dominant': [(0, 0), (2, 4), (4, 7), (6, 10)],
    'minor-seventh': [(0, 0), (2, 3), (4, 7), (6, 10)],
    'major-seventh': [(0, 0), (2, 4), (4, 7), (6, 11)],
    'major-sixth': [(0, 0), (2, 4), (4, 7), (5, 9)],
    'minor-sixth': [(0, 0), (2, 3), (4, 7), (5, 9)],
    'augmented': [(0, 0), (2, 4), (4, 8)],
    'diminished': [(0, 0), (2, 3), (4, 6)],
    'diminished-seventh': [(0, 0), (2, 3), (4, 6), (6, 9)],
    'suspended-fourth': [(0, 0), (3, 5), (4, 7)],
}
NATURAL = [0, 2, 4, 5, 7, 9, 11]

# The rows, in the order they are printed, with what published practice has.
ROWS = [
    ('hidden_rests_main', 'hidden rests in a main voice', '0'),
    ('lone_sixteenths', 'lone flagged sixteenths', '0'),
    ('tied_eighths_in_beat', 'two eighths tied inside one beat', '0'),
    ('two_voice_staff_bars', 'staff-bars with two voices', '-'),
    ('same_rhythm_voices', 'staff-bars whose two voices share the rhythm', '0'),
    ('clef_changes', 'clef changes and octave signs', '-'),
    ('clef_under_a_bar', 'clefs lasting under a bar', '0'),
    ('clefs_two_in_a_bar', 'bars with two clef changes on a staff', '0'),
    ('clef_after_opening', 'a change right after the opening clef', '0'),
    ('clef_in_phrase', 'clef changes and octave signs inside a phrase', '0'),
    ('lh_two_ledgers_in_g', 'of the left hand\'s notes in G, % on 2+ ledger lines', '0'),
    ('dynamics', 'dynamics', '3-6'),
    ('bars_two_dynamics', 'bars with two dynamics', '0'),
    ('hairpins', 'hairpins', '>0'),
    ('pedal_stop_start', 'pedal lift and press at one moment', '0'),
    ('pedal_change', 'pedal changes (notch)', '-'),
    ('tempo_sounds_last_bar', 'tempo steps in the last bar', '<=1'),
    ('rit_words', '"rit." marks', '1 with --ending'),
    ('chord_disagrees', 'chord symbols that disagree with note spelling', '0'),
    ('key_not_as_asked', 'key signatures other than the --key asked', '0'),
    ('system_breaks_off_4', 'system breaks not every 4 bars', '0'),
    ('credits', 'credits on the first page', '3'),
    ('composer_palimora', 'composer credit "Palimora"', '1'),
]


def pitch_of(el):
    letter = 'CDEFGAB'.index(el.findtext('step'))
    alter = int(float(el.findtext('alter') or 0))
    return letter, alter, int(el.findtext('octave'))


def midi(letter, alter, octave):
    return 12 * (octave + 1) + NATURAL[letter] + alter


def measure(path):
    root = ET.parse(path).getroot()
    counts = collections.Counter()
    measures = root.find('part').findall('measure')
    divisions = 12
    clef_marks = []          # (tick, staff)
    harmonies = []           # (tick, letter, alter, kind)
    notes = []               # (tick, letter, alter, octave)
    dynamics_at = collections.Counter()
    pedal_at = collections.defaultdict(set)
    breaks = []
    start = 0
    for number, m in enumerate(measures, 1):
        cursor, last_start = 0, 0
        voices = collections.defaultdict(list)   # (staff, voice) -> [(start, duration, rest, element)]
        staff_voices = collections.defaultdict(set)
        if number > 1:
            p = m.find('print')
            if p is not None and p.get('new-system') == 'yes' or (p is not None and p.get('new-page') == 'yes'):
                breaks.append(number)
        for el in m:
            if el.tag == 'attributes':
                if el.find('divisions') is not None:
                    divisions = int(el.findtext('divisions'))
                if number > 1 or cursor > 0 or el.find('divisions') is None:
                    for c in el.findall('clef'):
                        clef_marks.append((start + cursor * QUARTER // divisions, c.get('number', '1')))
            elif el.tag in ('backup', 'forward'):
                d = int(el.findtext('duration'))
                cursor += d if el.tag == 'forward' else -d
            elif el.tag == 'direction':
                at = start + (cursor + int(el.findtext('offset') or 0)) * QUARTER // divisions
                staff = el.findtext('staff') or '1'
                for dt in el.findall('direction-type'):
                    if dt.find('dynamics') is not None:
                        counts['dynamics'] += 1
                        dynamics_at[number] += 1
                    if dt.find('wedge') is not None and dt.find('wedge').get('type') in ('crescendo', 'diminuendo'):
                        counts['hairpins'] += 1
                    if dt.find('pedal') is not None:
                        pedal_at[at].add(dt.find('pedal').get('type'))
                    shift = dt.find('octave-shift')
                    # An octave sign over the first notes is part of the opening, as its clef is.
                    if shift is not None and shift.get('type') != 'stop' and (number > 1 or at > 0):
                        clef_marks.append((at, staff))
                    w = dt.find('words')
                    if w is not None and (w.text or '').strip().startswith('rit'):
                        counts['rit_words'] += 1
                sound = el.find('sound')
                if sound is not None and sound.get('tempo') and number == len(measures):
                    counts['tempo_sounds_last_bar'] += 1
            elif el.tag == 'sound' and el.get('tempo') and number == len(measures):
                counts['tempo_sounds_last_bar'] += 1
            elif el.tag == 'harmony':
                at = start + (cursor + int(el.findtext('offset') or 0)) * QUARTER // divisions
                r = el.find('root')
                harmonies.append((at, 'CDEFGAB'.index(r.findtext('root-step')),
                                  int(float(r.findtext('root-alter') or 0)), el.findtext('kind')))
            elif el.tag == 'note':
                d = int(el.findtext('duration'))
                chord = el.find('chord') is not None
                at = last_start if chord else cursor
                voice = el.findtext('voice') or '1'
                staff = '2' if int(voice) > 4 else '1'   # its voice's staff, where a note crosses to the other
                rest = el.find('rest') is not None
                staff_voices[staff].add(voice)
                if not chord:
                    voices[(staff, voice)].append((at, d * QUARTER // divisions, rest, el))
                    last_start = cursor
                    cursor += d
                if rest and el.get('print-object') == 'no' and voice in ('1', '5'):
                    counts['hidden_rests_main'] += 1
                if not rest:
                    p = el.find('pitch')
                    letter, alter, octave = pitch_of(p)
                    notes.append((start + at * QUARTER // divisions, letter, alter, octave))
        for staff, vs in staff_voices.items():
            if len(vs) > 1:
                counts['two_voice_staff_bars'] += 1
                rhythms = [[(a, d, r) for a, d, r, _ in voices[(staff, v)]] for v in sorted(vs)]
                if all(r == rhythms[0] for r in rhythms):
                    counts['same_rhythm_voices'] += 1
        for (staff, voice), elements in voices.items():
            for i, (a, d, rest, el) in enumerate(elements):
                if rest or el.findtext('type') != '16th':
                    continue
                if el.find('beam') is None:
                    counts['lone_sixteenths'] += 1
            for (a, d, rest, el), (b, e, rest2, el2) in zip(elements, elements[1:]):
                if rest or rest2:
                    continue
                eighths = all(x.findtext('type') == 'eighth' and x.find('dot') is None and
                              x.find('time-modification') is None for x in (el, el2))
                tied = any(t.get('type') == 'start' for t in el.findall('tie'))
                if eighths and tied and (a * QUARTER // divisions) // QUARTER == \
                        ((b + e // (QUARTER // divisions) - 1) * QUARTER // divisions) // QUARTER:
                    counts['tied_eighths_in_beat'] += 1
        start += BAR

    # Clefs: how long each lasts, and how many a bar holds.
    by_staff = collections.defaultdict(list)
    for tick, staff in sorted(clef_marks):
        by_staff[staff].append(tick)
    for staff, ticks in by_staff.items():
        counts['clef_changes'] += len(ticks)
        for a, b in zip(ticks, ticks[1:]):
            counts['clef_under_a_bar'] += b - a < BAR
        per_bar = collections.Counter(t // BAR for t in ticks)
        counts['clefs_two_in_a_bar'] += sum(1 for n in per_bar.values() if n > 1)
        counts['clef_after_opening'] += bool(ticks) and ticks[0] < BAR
        counts['clef_in_phrase'] += sum(1 for t in ticks if t % PHRASE)
    counts['bars_two_dynamics'] = sum(1 for n in dynamics_at.values() if n > 1)
    counts['pedal_stop_start'] = sum(1 for types in pedal_at.values() if {'stop', 'start'} <= types)
    counts['pedal_change'] = sum(1 for types in pedal_at.values() if 'change' in types)
    counts['chord_disagrees'] = chord_disagreements(harmonies, notes)
    counts['system_breaks_off_4'] = sum(1 for b in breaks if (b - 1) % 4) + \
        sum(1 for b in range(5, len(measures) + 1, 4) if b not in breaks)
    counts['lh_two_ledgers_in_g'] = lh_ledgers(path)
    command = (root.findtext('identification/miscellaneous/miscellaneous-field') or '').split()
    if '--key' in command[:-1]:
        asked = KEY_FIFTHS.get(command[command.index('--key') + 1].strip("'"))
        counts['key_not_as_asked'] = asked != int(root.findtext('part/measure/attributes/key/fifths'))
    credits = root.findall('credit')
    counts['credits'] = len(credits)
    counts['composer_palimora'] = sum(1 for c in credits if c.findtext('credit-type') == 'composer'
                                      and (c.findtext('credit-words') or '').strip() == 'Palimora')
    counts['bars'] = len(measures)
    return counts


def chord_disagreements(harmonies, notes):
    """Chord symbols with a note in their span that sounds as one of their
    tones but is written on another letter."""
    harmonies = sorted(harmonies)
    found = 0
    for i, (at, letter, alter, kind) in enumerate(harmonies):
        end = harmonies[i + 1][0] if i + 1 < len(harmonies) else float('inf')
        tones = {}
        for steps, semis in KIND_TONES.get(kind, []):
            tones[(NATURAL[letter] + alter + semis) % 12] = (letter + steps) % 7
        if any(at <= t < end and tones.get(midi(l, a, o) % 12, l) != l for t, l, a, o in notes):
            found += 1
    return found


def lh_ledgers(path):
    """Percent of the lower staff's notes written in the G clef that stand on
    two or more ledger lines."""
    written, _, _, marks = scorecheck.read(path)
    total = low = 0
    for w in written:
        if w.rest or w.staff != '2':
            continue
        clef, shift = ('F', 4), 0
        for tick, staff, kind, value in sorted(marks, key=lambda m: m[0]):
            if tick > w.start:
                break
            if staff == '2':
                if kind == 'clef':
                    clef = value
                else:
                    shift = value
        if clef == ('G', 2):
            total += 1
            bottom, top = scorecheck.CLEF_LINES[clef]
            at = w.line - shift
            lines = (bottom - at) // 2 if at < bottom else (at - top) // 2 if at > top else 0
            low += lines >= 2
    return 100.0 * low / total if total else 0.0


def rates(paths):
    """{row: mean per 32 bars}, and for each row its lowest and highest."""
    totals = collections.defaultdict(list)
    for path in paths:
        c = measure(path)
        scale = 32.0 / max(c['bars'], 1)
        for key, _, _ in ROWS:
            once = ('lh_two_ledgers_in_g', 'credits', 'composer_palimora', 'key_not_as_asked')
            value = c[key] if key in once else c[key] * scale
            totals[key].append(value)
    return {key: (sum(v) / len(v), min(v), max(v)) for key, v in totals.items()}


def compose(program, seeds, keys, beats, folder):
    paths = collections.defaultdict(list)
    for form, options in FORMS.items():
        for key in keys:
            for seed in seeds:
                base = os.path.join(folder, '%s-%s-%d' % (form, key or 'any', seed))
                extra = ['--key', key] if key else []
                subprocess.run([program] + options + extra + ['--score', base + '.musicxml', base + '.mid',
                                                              str(beats), str(seed)],
                               check=True, stdout=subprocess.DEVNULL)
                paths[form].append(base + '.musicxml')
    return paths


def seed_range(text):
    low, _, high = text.partition('-')
    return list(range(int(low), int(high or low) + 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('scores', nargs='*')
    parser.add_argument('--compose')
    parser.add_argument('--seeds', default='1-20')
    parser.add_argument('--keys', default='all', help='"all", "none" (the drawn key) or a comma list')
    parser.add_argument('--beats', type=int, default=32)
    args = parser.parse_args()
    groups = {'given': args.scores} if args.scores else {}
    with tempfile.TemporaryDirectory(prefix='palimora-engraving-') as folder:
        if args.compose:
            keys = KEYS if args.keys == 'all' else [None] if args.keys == 'none' else args.keys.split(',')
            groups = compose(args.compose, seed_range(args.seeds), keys, args.beats, folder)
        results = {name: rates(paths) for name, paths in groups.items()}
    names = list(results)
    print('%-48s %s   %s' % ('per 32 bars', '  '.join('%-22s' % n for n in names), 'published'))
    for key, text, goal in ROWS:
        cells = ['%6.2f (%5.1f-%5.1f)' % results[n][key] for n in names]
        print('%-48s %s   %s' % (text, '  '.join('%-22s' % c for c in cells), goal))


if __name__ == '__main__':
    main()
