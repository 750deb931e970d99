"""A minimal Standard MIDI File reader of our own, from the bytes up.

It knows only what a Palimora file may hold and rejects anything else, so that
the clients' readings can be compared with an independent one.
"""

import struct


class SmfError(ValueError):
    pass


def _varlen(data, pos):
    value = 0
    for count in range(4):
        if pos >= len(data):
            raise SmfError("delta time runs past the end of the track")
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos
    raise SmfError("delta time longer than four bytes")


def read_smf(data):
    """Returns (format, division, tempo, events, end_tick).

    events lists (tick, kind, number, value) in file order, kind being
    'note_on', 'note_off' or 'control_change'; tick is absolute."""
    if len(data) < 14 or data[:4] != b"MThd":
        raise SmfError("no MThd chunk")
    length, fmt, ntracks, division = struct.unpack(">IHHH", data[4:14])
    if length != 6:
        raise SmfError("header length %d" % length)
    if ntracks != 1:
        raise SmfError("%d tracks" % ntracks)
    pos = 14
    if data[pos:pos + 4] != b"MTrk":
        raise SmfError("no MTrk chunk")
    (track_length,) = struct.unpack(">I", data[pos + 4:pos + 8])
    pos += 8
    end = pos + track_length
    if end != len(data):
        raise SmfError("track length %d leaves %d bytes over" % (track_length, len(data) - end))

    tick = 0
    status = None
    tempo = None
    events = []
    end_tick = None
    while pos < end:
        if end_tick is not None:
            raise SmfError("bytes after the end of track")
        delta, pos = _varlen(data, pos)
        tick += delta
        byte = data[pos]
        if byte == 0xFF:
            kind, pos = data[pos + 1], pos + 2
            size, pos = _varlen(data, pos)
            body, pos = data[pos:pos + size], pos + size
            status = None
            if kind == 0x51 and size == 3 and tick == 0 and not events and tempo is None:
                tempo = int.from_bytes(body, "big")
            elif kind == 0x2F and size == 0:
                end_tick = tick
            else:
                raise SmfError("unexpected meta event %02X at tick %d" % (kind, tick))
            continue
        if byte & 0x80:
            status, pos = byte, pos + 1
        elif status is None:
            raise SmfError("running status without a status at tick %d" % tick)
        first, second = data[pos], data[pos + 1]
        pos += 2
        if first > 127 or second > 127:
            raise SmfError("data byte above 127 at tick %d" % tick)
        kind = {0x90: "note_on", 0x80: "note_off", 0xB0: "control_change"}.get(status)
        if kind is None:
            raise SmfError("status %02X at tick %d" % (status, tick))
        events.append((tick, kind, first, second))
    if pos != end or end_tick is None:
        raise SmfError("track does not close with an end of track")
    if tempo is None:
        raise SmfError("no tempo at tick 0")
    return fmt, division, tempo, events, end_tick
