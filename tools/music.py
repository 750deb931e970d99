"""The music the Python tools and tests share, each fact once: the clock
(MIDI ticks, 960 to the quarter note; the two-beat segment the template is
cut into and a piece plays one Pattern over; the 4/4 bar), note names, and
the notation resource (resources/palimoranotation, and the test fixtures
written the same way).

    import music
    music.SEGMENT                               # 1920
    music.note_number('Bb4')                    # 70
    for segment in music.read_notation('resources/palimoranotation'):
        segment.index, segment.token, segment.level, segment.chords
        for event in segment.events:            # music.Note or music.Pedal
            ...
"""
import collections

QUARTER = 960              # ticks a quarter note
SEGMENT = 2 * QUARTER      # ticks a segment
BAR = 2 * SEGMENT          # ticks a 4/4 bar

# ---------------------------------------------------------------- note names
LETTERS = 'CDEFGAB'
STEPS = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}   # semitones above C
ALTERS = {'#': 1, 'b': -1}


def pitch_class(name):
    """'C' -> 0, 'Bb' -> 10, 'B#' -> 0: a letter and its accidentals."""
    return (STEPS[name[0]] + sum(ALTERS[a] for a in name[1:])) % 12


def note_number(name):
    """'C4' -> 60, 'Bb1' -> 34, 'G#4' -> 68, 'C-1' -> 0: a letter, its
    accidentals and the octave (middle C is C4)."""
    letters = name.rstrip('0123456789').rstrip('-')
    return 12 * (int(name[len(letters):]) + 1) + STEPS[letters[0]] + sum(ALTERS[a] for a in letters[1:])


# ---------------------------------------------------------------- notation
NOTATION_HEADER = 'palimoranotation 1'

# A template segment as written: its number, chord token, dynamic level and
# chord symbols ('Fm/C', or 'C@960' for one that starts later), and its
# learnable events in the track's order.
Segment = collections.namedtuple('Segment', 'index token level chords events')
# A written note: its start and length in ticks from the segment start, its
# staff and voice (1 or 2 each) and its spelled name ('Bb4').
Note = collections.namedtuple('Note', 'start length staff voice name')
# A pedal change: ticks from the segment start, the controller value.
Pedal = collections.namedtuple('Pedal', 'start value')


def parse_notation(text):
    """The segments of a notation text; ValueError where it is not one."""
    lines = text.split('\n')
    if lines[-1] != '' or '\r' in text:
        raise ValueError('a notation has LF line ends, its last line ended')
    if lines[0] != NOTATION_HEADER:
        raise ValueError('not a notation: %r' % lines[0])
    segments = []
    for number, line in enumerate(lines[1:-1], 2):
        fields = line.split(' ')
        kind = fields[0]
        if kind.startswith('#'):
            continue
        try:
            if kind == 'segment':
                segments.append(Segment(int(fields[1]), fields[2], fields[3], fields[4:], []))
            elif kind == 'note' and len(fields) == 6:
                segments[-1].events.append(Note(*(int(f) for f in fields[1:5]), fields[5]))
            elif kind == 'pedal' and len(fields) == 3:
                segments[-1].events.append(Pedal(int(fields[1]), int(fields[2])))
            else:
                raise ValueError(kind)
        except (ValueError, IndexError):
            raise ValueError('line %d is not notation: %r' % (number, line)) from None
    return segments


def read_notation(path):
    with open(path, 'rb') as f:
        return parse_notation(f.read().decode('ascii'))
