#!/usr/bin/env python3
"""Many pieces saved in one run (--count), and the audio stage's edges: one
table of cases, each a scene in a scratch folder, the program's arguments,
and what must hold afterwards (status, console, bytes, the calls a preloaded
library traced). Runs as root: scenes mount file systems.
"""
import errno
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from runprogram import BANNER

PROGRAM = os.environ["PALIMORA"]
INTERFERENCE = os.environ["PALIMORA_INTERFERENCE"]
PLANTED_MODULE = os.environ["PALIMORA_PLANTED_MODULE"]
SANITIZED = os.environ.get("PALIMORA_SANITIZE") == "1"
PRELOAD = {"LD_PRELOAD": INTERFERENCE, "ASAN_OPTIONS": "verify_asan_link_order=0"}
OLD = b"the old piece\n"
MODULE_DIR = "lib/palimora/modules"  # beside bin/, where an installed program finds it


def soundfont(preset, samples):
    """A SoundFont of one preset (bank 0) playing one mono sample over every key."""
    def chunk(tag, data):
        return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def listed(kind, *chunks):
        return chunk(b"LIST", kind + b"".join(chunks))

    smpl = struct.pack(f"<{len(samples)}h", *samples) + b"\0" * 92  # 46 zero points after the sample
    name = b"piano".ljust(20, b"\0")
    pdta = listed(
        b"pdta",
        chunk(b"phdr", name + struct.pack("<HHHIII", preset, 0, 0, 0, 0, 0) +
              b"EOP".ljust(20, b"\0") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)),
        chunk(b"pbag", struct.pack("<HH", 0, 0) + struct.pack("<HH", 1, 0)),
        chunk(b"pmod", b"\0" * 10),
        chunk(b"pgen", struct.pack("<HH", 41, 0) + struct.pack("<HH", 0, 0)),  # instrument 0
        chunk(b"inst", name + struct.pack("<H", 0) + b"EOI".ljust(20, b"\0") + struct.pack("<H", 1)),
        chunk(b"ibag", struct.pack("<HH", 0, 0) + struct.pack("<HH", 2, 0)),
        chunk(b"imod", b"\0" * 10),
        chunk(b"igen", struct.pack("<HH", 54, 1) + struct.pack("<HH", 53, 0) + struct.pack("<HH", 0, 0)),
        chunk(b"shdr", name + struct.pack("<IIIIIbbHH", 0, len(samples), 8, len(samples) - 8, 44100, 60, 0, 0, 1) +
              b"EOS".ljust(20, b"\0") + struct.pack("<IIIIIbbHH", 0, 0, 0, 0, 0, 0, 0, 0, 0)))
    info = listed(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)), chunk(b"isng", b"EMU8000\0"),
                  chunk(b"INAM", b"test\0\0"))
    body = b"sfbk" + info + listed(b"sdta", chunk(b"smpl", smpl)) + pdta
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tone():
    return [int(12000 * ((i % 100) / 50 - 1)) for i in range(4000)]


class Scene:
    def __init__(self, root):
        self.root = root
        self.dir = os.path.join(root, "work")
        os.mkdir(self.dir)
        self.env = {}
        self.cwd = self.dir
        self.wrapper = []
        self.cleanup = []
        self.timeout = 120

    def path(self, name):
        return os.path.join(self.dir, name)

    def file(self, name, data=OLD):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def mount_tmpfs(self, where, options):
        os.makedirs(where, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], check=True)
        self.cleanup.append(lambda: subprocess.run(["umount", where], check=True))

    def trace(self):
        self.env.update(PRELOAD, PALIMORA_TRACE=os.path.join(self.root, "trace"))

    def traced(self):
        with open(self.env["PALIMORA_TRACE"]) as f:
            return [line.split() for line in f]


def said(*lines):
    return BANNER + b"".join(line.encode() + b"\n" for line in lines)


# --- the scenes: each returns the program's arguments ----------------------

def later_score_links_to_an_earlier_piece(s):
    os.symlink("piece-1.mid", s.path("b-2.musicxml"))
    return ["--count", "2", "--score", s.path("b.musicxml"), s.path("piece.mid"), "3", "7"]


def refused_before_composing(message, untouched=None):
    def check(t, s, run):
        t.assertEqual((run.returncode, run.stdout, run.stderr), (255, said(message.format(d=s.dir)), b""))
        t.assertIsNone(s.read("piece-1.mid"))
        t.assertIsNone(s.read("p.mid"))
        if untouched:
            t.assertEqual(s.read(untouched), soundfont(0, tone()))
    return check


def score_named_as_the_soundfont(s):
    s.file("font.xml", soundfont(0, tone()))  # a SoundFont under a score's name
    return ["--soundfont", s.path("font.xml"), "--audio", s.path("a.wav"), "--score", s.path("font.xml"),
            s.path("p.mid"), "4", "7"]


def later_piece_named_as_the_soundfont(s):
    s.file("piece-2.mid", soundfont(0, tone()))
    return ["--count", "2", "--soundfont", s.path("piece-2.mid"), "--audio", s.path("a.ogg"), s.path("piece.mid"),
            "3", "7"]


def wav_with_two_names_and_a_read_error(s):
    s.file("a.wav")
    os.link(s.path("a.wav"), s.path("other.wav"))
    # The first reads of the render kept aside fail for a bad disk block.
    s.env.update(PRELOAD, PALIMORA_FAIL_PREAD_AT="3")
    return ["--audio", s.path("a.wav"), s.path("piece.mid"), "3", "7"]


def both_wav_names_hold_the_old_file(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (255, said(f"File saved: {s.dir}/piece.mid",
                                                           f"Error: cannot write {s.dir}/a.wav!")))
    t.assertEqual((s.read("a.wav"), s.read("other.wav")), (OLD, OLD))


def batch_traced(s):
    s.trace()
    return ["--count", "100", s.path("piece.mid"), "3", "7"]


def data_flushed_in_few_flushes_before_the_names(t, s, run):
    t.assertEqual(run.returncode, 0)
    calls = s.traced()
    device = ["syncfs", str(os.stat(s.dir).st_dev)]
    flushes = [i for i, call in enumerate(calls) if call == device]
    renames = [i for i, call in enumerate(calls) if call[0] == "rename"]
    t.assertEqual(len(renames), 101)  # the pieces and the manifest
    t.assertLess(flushes[0], renames[0])  # the data on the disk before any name
    t.assertEqual(flushes[-1], len(calls) - 1)  # the names on the disk before "saved"
    t.assertLessEqual(len(flushes), 4)
    t.assertEqual([c for c in calls if c[0] not in ("rename", "syncfs")], [])  # no flush of a file or folder each

def second_piece_on_another_file_system(s):
    other = os.path.join(s.root, "other")
    s.mount_tmpfs(other, "size=1m")
    s.other = other
    os.symlink(os.path.join(other, "two.mid"), s.path("piece-2.mid"))
    s.trace()
    return ["--count", "3", s.path("piece.mid"), "3", "7"]


def both_file_systems_flushed(t, s, run):
    t.assertEqual((run.returncode, run.stdout),
                  (0, said(f"Files saved: 3 of 3, {s.dir}/piece-1.mid to {s.dir}/piece-3.mid")))
    synced = {call[1] for call in s.traced() if call[0] == "syncfs"}
    t.assertTrue({str(os.stat(s.dir).st_dev), str(os.stat(s.other).st_dev)} <= synced, synced)


def terminated_mid_batch(s):
    s.trace()
    # Piece 3's name is looked at twice as the names are compared, then as it is saved.
    s.env.update(PALIMORA_RAISE_AT="look-piece-3.mid", PALIMORA_RAISE_SKIP="2", PALIMORA_RAISE="15")
    return ["--count", "5", s.path("piece.mid"), "3", "7"]


def saved_pieces_flushed_and_named_before_ending(t, s, run):
    t.assertEqual(run.returncode, -15)
    device = ["syncfs", str(os.stat(s.dir).st_dev)]
    t.assertEqual(s.traced(), [device, ["rename"], ["rename"], device])
    t.assertEqual([s.read(f"piece-{k}.mid") is not None for k in range(1, 6)], [True, True, False, False, False])
    t.assertEqual([name for name in os.listdir(s.dir) if name.startswith(".")], [])


def module_planted_beside_the_working_directory_without_proc(s):
    if SANITIZED:
        raise unittest.SkipTest("a sanitizer build's leak check ends with an error without /proc")
    work = os.path.join(s.root, "W", "work")
    os.makedirs(work)
    os.makedirs(os.path.join(s.root, "W", MODULE_DIR))
    shutil.copy(PLANTED_MODULE, os.path.join(s.root, "W", MODULE_DIR, "palimora-audio.so"))
    s.cwd = work
    s.env["PALIMORA_PLANTED_MARK"] = os.path.join(s.root, "planted-code-ran")
    s.wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 'mount -t tmpfs none /proc && exec "$@"', "sh"]
    return ["--audio", "a.wav", "p.mid", "3", "7"]


def audio_refused_without_proc(t, s, run):
    t.assertFalse(os.path.exists(s.env["PALIMORA_PLANTED_MARK"]))
    t.assertEqual((run.returncode, run.stdout), (255, said(
        "Error: the audio stage palimora-audio.so is looked for beside the program, "
        "whose path cannot be known without /proc!")))


def soundfont_of(preset, samples):
    def setup(s):
        s.file("font.sf2", soundfont(preset, samples))
        return ["--soundfont", s.path("font.sf2"), "--audio", s.path("a.wav"), s.path("p.mid"), "3", "7"]
    return setup


def refused_naming_the_soundfont(t, s, run):
    t.assertEqual((run.returncode, run.stdout),
                  (255, said(f"Error: the SoundFont {s.dir}/font.sf2 has no piano (bank 0, preset 0)!")))
    t.assertIsNone(s.read("p.mid"))


def saved_but_not_the_silent_audio(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (255, said(f"File saved: {s.dir}/p.mid",
                                                           f"Error: cannot write {s.dir}/a.wav!")))
    t.assertEqual(run.stderr, f"palimora: {s.dir}/a.wav: the SoundFont {s.dir}/font.sf2 gives the piano no sound "
                  "that can be measured\n".encode())
    t.assertIsNone(s.read("a.wav"))


def soundfont_replaced_mid_batch(by):
    def setup(s):
        s.file("font.sf2", soundfont(0, tone()))
        s.font_inode = os.stat(s.path("font.sf2")).st_ino
        if by == "a FIFO":
            os.mkfifo(s.path("other"))
        else:
            s.file("other", b"not a SoundFont any more\n")
        # Once piece 2's MIDI file is being saved: its name is looked at
        # twice as the names are compared first.
        s.env.update(PRELOAD, PALIMORA_SWAP_NAME="p-2.mid", PALIMORA_SWAP_SKIP="2",
                     PALIMORA_SWAP_FROM=s.path("other"), PALIMORA_SWAP_TO=s.path("font.sf2"))
        s.timeout = 60
        return ["--count", "3", "--soundfont", s.path("font.sf2"), "--audio", s.path("a.ogg"), s.path("p.mid"), "3",
                "7"]
    return setup


def every_piece_played_on_the_soundfont_opened_first(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (0, said(f"Files saved: 3 of 3, {s.dir}/p-1.mid to {s.dir}/p-3.mid",
                                                         f"Files saved: 3 of 3, {s.dir}/a-1.ogg to {s.dir}/a-3.ogg")))
    t.assertNotEqual(os.stat(s.path("font.sf2")).st_ino, s.font_inode)  # the swap did happen


def both_saved(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (0, said(f"File saved: {s.dir}/p.mid", f"File saved: {s.dir}/a.wav")))


def wav_past_four_gibibytes(s):
    s.mount_tmpfs(os.path.join(s.root, "tmp"), "size=16m")  # no room to render it all
    s.env["TMPDIR"] = os.path.join(s.root, "tmp")
    s.timeout = 60
    return ["--tempo", "40", "--audio", s.path("big.wav"), s.path("big.mid"), "4200", "7"]


def wav_refused_before_rendering(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (255, said(f"File saved: {s.dir}/big.mid",
                                                           f"Error: cannot write {s.dir}/big.wav!")))
    t.assertRegex(run.stderr, rb"^palimora: .*/big.wav: a WAV file holds at most 4 GiB, and this piece's audio may "
                  rb"take 4\.\d GiB: name a \.flac or \.ogg file instead\n\Z")
    t.assertIsNone(s.read("big.wav"))


def temporary_folder(kind):
    def setup(s):
        folder = os.path.join(s.root, "tmp")
        if kind == "a file":
            with open(folder, "wb"):
                pass
        elif kind == "read-only":
            s.mount_tmpfs(folder, "size=1m,ro")
        elif kind == "full":
            s.mount_tmpfs(folder, "size=64k")
        s.env["TMPDIR"] = folder
        return ["--audio", s.path("a.flac"), s.path("p.mid"), "3", "7"]
    return setup


def reason_names_tmpdir(error):
    def check(t, s, run):
        t.assertEqual((run.returncode, run.stdout), (255, said(f"File saved: {s.dir}/p.mid",
                                                               f"Error: cannot write {s.dir}/a.flac!")))
        t.assertEqual(run.stderr, f"palimora: {s.dir}/a.flac: cannot keep the rendering in TMPDIR ({s.root}/tmp): "
                      f"{os.strerror(error)}\n".encode())
        t.assertIsNone(s.read("a.flac"))
    return check


def threads_cannot_start(s):
    if SANITIZED:
        raise unittest.SkipTest("a sanitizer build starts threads through the sanitizers' own pthread_create")
    s.env.update(PRELOAD, PALIMORA_FAIL_THREADS="1")
    return ["--count", "3", "--audio", s.path("a.ogg"), s.path("p.mid"), "8", "7"]


def out_of_memory_end(t, s, run):
    t.assertEqual((run.returncode, run.stdout), (255, said("Error: not enough memory!")))


def full_disk(s):
    s.mount_tmpfs(s.dir, "size=64k")
    return ["--count", "1000", s.path("p.mid"), "1", "1"]


def batch_gives_up(t, s, run):
    saved = len(os.listdir(s.dir))
    lines = run.stdout[len(BANNER):].decode().splitlines()
    t.assertEqual(run.returncode, 255)
    t.assertEqual(lines[-3:], [f"Error: 3 pieces in a row failed for the same reason: the other {1000 - saved - 3} "
                               "are not attempted!",
                               f"Error: cannot write {s.dir}/p.tsv!",  # the manifest, on the same full disk
                               f"Files saved: {saved} of 1000, {s.dir}/p-0001.mid to {s.dir}/p-1000.mid"])
    t.assertEqual(len(lines), 6)
    t.assertEqual(run.stderr.count(b"No space left on device\n"), 4)


# name, scene (returns the arguments), check
CASES = [
    ("a later piece's score is a link to an earlier piece's MIDI file", later_score_links_to_an_earlier_piece,
     refused_before_composing("Error: the score {d}/b-2.musicxml names the MIDI file {d}/piece-1.mid!")),
    ("the score named as the SoundFont", score_named_as_the_soundfont,
     refused_before_composing("Error: the score {d}/font.xml names the SoundFont {d}/font.xml!", "font.xml")),
    ("a later piece named as the SoundFont", later_piece_named_as_the_soundfont,
     refused_before_composing("Error: the MIDI file {d}/piece-2.mid names the SoundFont {d}/piece-2.mid!",
                              "piece-2.mid")),
    ("a WAV with two names and a read error of its render", wav_with_two_names_and_a_read_error,
     both_wav_names_hold_the_old_file),
    ("a batch flushes each file's data before its name", batch_traced,
     data_flushed_in_few_flushes_before_the_names),
    ("a batch flushes every file system it wrote to", second_piece_on_another_file_system, both_file_systems_flushed),
    ("SIGTERM mid-batch flushes what was saved", terminated_mid_batch, saved_pieces_flushed_and_named_before_ending),
    ("without /proc no module is looked for near the working directory",
     module_planted_beside_the_working_directory_without_proc, audio_refused_without_proc),
    ("a SoundFont without a piano", soundfont_of(1, tone()), refused_naming_the_soundfont),
    ("a SoundFont whose piano is silent", soundfont_of(0, [0] * 4000), saved_but_not_the_silent_audio),
    ("a SoundFont of one sounding sample", soundfont_of(0, tone()), both_saved),
    ("the SoundFont overwritten mid-batch", soundfont_replaced_mid_batch("another file"),
     every_piece_played_on_the_soundfont_opened_first),
    ("the SoundFont replaced by a FIFO mid-batch", soundfont_replaced_mid_batch("a FIFO"),
     every_piece_played_on_the_soundfont_opened_first),
    ("a WAV past 4 GiB", wav_past_four_gibibytes, wav_refused_before_rendering),
    ("TMPDIR missing", temporary_folder("missing"), reason_names_tmpdir(errno.ENOENT)),
    ("TMPDIR a file", temporary_folder("a file"), reason_names_tmpdir(errno.ENOTDIR)),
    ("TMPDIR read-only", temporary_folder("read-only"), reason_names_tmpdir(errno.EROFS)),
    ("TMPDIR full", temporary_folder("full"), reason_names_tmpdir(errno.ENOSPC)),
    ("threads of the synthesizer cannot start", threads_cannot_start, out_of_memory_end),
    ("a batch on a full disk", full_disk, batch_gives_up),
]


class BatchCases(unittest.TestCase):
    def test_table(self):
        if os.geteuid() != 0:
            self.skipTest("the scenes mount file systems, which needs root")
        for name, setup, check in CASES:
            with self.subTest(case=name):
                root = tempfile.mkdtemp(prefix="palimora-batch-")
                s = Scene(root)
                try:
                    arguments = setup(s)
                    run = subprocess.run(s.wrapper + [PROGRAM] + arguments, capture_output=True, cwd=s.cwd,
                                         env={**os.environ, **s.env}, timeout=s.timeout)
                    check(self, s, run)
                finally:
                    for undo in reversed(s.cleanup):
                        undo()
                    shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
