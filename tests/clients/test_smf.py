"""tools/smf.py, the reader the other tests trust, held to hand-made files.

Each row is a file written byte by byte, with what the lenient and the strict
reading must make of it: the events of its tracks, or REJECTED.

    /usr/bin/python3 tests/clients/test_smf.py -v
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import smf  # noqa: E402
from smf import Event  # noqa: E402

REJECTED = "rejected"

# Format 0, one track, 960 ticks per quarter note.
HEAD = b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xc0"
TEMPO = b"\x00\xff\x51\x03\x07\xa1\x20"            # 500000 us a quarter, at tick 0
END = b"\x00\xff\x2f\x00"


def mtrk(body):
    return b"MTrk" + len(body).to_bytes(4, "big") + body


# Note 60 on at tick 0, ended at tick 480 by running status with velocity 0.
NOTE = b"\x00\x90\x3c\x40\x83\x60\x3c\x00"
GOOD = HEAD + mtrk(TEMPO + NOTE + END)
GOOD_EVENTS = [[
    Event(0, "meta", (0x51, b"\x07\xa1\x20")),
    Event(0, "channel", b"\x90\x3c\x40"),
    Event(480, "channel", b"\x90\x3c\x00"),
    Event(480, "meta", (0x2F, b"")),
]]

CASES = [
    # name, file, lenient reading, strict reading
    ("well formed", GOOD, GOOD_EVENTS, GOOD_EVENTS),
    ("chunk of another kind after the track",
     GOOD + b"JUNK\x00\x00\x00\x02ab", GOOD_EVENTS, REJECTED),
    ("bytes too few for a chunk after the track", GOOD + b"\x00\x00", REJECTED, REJECTED),
    ("running status after a meta event",
     HEAD + mtrk(b"\x00\x90\x3c\x40\x00\xff\x01\x00\x10\x3c\x00" + END),
     [[Event(0, "channel", b"\x90\x3c\x40"), Event(0, "meta", (0x01, b"")),
       Event(16, "channel", b"\x90\x3c\x00"), Event(16, "meta", (0x2F, b""))]],
     REJECTED),
    ("running status after system exclusive",
     HEAD + mtrk(b"\x00\x90\x3c\x40\x00\xf0\x01\xf7\x10\x3c\x00" + END),
     [[Event(0, "channel", b"\x90\x3c\x40"), Event(0, "sysex", b"\xf7"),
       Event(16, "channel", b"\x90\x3c\x00"), Event(16, "meta", (0x2F, b""))]],
     REJECTED),
    # System common and real-time messages have no place in a file.
    ("system-common status byte", HEAD + mtrk(b"\x00\xf2\x00\x00" + END), REJECTED, REJECTED),
    ("running status with no status before it",
     HEAD + mtrk(b"\x00\x3c\x40" + END), REJECTED, REJECTED),
    ("header chunk longer than six bytes",
     b"MThd\x00\x00\x00\x08\x00\x00\x00\x01\x03\xc0\x00\x00" + mtrk(TEMPO + NOTE + END),
     GOOD_EVENTS, REJECTED),
    ("header chunk shorter than six bytes",
     b"MThd\x00\x00\x00\x04\x00\x00\x00\x01" + mtrk(END), REJECTED, REJECTED),
    ("track chunk running past the end of the file",
     HEAD + b"MTrk\x00\x00\x00\x10\x00\x90", REJECTED, REJECTED),
    ("event cut off by the end of its chunk", HEAD + mtrk(b"\x00\x90\x3c"), REJECTED, REJECTED),
    ("meta event longer than its chunk", HEAD + mtrk(b"\x00\xff\x01\x05\x41"), REJECTED, REJECTED),
    ("no end of track",
     HEAD + mtrk(b"\x00\x90\x3c\x40\x83\x60\x80\x3c\x00"),
     [[Event(0, "channel", b"\x90\x3c\x40"), Event(480, "channel", b"\x80\x3c\x00")]],
     REJECTED),
    ("end of track with a payload",
     HEAD + mtrk(b"\x00\xff\x2f\x01\x00"), [[Event(0, "meta", (0x2F, b"\x00"))]], REJECTED),
    ("events after the end of track",
     HEAD + mtrk(END + b"\x00\x90\x3c\x40"),
     [[Event(0, "meta", (0x2F, b"")), Event(0, "channel", b"\x90\x3c\x40")]],
     REJECTED),
    ("data byte above 127",
     HEAD + mtrk(b"\x00\x90\x3c\xc0" + END),
     [[Event(0, "channel", b"\x90\x3c\xc0"), Event(0, "meta", (0x2F, b""))]],
     REJECTED),
    ("fewer tracks than the header promises",
     b"MThd\x00\x00\x00\x06\x00\x01\x00\x02\x03\xc0" + mtrk(END), REJECTED, REJECTED),
    ("delta time of five bytes", HEAD + mtrk(b"\x81\x81\x81\x81\x01\xff\x2f\x00"), REJECTED, REJECTED),
    ("delta time of four bytes",
     HEAD + mtrk(b"\x81\x80\x80\x00\xff\x2f\x00"),
     [[Event(0x200000, "meta", (0x2F, b""))]], [[Event(0x200000, "meta", (0x2F, b""))]]),
]


class ReaderTest(unittest.TestCase):

    def test_cases(self):
        for name, data, lenient, strict in CASES:
            for mode, expected in (("lenient", lenient), ("strict", strict)):
                with self.subTest(name, mode=mode):
                    if expected is REJECTED:
                        with self.assertRaises(smf.SmfError):
                            smf.read(data, strict=(mode == "strict"))
                    else:
                        midi = smf.read(data, strict=(mode == "strict"))
                        self.assertEqual(midi.tracks, expected)

    def test_header_fields(self):
        midi = smf.read(b"MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xe0" + mtrk(END) + mtrk(END),
                        strict=True)
        self.assertEqual((midi.format, midi.division, len(midi.tracks)), (1, 480, 2))


if __name__ == "__main__":
    unittest.main()
