"""Reads a MusicXML score as Palimora writes it (one part, score-partwise) and
checks what the schema cannot see; validates scores against the schema.

    notes(path)       -> [(start, pitch, length)] in ticks at 960 to the quarter,
                         tied notes joined into one
    problems(path)    -> ['measure 3 voice 2: ...'], empty for a sound score
    validate(paths)   -> (xmllint's status, its messages) against the schema

A sound score: every voice written in a measure fills it exactly, from its
start, without gaps or overlaps; the notes of a chord share their duration;
every tie that starts is stopped by the next note of the same pitch in the
same voice, where the first ends; triplet brackets open and close inside one
voice and one beat; no <forward> stands inside a triplet; no note needs more
than three ledger lines in the clef (and octave sign) its staff has then.
"""
import collections
import os
import subprocess
import xml.etree.ElementTree as ET

from music import LETTERS, QUARTER as TICKS_PER_QUARTER, STEPS

# The tests' own copy of the MusicXML 4.0 schema and its catalog, so that
# validating reads nothing from the network or outside the project.
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'musicxml-4.0')

Written = collections.namedtuple('Written', 'measure voice start duration pitch rest '
                                            'chord tie_start tie_stop tuplet_start tuplet_stop staff line')
# Staff positions (letter + 7 * octave) of the outer lines of each clef.
CLEF_LINES = {('G', 2): (30, 38), ('F', 4): (18, 26)}
MAX_LEDGER_LINES = 3


def midi_pitch(pitch):
    step = pitch.findtext('step')
    alter = int(float(pitch.findtext('alter') or 0))
    return 12 * (int(pitch.findtext('octave')) + 1) + STEPS[step] + alter


def read(path):
    """[Written] with absolute tick starts, the <forward>s, the measures
    (number, start, length), and the staves' clef and octave-sign changes
    [(tick, staff, kind, value)]."""
    root = ET.parse(path).getroot()
    part = root.find('part')
    divisions, beats, beat_type = None, 4, 4
    out, forwards, measure_lengths, staff_marks = [], [], [], []
    measure_start = 0
    for number, measure in enumerate(part.findall('measure'), 1):
        cursor, last_start, longest = 0, 0, 0
        for el in measure:
            if el.tag == 'attributes':
                if el.find('divisions') is not None:
                    divisions = int(el.findtext('divisions'))
                if el.find('time') is not None:
                    beats = int(el.find('time').findtext('beats'))
                    beat_type = int(el.find('time').findtext('beat-type'))
                for clef in el.findall('clef'):
                    staff_marks.append((measure_start + cursor * TICKS_PER_QUARTER // divisions,
                                        clef.get('number', '1'), 'clef',
                                        (clef.findtext('sign'), int(clef.findtext('line')))))
            elif el.tag == 'direction':
                shift = el.find('direction-type/octave-shift')
                if shift is not None:
                    offset = int(el.findtext('offset') or 0)
                    size = int(shift.get('size', 8)) // 8 * 7
                    staff_marks.append((measure_start + (cursor + offset) * TICKS_PER_QUARTER // divisions,
                                        el.findtext('staff') or '1', 'octave',
                                        {'down': size, 'up': -size}.get(shift.get('type'), 0)))
            elif el.tag in ('backup', 'forward'):
                d = int(el.findtext('duration'))
                if el.tag == 'forward':
                    forwards.append((number, measure_start + cursor * TICKS_PER_QUARTER // divisions))
                cursor += d if el.tag == 'forward' else -d
            elif el.tag == 'note':
                d = int(el.findtext('duration'))
                chord = el.find('chord') is not None
                start = last_start if chord else cursor
                pitch = el.find('pitch')
                ticks = lambda x: x * TICKS_PER_QUARTER // divisions
                tuplets = el.findall('notations/tuplet')
                out.append(Written(
                    number, el.findtext('voice') or '1', measure_start + ticks(start), ticks(d),
                    midi_pitch(pitch) if pitch is not None else None, el.find('rest') is not None, chord,
                    any(t.get('type') == 'start' for t in el.findall('tie')),
                    any(t.get('type') == 'stop' for t in el.findall('tie')),
                    any(t.get('type') == 'start' for t in tuplets),
                    any(t.get('type') == 'stop' for t in tuplets),
                    el.findtext('staff') or '1',
                    staff_position(pitch) if pitch is not None else None))
                if not chord:
                    last_start = cursor
                    cursor += d
            longest = max(longest, cursor)
        length = beats * 4 * TICKS_PER_QUARTER // beat_type
        measure_lengths.append((number, measure_start, length))
        measure_start += length
    return out, forwards, measure_lengths, staff_marks


def staff_position(pitch):
    return LETTERS.index(pitch.findtext('step')) + 7 * int(pitch.findtext('octave'))


def notes(path):
    written = read(path)[0]
    joined, open_ties = [], {}
    for w in sorted((w for w in written if not w.rest), key=lambda w: (w.start, w.pitch)):
        key = (w.voice, w.pitch)
        if w.tie_stop and key in open_ties:
            note = open_ties.pop(key)
            note[2] += w.duration
        else:
            note = [w.start, w.pitch, w.duration]
            joined.append(note)
        if w.tie_start:
            open_ties[key] = note
    return sorted(tuple(n) for n in joined)


def problems(path):
    written, forwards, measures, staff_marks = read(path)
    found = []
    by_voice = collections.defaultdict(list)
    for w in written:
        by_voice[(w.measure, w.voice)].append(w)
    for number, start, length in measures:
        voices = sorted(v for m, v in by_voice if m == number)
        if not voices:
            found.append('measure %d: no voice' % number)
        for voice in voices:
            where = 'measure %d voice %s' % (number, voice)
            cursor, tuplet_open = start, None
            events = by_voice[(number, voice)]
            for i, w in enumerate(events):
                if w.chord:
                    if w.duration != events[i - 1].duration:
                        found.append('%s: chord notes of unequal duration at %d' % (where, w.start))
                    continue
                if w.start != cursor:
                    found.append('%s: element at %d, voice had reached %d' % (where, w.start, cursor))
                if w.tuplet_start:
                    if tuplet_open is not None:
                        found.append('%s: triplet opened twice' % where)
                    tuplet_open = w.start
                if w.tuplet_stop:
                    if tuplet_open is None:
                        found.append('%s: triplet closed but not opened' % where)
                    elif (w.start + w.duration - tuplet_open) % TICKS_PER_QUARTER:
                        found.append('%s: triplet from %d does not fill whole beats' % (where, tuplet_open))
                    tuplet_open = None
                cursor = w.start + w.duration
            if tuplet_open is not None:
                found.append('%s: triplet left open' % where)
            if cursor != start + length:
                found.append('%s: fills %d of %d ticks' % (where, cursor - start, length))
    found += tie_problems(written)
    found += ledger_problems(written, staff_marks)
    found += ['measure %d: <forward> at %d inside a triplet' % (m, t)
              for m, t in forwards if inside_triplet(written, t)]
    return found


def tie_problems(written):
    found, open_ties = [], {}
    for w in sorted((w for w in written if not w.rest), key=lambda w: w.start):
        key = (w.voice, w.pitch)
        if w.tie_stop:
            if open_ties.get(key) != w.start:
                found.append('measure %d voice %s: tie to pitch %d at %d starts nowhere'
                             % (w.measure, w.voice, w.pitch, w.start))
            open_ties.pop(key, None)
        if w.tie_start:
            open_ties[key] = w.start + w.duration
    found += ['voice %s: tie from pitch %d ending at %d is never stopped' % (v, p, t)
              for (v, p), t in open_ties.items()]
    return found


def inside_triplet(written, tick):
    return any(w.tuplet_start and w.start < tick < w.start + TICKS_PER_QUARTER for w in written)


def ledger_problems(written, staff_marks):
    found = []
    for w in written:
        if w.rest:
            continue
        clef, shift = ('G', 2) if w.staff == '1' else ('F', 4), 0
        for tick, staff, kind, value in sorted(staff_marks, key=lambda m: m[0]):
            if tick > w.start:
                break
            if staff == w.staff:
                if kind == 'clef':
                    clef = value
                else:
                    shift = value
        bottom, top = CLEF_LINES[clef]
        at = w.line - shift
        lines = (bottom - at) // 2 if at < bottom else (at - top) // 2 if at > top else 0
        if lines > MAX_LEDGER_LINES:
            found.append('measure %d staff %s: pitch %d at %d needs %d ledger lines'
                         % (w.measure, w.staff, w.pitch, w.start, lines))
    return found


def validate(paths):
    """xmllint's exit status and messages for `paths` checked against the
    MusicXML 4.0 schema, offline (a file that validates is named with
    ' validates')."""
    env = dict(os.environ, XML_CATALOG_FILES=os.path.join(SCHEMA, 'catalog.xml'))
    run = subprocess.run(['xmllint', '--nonet', '--noout', '--schema', os.path.join(SCHEMA, 'musicxml.xsd')]
                         + list(paths), capture_output=True, text=True, env=env)
    return run.returncode, run.stderr
