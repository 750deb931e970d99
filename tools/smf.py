"""The one Standard MIDI File reader and writer of Palimora's tools and tests
(no dependencies).

read(path_or_bytes, strict=False) -> Midi with .format, .division and .tracks,
each track a list of Event(tick, kind, data): kind 'channel' (data = status +
data bytes), 'meta' (data = (type, payload)) or 'sysex'.

The lenient reading takes what a tolerant player would: running status goes on
across meta and system exclusive events, chunks of other kinds are skipped.
The strict reading accepts only a file written exactly by the rules, so that
the bytes a program wrote can be held to them: a six-byte header, exactly the
promised MTrk chunks and nothing after them, no running status after a meta or
system exclusive event, data bytes below 128, and every track closed by one
end-of-track event (FF 2F 00) that is its last event.  Either reading raises
SmfError on a file it cannot take.

write(tracks, division) -> bytes builds a file from tracks of (tick, message
bytes); notes(midi) pairs note starts with their ends, strictly or leniently.
"""
import collections
import os

Event = collections.namedtuple('Event', 'tick kind data')
Midi = collections.namedtuple('Midi', 'format division tracks')
Note = collections.namedtuple('Note', 'start end pitch velocity')

DATA_LENGTH = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}
END_OF_TRACK = 0x2F


class SmfError(ValueError):
    pass


def _byte(buf, i):
    if i >= len(buf):
        raise SmfError('event runs past the end of its track chunk')
    return buf[i]


def read_varlen(buf, i):
    """(the variable-length number at buf[i], the index after it)."""
    value = 0
    for _ in range(4):
        byte = _byte(buf, i)
        i += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, i
    raise SmfError('variable-length number longer than 4 bytes')


def _payload(buf, i, size):
    if i + size > len(buf):
        raise SmfError('event runs past the end of its track chunk')
    return bytes(buf[i:i + size]), i + size


def chunks(buf):
    """(kind, body) of each chunk of a file's bytes, in order."""
    i = 0
    while i < len(buf):
        if len(buf) - i < 8:
            raise SmfError('truncated chunk header')
        kind, size = bytes(buf[i:i + 4]), int.from_bytes(buf[i + 4:i + 8], 'big')
        if i + 8 + size > len(buf):
            raise SmfError('chunk %r runs past the end of the file' % kind)
        yield kind, buf[i + 8:i + 8 + size]
        i += 8 + size


def _track(body, strict):
    events, i, tick, status = [], 0, 0, None
    while i < len(body):
        if strict and events and events[-1].kind == 'meta' and events[-1].data[0] == END_OF_TRACK:
            raise SmfError('bytes after the end of track at tick %d' % tick)
        delta, i = read_varlen(body, i)
        tick += delta
        first = _byte(body, i)
        if first == 0xFF:
            kind = _byte(body, i + 1)
            size, j = read_varlen(body, i + 2)
            payload, i = _payload(body, j, size)
            events.append(Event(tick, 'meta', (kind, payload)))
            if strict:
                status = None
        elif first in (0xF0, 0xF7):
            size, j = read_varlen(body, i + 1)
            payload, i = _payload(body, j, size)
            events.append(Event(tick, 'sysex', payload))
            if strict:
                status = None
        else:
            if first & 0x80:
                if first >= 0xF0:
                    raise SmfError('system message status %02X in a track at tick %d' % (first, tick))
                status, i = first, i + 1
            elif status is None:
                raise SmfError('running status without a status byte at tick %d' % tick)
            data, i = _payload(body, i, DATA_LENGTH[status & 0xF0])
            if strict and any(b & 0x80 for b in data):
                raise SmfError('data byte above 127 at tick %d' % tick)
            events.append(Event(tick, 'channel', bytes([status]) + data))
    if strict and (not events or events[-1].kind != 'meta' or events[-1].data != (END_OF_TRACK, b'')):
        raise SmfError('track does not close with an end of track')
    return events


def read(source, strict=False):
    if isinstance(source, (bytes, bytearray)):
        buf = source
    else:
        with open(source, 'rb') as f:
            buf = f.read()
    parts = list(chunks(buf))
    if not chunks or parts[0][0] != b'MThd' or len(parts[0][1]) < 6:
        raise SmfError('no MThd header')
    head = parts[0][1]
    fmt, ntracks, division = (int.from_bytes(head[k:k + 2], 'big') for k in (0, 2, 4))
    if strict:
        if len(head) != 6:
            raise SmfError('header length %d, not 6' % len(head))
        if [kind for kind, _ in parts[1:]] != [b'MTrk'] * ntracks:
            raise SmfError('the header promises %d MTrk chunks; the file holds %s'
                           % (ntracks, [kind for kind, _ in parts[1:]]))
    tracks = [_track(body, strict) for kind, body in parts[1:] if kind == b'MTrk']
    if len(tracks) != ntracks:
        raise SmfError('header promises %d tracks, file has %d' % (ntracks, len(tracks)))
    return Midi(fmt, division, tracks)


def merged(midi):
    """All tracks' events in time order (stable within a tick)."""
    return sorted((e for t in midi.tracks for e in t), key=lambda e: e.tick)


def notes(midi, strict=True):
    """Pair note starts with their ends (a note-on of velocity 0 ends a note).
    Strictly, a restart of a sounding pitch or a note left sounding raises
    SmfError; leniently (recorded performances), a restart ends the note
    before it and a note never released ends at the file's last event."""
    sounding, out, last = {}, [], 0
    for e in merged(midi):
        last = e.tick
        if e.kind != 'channel' or e.data[0] & 0xF0 not in (0x80, 0x90):
            continue
        key = (e.data[0] & 0x0F, e.data[1])
        starts = e.data[0] & 0xF0 == 0x90 and e.data[2] > 0
        if key in sounding:
            if starts and strict:
                raise SmfError('pitch %d restarted at %d while sounding' % (key[1], e.tick))
            start, vel = sounding.pop(key)
            out.append(Note(start, e.tick, key[1], vel))
        if starts:
            sounding[key] = (e.tick, e.data[2])
    if sounding and strict:
        raise SmfError('notes left sounding: %s' % sorted(k[1] for k in sounding))
    out += [Note(start, last, key[1], vel) for key, (start, vel) in sounding.items()]
    return sorted(out)


def controls(midi, number=64):
    """(tick, value) of one controller, in file order."""
    return [(e.tick, e.data[2]) for e in merged(midi)
            if e.kind == 'channel' and e.data[0] & 0xF0 == 0xB0 and e.data[1] == number]


def pedal_spans(pedal, end):
    """(down, up) ticks of every press in (tick, value) events of the sustain
    pedal in time order: a value of 64 or more holds it down.  A press never
    lifted lasts until `end`."""
    spans, down = [], None
    for tick, value in pedal:
        if value >= 64 and down is None:
            down = tick
        elif value < 64 and down is not None:
            spans.append((down, tick))
            down = None
    if down is not None:
        spans.append((down, end))
    return spans


def varlen(value):
    """The variable-length bytes of a delta time or a length."""
    out = [value & 0x7F]
    while value > 0x7F:
        value >>= 7
        out.insert(0, 0x80 | (value & 0x7F))
    return bytes(out)


def meta(kind, payload=b''):
    """A meta event's bytes (FF, type, length, payload)."""
    return bytes([0xFF, kind]) + varlen(len(payload)) + payload


def write(tracks, division=960, format=None):
    """A Standard MIDI File from tracks of (tick, message bytes) in time
    order, each message written whole (no running status).  Every track is
    closed by an end of track at its last tick, unless it ends with one
    already; the format is 0 for one track and 1 for more, unless given."""
    if format is None:
        format = 0 if len(tracks) == 1 else 1
    out = b'MThd' + (6).to_bytes(4, 'big') + b''.join(
        x.to_bytes(2, 'big') for x in (format, len(tracks), division))
    for events in tracks:
        events = list(events)
        if not events or events[-1][1] != meta(END_OF_TRACK):
            events.append((events[-1][0] if events else 0, meta(END_OF_TRACK)))
        body, now = b'', 0
        for tick, data in events:
            if tick < now:
                raise ValueError('event at tick %d after tick %d' % (tick, now))
            body += varlen(tick - now) + data
            now = tick
        out += b'MTrk' + len(body).to_bytes(4, 'big') + body
    return out


def repo_root():
    return os.environ.get('PALIMORA_ROOT') or \
        os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
