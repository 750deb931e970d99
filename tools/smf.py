"""A small Standard MIDI File reader for the template tests (no dependencies).

read(path_or_bytes) -> Midi with .format, .division and .tracks, each track a
list of Event(tick, kind, data): kind 'channel' (data = status + data bytes),
'meta' (data = (type, payload)) or 'sysex'.
"""
import collections
import os

Event = collections.namedtuple('Event', 'tick kind data')
Midi = collections.namedtuple('Midi', 'format division tracks')
Note = collections.namedtuple('Note', 'start end pitch velocity')

DATA_LENGTH = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}


class SmfError(ValueError):
    pass


def _varlen(buf, i):
    value = 0
    for _ in range(4):
        byte = buf[i]
        i += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, i
    raise SmfError('variable-length number longer than 4 bytes')


def _chunks(buf):
    i = 0
    while i < len(buf):
        if len(buf) - i < 8:
            raise SmfError('truncated chunk header')
        kind, size = buf[i:i + 4], int.from_bytes(buf[i + 4:i + 8], 'big')
        if i + 8 + size > len(buf):
            raise SmfError('chunk %r runs past the end of the file' % kind)
        yield kind, buf[i + 8:i + 8 + size]
        i += 8 + size


def _track(body):
    events, i, tick, status = [], 0, 0, None
    while i < len(body):
        delta, i = _varlen(body, i)
        tick += delta
        first = body[i]
        if first == 0xFF:
            kind, (size, j) = body[i + 1], _varlen(body, i + 2)
            events.append(Event(tick, 'meta', (kind, bytes(body[j:j + size]))))
            i, status = j + size, None
        elif first in (0xF0, 0xF7):
            size, j = _varlen(body, i + 1)
            events.append(Event(tick, 'sysex', bytes(body[j:j + size])))
            i, status = j + size, None
        else:
            if first & 0x80:
                status, i = first, i + 1
            elif status is None:
                raise SmfError('running status without a status byte')
            n = DATA_LENGTH[status & 0xF0]
            events.append(Event(tick, 'channel', bytes([status]) + bytes(body[i:i + n])))
            i += n
    return events


def read(source):
    if isinstance(source, (bytes, bytearray)):
        buf = source
    else:
        with open(source, 'rb') as f:
            buf = f.read()
    chunks = list(_chunks(buf))
    if not chunks or chunks[0][0] != b'MThd' or len(chunks[0][1]) < 6:
        raise SmfError('no MThd header')
    head = chunks[0][1]
    fmt, ntracks, division = (int.from_bytes(head[k:k + 2], 'big') for k in (0, 2, 4))
    tracks = [_track(body) for kind, body in chunks[1:] if kind == b'MTrk']
    if len(tracks) != ntracks:
        raise SmfError('header promises %d tracks, file has %d' % (ntracks, len(tracks)))
    return Midi(fmt, division, tracks)


def merged(midi):
    """All tracks' events in time order (stable within a tick)."""
    return sorted((e for t in midi.tracks for e in t), key=lambda e: e.tick)


def notes(midi):
    """Pair note starts with their ends.  Raises SmfError on a restart of a
    sounding pitch or on a note left sounding."""
    sounding, out = {}, []
    for e in merged(midi):
        if e.kind != 'channel' or e.data[0] & 0xF0 not in (0x80, 0x90):
            continue
        key = (e.data[0] & 0x0F, e.data[1])
        if e.data[0] & 0xF0 == 0x90 and e.data[2] > 0:
            if key in sounding:
                raise SmfError('pitch %d restarted at %d while sounding' % (key[1], e.tick))
            sounding[key] = (e.tick, e.data[2])
        elif key in sounding:
            start, vel = sounding.pop(key)
            out.append(Note(start, e.tick, key[1], vel))
    if sounding:
        raise SmfError('notes left sounding: %s' % sorted(k[1] for k in sounding))
    return sorted(out)


def controls(midi, number=64):
    """(tick, value) of one controller, in file order."""
    return [(e.tick, e.data[2]) for e in merged(midi)
            if e.kind == 'channel' and e.data[0] & 0xF0 == 0xB0 and e.data[1] == number]


def repo_root():
    return os.environ.get('PALIMORA_ROOT') or \
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
