"""The figures musicmeasures.measure gives, read faster for the style
measures' thousand pieces: each file parsed in one pass, the sounding keys
of a piece held as one array of key counts (rows: stretches of time,
columns: keys) from which muddy, hollow and lowest keys and the pedalled
time are read at once, and each piece's own rows kept with the piece so a
second reading costs nothing.  tests/template/test_quickmeasures.py holds
every figure to musicmeasures' own.

Importable: load(path) -> musicmeasures.Piece, measure(pieces) -> figures,
per_piece(piece) -> {row: value}, spans(piece), pedal_seconds(piece),
weighted_median(lengths, values).
"""
import operator
import os
import statistics
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import musicmeasures as mm  # noqa: E402
import smf  # noqa: E402

LENGTH = [2, 2, 2, 2, 1, 1, 2]      # data bytes after status 0x80 .. 0xE0


def _events(body, index):
    """((tick, track, kind, a, b, c) of the events a piece is read from,
    the track's last tick): kind 0 note on/off (a status, b key, c
    velocity), 1 controller (b number, c value), 2 tempo (a microseconds),
    3 meter (a numerator, b the denominator's power of two)."""
    out, i, tick, status, size = [], 0, 0, None, len(body)
    while i < size:
        delta, i = smf.read_varlen(body, i)
        tick += delta
        first = body[i]
        if first == 0xFF or first in (0xF0, 0xF7):
            kind = body[i + 1] if first == 0xFF else None
            length, j = smf.read_varlen(body, i + 2 if first == 0xFF else i + 1)
            data = body[j:j + length]
            i = j + length
            if kind == 0x51:
                out.append((tick, index, 2, int.from_bytes(data, 'big'), 0, 0))
            elif kind == 0x58 and len(data) >= 2 and data[0]:
                out.append((tick, index, 3, data[0], data[1], 0))
            continue
        if first & 0x80:
            status, i = first, i + 1
        high = status & 0xF0
        a = body[i]
        b = body[i + 1] if LENGTH[(high >> 4) - 8] == 2 else 0
        i += LENGTH[(high >> 4) - 8]
        if high in (0x80, 0x90):
            if status & 0x0F != mm.DRUMS:
                out.append((tick, index, 0, status, a, b))
        elif high == 0xB0:
            out.append((tick, index, 1, status, a, b))
    return out, tick


def load(path):
    """The Piece musicmeasures.load reads from the file, read in one pass."""
    with open(path, 'rb') as f:
        buf = f.read()
    division = int.from_bytes(buf[12:14], 'big')
    events, index, end = [], 0, 0
    for kind, body in smf.chunks(buf):
        if kind == b'MTrk':
            track, last = _events(body, index)
            events += track
            end = max(end, last)
            index += 1
    events.sort(key=operator.itemgetter(0))       # stable: tracks in file order
    sounding, notes, pedal, tempo, meter = {}, [], [], [], []
    for tick, _, kind, a, b, c in events:
        if kind == 0:
            key = (a & 0x0F, b)
            starts = a & 0xF0 == 0x90 and c > 0
            if key in sounding:
                start, vel = sounding.pop(key)
                notes.append(smf.Note(start, tick, b, vel))
            if starts:
                sounding[key] = (tick, c)
        elif kind == 1 and b == mm.PEDAL:
            pedal.append((tick, c))
        elif kind == 2:
            tempo.append((tick, a))
        elif kind == 3:
            meter.append((tick, a * 4 * division // 2 ** b))
    notes += [smf.Note(start, end, key[1], vel) for key, (start, vel) in sounding.items()]
    return mm.piece_from(notes, pedal, division, tempo, name=os.path.basename(str(path)),
                         end=end, meter=meter)


def _seconds(piece, ticks):
    """piece.seconds of every tick, in the same arithmetic."""
    at = numpy.asarray(piece._tempo_ticks)
    k = numpy.searchsorted(at, ticks, side='right') - 1
    start = numpy.asarray(piece._tempo_secs)[k]
    rate = numpy.asarray([us for _, us in piece.tempo], dtype=float)[k]
    return start + (ticks - at[k]) * rate / 1e6 / piece.tpq


def _keys(piece):
    """(ticks where the sounding keys change, seconds of each stretch
    between them, whether each key sounds in each stretch, the key of the
    first column): columns span the piece's keys and four more."""
    cached = piece.__dict__.get('_quick_keys')
    if cached is not None:
        return cached
    starts = numpy.asarray([n.start for n in piece.notes], dtype=numpy.int64)
    stops = numpy.asarray(piece.sound_ends, dtype=numpy.int64)
    pitches = numpy.asarray([n.pitch for n in piece.notes], dtype=numpy.int64)
    keep = stops > starts
    starts, stops, pitches = starts[keep], stops[keep], pitches[keep]
    times = numpy.unique(numpy.concatenate([starts, stops]))
    low = int(pitches.min()) if len(pitches) else 0
    counts = numpy.zeros((len(times), int(pitches.max()) - low + 5 if len(pitches) else 0), dtype=numpy.int16)
    numpy.add.at(counts, (numpy.searchsorted(times, starts), pitches - low), 1)
    numpy.add.at(counts, (numpy.searchsorted(times, stops), pitches - low), -1)
    counts = numpy.cumsum(counts, axis=0, dtype=numpy.int16)[:-1]     # no widening: 10x faster
    secs = _seconds(piece, times)
    cached = piece.__dict__['_quick_keys'] = (times, secs[1:] - secs[:-1], counts > 0, low)
    return cached


def spans(piece):
    """(seconds, low mud, hollow, lowest key) of each stretch in which
    something sounds: the rows R4, R5 and R9 read from sounding_spans."""
    cached = piece.__dict__.get('_quick_spans')
    if cached is not None:
        return cached
    _, length, down, low = _keys(piece)
    heard = down.any(axis=1)
    down, length = down[heard], length[heard]
    mud = numpy.zeros(len(down), dtype=bool)
    for gap, below in mm.MUD_BELOW.items():
        below = max(0, min(below - low, down.shape[1] - gap))
        mud |= (down[:, :below] & down[:, gap:below + gap]).any(axis=1)
    keys = numpy.arange(down.shape[1], dtype=numpy.int16)
    last = numpy.maximum.accumulate(numpy.where(down, keys, numpy.int16(-1)), axis=1)
    before = numpy.concatenate([numpy.full((len(down), 1), -1, dtype=numpy.int16), last[:, :-1]], axis=1)
    hollow = (down & (before >= 0) & (keys - before >= 19)).any(axis=1)
    cached = piece.__dict__['_quick_spans'] = (length, mud, hollow, down.argmax(axis=1) + low)
    return cached


def pedal_seconds(piece):
    """musicmeasures.pedal_seconds: (seconds pedalled while something
    sounds, seconds something sounds)."""
    times, length, down, _ = _keys(piece)
    heard = down.any(axis=1)
    presses = mm.pedal_spans(piece)
    if not presses or not heard.any():
        return 0.0, float(length[heard].sum())
    lows = numpy.asarray([d for d, _ in presses])
    highs = numpy.asarray([u for _, u in presses])
    marks = numpy.unique(numpy.concatenate([times, lows, highs]))
    stretch = numpy.searchsorted(times, marks[:-1], side='right') - 1
    sounds = (stretch >= 0) & (stretch < len(heard)) & heard[numpy.clip(stretch, 0, len(heard) - 1)]
    pressed = (numpy.searchsorted(lows, marks[:-1], side='right')
               - numpy.searchsorted(highs, marks[:-1], side='right')) > 0
    secs = _seconds(piece, marks)
    return float(((secs[1:] - secs[:-1])[sounds & pressed]).sum()), float(length[heard].sum())


def per_piece(piece):
    """musicmeasures.PER_PIECE's rows of one piece, read once."""
    cached = piece.__dict__.get('_quick_rows')
    if cached is None:
        means = mm.bar_means(piece)               # read once for both of its rows
        arcs = {'R13 4-bar mean range': max(means) - min(means) if means else None,
                'R13 4-bar mean std': statistics.pstdev(means) if means else None}
        cached = piece.__dict__['_quick_rows'] = {name: arcs[name] if name in arcs else rule(piece)
                                                  for name, rule in mm.PER_PIECE}
    return cached


def weighted_median(lengths, values):
    """musicmeasures.weighted_median of (length, value) pairs given as two arrays."""
    order = numpy.argsort(values, kind='stable')
    run = numpy.cumsum(lengths[order])
    return int(values[order][numpy.searchsorted(run, run[-1] / 2)]) if len(run) else None


def span_sums(piece):
    """musicmeasures.span_sums, read from the sounding keys as arrays."""
    length, mud, hollow, low = spans(piece)
    return (float(length.sum()), float(length[mud].sum()), float(length[hollow].sum()),
            list(zip(length.tolist(), low.tolist())))


def measure(pieces):
    """musicmeasures.measure(pieces), figure for figure."""
    return mm.measure(pieces, spans=span_sums, pedal=pedal_seconds, rows=per_piece)
