#!/usr/bin/env python3
"""The program saving a piece over every kind of entry that can stand at the
path, as root and as the unprivileged user 65534 (through setpriv), with
signals, full disks, limits and other saves at work; and standard output.

One table: each case sets up a scene, runs the program once per user and
checks the exit status, the console output, the bytes at the path and that no
hidden temporary file is left beside it. A preloaded library
(SaveInterference.cpp) swaps entries, raises signals and traces calls at
exact points of the save.
"""
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

from runprogram import BANNER

PROGRAM = os.environ["PALIMORA"]
INTERFERENCE = os.environ["PALIMORA_INTERFERENCE"]
MEMORY_FAILURE = os.environ["PALIMORA_MEMORY_FAILURE"]
SANITIZED = os.environ.get("PALIMORA_SANITIZE") == "1"
with open(os.path.join(os.environ["PALIMORA_GOLDEN_DIR"], "seed7-beats3.mid"), "rb") as golden:
    PIECE = golden.read()  # what "palimora PATH 3 7" must write
ARGS = ["3", "7"]
NOBODY = 65534
# A sanitizer build insists on coming first among preloaded libraries.
PRELOAD = {"LD_PRELOAD": INTERFERENCE, "ASAN_OPTIONS": "verify_asan_link_order=0"}
OLD = b"the old piece\n"
SECRET = b"root only\n"
USERS = {"root": 0, "nobody": NOBODY}


def command(user, argv):
    if user == "root":
        return argv
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + argv


def lsattr(path):
    return subprocess.run(["lsattr", "-d", path], check=True, capture_output=True).stdout.split()[0]


def acl_of(path):
    return subprocess.run(["getfacl", "-c", "-p", path], check=True, capture_output=True).stdout


class Scene:
    """A scratch directory owned by the user under test, and what a case puts in it."""

    def __init__(self, root, user):
        self.user = user
        self.uid = USERS[user]
        self.root = root
        self.dir = os.path.join(root, "work")
        os.mkdir(self.dir, 0o755)
        os.chown(self.dir, self.uid, self.uid)
        self.name = "piece.mid"  # the entry whose bytes are checked, in self.dir
        self.target = None       # the path given to the program; default dir/name
        self.env = {}
        self.limits = []
        self.cwd_fd = None
        self.cleanup = []
        self.options = []        # the program's options, before the path
        self.stdout = None       # None: a pipe; "closed"; or (name in dir, open flags)
        self.console_on_stderr = False

    def mount_tmpfs(self, size):
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", self.dir], check=True)
        os.chown(self.dir, self.uid, self.uid)
        self.cleanup.append(lambda: subprocess.run(["umount", self.dir], check=True))

    def path(self, name):
        return os.path.join(self.dir, name)

    def file(self, name, data=OLD, mode=0o644, owner=None):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, self.uid if owner is None else owner, self.uid if owner is None else owner)
        os.chmod(path, mode)
        return os.stat(path)

    def link(self, name, points_to, owner=None):
        os.symlink(points_to, self.path(name))
        os.lchown(self.path(name), self.uid if owner is None else owner, self.uid if owner is None else owner)

    def directory_fd(self):
        return os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)


# --- the scenes -----------------------------------------------------------

def nothing_there(s):
    pass


def existing_file(s):
    s.old = s.file("piece.mid")


def acl_and_xattr(s):
    s.file("piece.mid", mode=0o640)
    subprocess.run(["setfacl", "-m", "u:nobody:rw,g::r--", s.path("piece.mid")], check=True)
    subprocess.run(["setfattr", "-n", "user.origin", "-v", "kept", s.path("piece.mid")], check=True)
    s.acl = acl_of(s.path("piece.mid"))


def default_acl(s):
    subprocess.run(["setfacl", "-d", "-m", "u:nobody:rw,g::r--,o::---", s.dir], check=True)
    # The file touch makes under the same user and umask is the reference.
    subprocess.run(command(s.user, ["touch", s.path("by-touch")]), check=True, preexec_fn=lambda: os.umask(0o022))
    s.acl = acl_of(s.path("by-touch"))
    os.unlink(s.path("by-touch"))


def file_size_limit(s):
    s.file("piece.mid")
    s.args = ["2000", "42"]  # about 280 KiB
    s.limits = [(resource.RLIMIT_FSIZE, 100 * 1024)]


def signal_at(call, signum, scene=None):
    """A signal raised at the first `call` ("fsync", "fallocate") of the save."""
    def setup(s):
        (scene or existing_file)(s)
        s.env.update(PALIMORA_RAISE_AT=call, PALIMORA_RAISE=str(int(signum)))
        s.limits.append((resource.RLIMIT_CORE, 0))  # SIGQUIT's core dump
    return setup


def two_names_filling(s):
    """Two names of a file on a 1 MiB tmpfs that lacks room for the new piece."""
    s.mount_tmpfs("1m")
    two_names(s)
    s.args = ["4000", "42"]  # about 750 KiB
    with open(s.path("filler"), "wb") as f:
        f.write(b"\0" * (600 * 1024))


def in_place_over_size_limit(s):
    two_names(s)
    s.args = ["2000", "42"]  # about 280 KiB
    s.limits = [(resource.RLIMIT_FSIZE, 100 * 1024)]


def appears_meanwhile(s):
    # Another save's file lands at the name right after the program saw none.
    s.file("other.mid", data=b"another save\n")
    s.env.update(PALIMORA_SWAP_NAME="piece.mid", PALIMORA_SWAP_FROM=s.path("other.mid"),
                 PALIMORA_SWAP_TO=s.path("piece.mid"))


def replaced_meanwhile(s):
    existing_file(s)
    appears_meanwhile(s)


def anothers_link_in_sticky_directory(s):
    # A shared sticky directory of root's; the link is user 65534's and names
    # a file of root's that anyone may write.
    os.chown(s.dir, 0, 0)
    os.chmod(s.dir, 0o1777)
    s.file("real.mid", mode=0o666, owner=0)
    s.link("piece.mid", "real.mid", owner=NOBODY)
    s.name = "real.mid"


def append_only_directory(existing):
    def setup(s):
        if existing:
            s.old = s.file("piece.mid")
        subprocess.run(["chattr", "+a", s.dir], check=True)
        s.cleanup.append(lambda: subprocess.run(["chattr", "-a", s.dir], check=True))
    return setup


def path_naming_a_directory(typed):
    """Refused before composing: the longest piece would not fit the limit."""
    def setup(s):
        s.target = typed(s)
        s.args = ["559240", "42"]
        s.limits = [(resource.RLIMIT_AS, 200 << 20)]
    setup.limits_address_space = True
    return setup


def set_id_file(s):
    s.file("piece.mid", mode=0o6755)


def trusted_attribute(s):
    s.file("piece.mid")
    subprocess.run(["setfattr", "-n", "trusted.origin", "-v", "kept", s.path("piece.mid")], check=True)


def attribute_flags(s):
    s.file("piece.mid")
    subprocess.run(["chattr", "+dA", s.path("piece.mid")], check=True)
    s.flags = lsattr(s.path("piece.mid"))


def block_device(s):
    traced(False)(s)
    backing = s.path("disk")
    with open(backing, "wb") as f:
        f.truncate(1 << 20)
    attached = subprocess.run(["losetup", "--find", "--show", backing], capture_output=True, text=True)
    if attached.returncode != 0:
        raise unittest.SkipTest("no loop device to attach")
    device = attached.stdout.strip()
    s.cleanup.append(lambda: subprocess.run(["losetup", "--detach", device], check=True))
    s.target = device
    s.name = "disk"


def traced_dangling_link(s):
    traced(False)(s)
    os.mkdir(s.path("elsewhere"))
    os.chown(s.path("elsewhere"), s.uid, s.uid)
    s.link("piece.mid", "elsewhere/named.mid")
    s.name = "elsewhere/named.mid"


def longest_name(s):
    s.name = "n" * 255
    s.file(s.name)
    s.target = s.path(s.name)


def longest_path(s):
    # Directories of 200 bytes, then a name that brings the path to 4095 bytes.
    directory = s.dir
    while 4095 - len(directory) - 1 > 255:
        directory = os.path.join(directory, "d" * min(200, 4095 - len(directory) - 1 - 201))
        os.mkdir(directory)
        os.chown(directory, s.uid, s.uid)
    s.dir = directory
    s.name = "p" * (4095 - len(directory) - 1)
    s.target = s.path(s.name)
    assert len(s.target) == 4095 and len(s.name) <= 255


def working_directory_beyond_path_max(s):
    fd = s.directory_fd()
    for _ in range(25):  # 25 * 201 bytes: beyond 4096
        os.mkdir("d" * 200, dir_fd=fd)
        os.chown("d" * 200, s.uid, s.uid, dir_fd=fd)
        inner = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    s.cwd_fd = fd
    s.target = "piece.mid"


def dangling_link(s):
    s.link("piece.mid", "named.mid")
    s.name = "named.mid"


def dangling_link_into_nowhere(s):
    s.link("piece.mid", "missing/named.mid")
    s.name = "missing/named.mid"


def link_to_file(s):
    s.old = s.file("real.mid", mode=0o640)
    s.link("piece.mid", "real.mid")
    s.name = "real.mid"


def read_only_file(s):
    s.file("piece.mid", mode=0o444)


def roots_writable_file(s):
    s.old = s.file("piece.mid", mode=0o666, owner=0)


def unwritable_directory(s):
    s.old = s.file("piece.mid")
    os.chown(s.dir, 0, 0)
    os.chmod(s.dir, 0o555)


def two_names(s):
    s.old = s.file("piece.mid")
    os.link(s.path("piece.mid"), s.path("other.mid"))


def two_longer_names(s):
    """Two names of a file longer than the piece: a write cut short leaves its tail."""
    s.old = s.file("piece.mid", data=OLD * (len(PIECE) // len(OLD) + 2))
    os.link(s.path("piece.mid"), s.path("other.mid"))


def not_enough_memory(s):
    s.file("piece.mid")
    s.args = ["559240", "42"]
    s.limits = [(resource.RLIMIT_AS, 1000000 * 1024)]


not_enough_memory.limits_address_space = True


def within_address_space(beats, mebibytes):
    """A long piece under an address-space limit that its need fits."""
    def setup(s):
        s.file("piece.mid")
        s.args = [str(beats), "42"]
        reference = os.path.join(s.root, "reference.mid")
        subprocess.run([PROGRAM, reference] + s.args, check=True, capture_output=True)
        with open(reference, "rb") as f:
            s.reference = f.read()
        s.limits = [(resource.RLIMIT_AS, mebibytes << 20)]
    setup.limits_address_space = True
    return setup


def traced(existing):
    def setup(s):
        if existing:
            s.file("piece.mid")
        s.env["PALIMORA_TRACE"] = os.path.join(s.root, "trace")
        with open(s.env["PALIMORA_TRACE"], "w"):
            pass
        os.chmod(s.env["PALIMORA_TRACE"], 0o666)
    return setup


def swapped_for_a_link_to_a_root_only_file(s):
    # Root saves into a shared sticky directory over a file the other user
    # owns; that user swaps it for a link to a root-only file right after the
    # program first looks at it.
    os.chmod(s.dir, 0o1777)
    os.chown(s.dir, 0, 0)
    os.mkdir(os.path.join(s.root, "private"), 0o700)
    s.secret = os.path.join(s.root, "private", "secret")
    with open(s.secret, "wb") as f:
        f.write(SECRET)
    os.chmod(s.secret, 0o600)
    s.file("piece.mid", mode=0o666, owner=NOBODY)
    s.link("swap", s.secret, owner=NOBODY)
    s.env.update(PALIMORA_SWAP_NAME="piece.mid", PALIMORA_SWAP_FROM=s.path("swap"),
                 PALIMORA_SWAP_TO=s.path("piece.mid"))


# --- what must hold beyond status, message, bytes and no leftovers ---------

def mode_is(mode):
    return lambda t, s, user: t.assertEqual(stat.S_IMODE(os.stat(s.path(s.name)).st_mode), mode)


def acl_and_xattr_kept(t, s, user):
    t.assertEqual(acl_of(s.path("piece.mid")), s.acl)
    out = subprocess.run(["getfattr", "--only-values", "-n", "user.origin", s.path("piece.mid")],
                         capture_output=True)
    t.assertEqual(out.stdout, b"kept")


def acl_as_touch_makes_it(t, s, user):
    t.assertEqual(acl_of(s.path("piece.mid")), s.acl)


def still_a_link_to(points_to):
    return lambda t, s, user: t.assertEqual(os.readlink(s.path("piece.mid")), points_to)


def written_in_place(t, s, user):
    now = os.stat(s.path(s.name))
    t.assertEqual((now.st_ino, now.st_uid, stat.S_IMODE(now.st_mode)),
                  (s.old.st_ino, s.old.st_uid, stat.S_IMODE(s.old.st_mode)))


def in_place_unless_root(t, s, user):
    now = os.stat(s.path("piece.mid"))
    t.assertEqual(now.st_uid, s.old.st_uid)
    if user != "root":
        t.assertEqual(now.st_ino, s.old.st_ino)


def both_names_see_it(t, s, user):
    written_in_place(t, s, user)
    with open(s.path("other.mid"), "rb") as f:
        t.assertEqual(f.read(), PIECE)


def traced_calls_are(*calls):
    def check(t, s, user):
        with open(s.env["PALIMORA_TRACE"]) as f:
            t.assertEqual([line.split()[0] for line in f], list(calls))
    return check


def all_names_hold(t, s, user):
    for name in ("piece.mid", "other.mid"):
        with open(s.path(name), "rb") as f:
            t.assertEqual(f.read(), OLD)


def set_id_bits_as_the_shell_keeps_them(t, s, user):
    # The kernel clears them when anyone but root writes a file, as with `>`.
    now = os.stat(s.path("piece.mid"))
    t.assertEqual((now.st_uid, stat.S_IMODE(now.st_mode)), (s.uid, 0o6755 if user == "root" else 0o755))


def trusted_attribute_kept(t, s, user):
    out = subprocess.run(["getfattr", "--only-values", "-n", "trusted.origin", s.path("piece.mid")],
                         capture_output=True)
    t.assertEqual(out.stdout, b"kept")


def flags_kept(t, s, user):
    t.assertEqual(lsattr(s.path("piece.mid")), s.flags)


def root_only_file_untouched(t, s, user):
    status = os.stat(s.secret)
    t.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (0, 0o600))
    t.assertEqual(os.readlink(s.path("piece.mid")), s.secret)  # the swap did happen


# --- two outputs, standard output, and the links on the way -------------------

SCORE_NAMES_THE_PIECE = "score names the piece"


def score_at(name):
    def setup(s):
        s.options = ["--score", name if name.startswith("/") else s.path(name)]
    return setup


def score_link_to_the_piece(s):
    s.link("s.musicxml", "piece.mid")
    score_at("s.musicxml")(s)


def piece_link_to_the_score(s):
    s.link("piece.mid", "t.mid")
    score_at("t.mid")(s)
    s.name = "t.mid"


def score_through_dot_dot(s):
    os.mkdir(s.path("sub"))
    score_at("sub/../piece.mid")(s)


def score_a_hard_link_of_the_piece(s):
    existing_file(s)
    os.link(s.path("piece.mid"), s.path("other.mid"))
    score_at("other.mid")(s)


def score_bind_mounted_over_by_the_piece(s):
    existing_file(s)
    s.file("s.musicxml")
    subprocess.run(["mount", "--bind", s.path("piece.mid"), s.path("s.musicxml")], check=True)
    s.cleanup.append(lambda: subprocess.run(["umount", s.path("s.musicxml")], check=True))
    score_at("s.musicxml")(s)


def score_on_standard_output_open_on_the_piece(s):
    existing_file(s)
    s.stdout = ("piece.mid", os.O_WRONLY | os.O_APPEND)
    s.console_on_stderr = True
    score_at("/dev/stdout")(s)


def score_on_standard_output(stdout_name, score):
    """The score written where the shell opened standard output: the console
    lines must go to standard error."""
    def setup(s):
        s.stdout = (stdout_name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        s.console_on_stderr = True
        score_at(score)(s)
        s.score_file = s.path(stdout_name)
    return setup


def shared_and_private(s):
    """A sticky world-writable directory of root's and a directory only root may enter, beside the scene's."""
    shared = os.path.join(s.root, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    private = os.path.join(s.root, "private")
    os.mkdir(private, 0o700)
    s.secret = os.path.join(private, "secret")
    with open(s.secret, "wb") as f:
        f.write(SECRET)
    os.chmod(s.secret, 0o600)
    return shared, private


def directory_link_in_a_sticky_directory(s):
    # Another user's link to root's private directory, planted where root
    # saves: shared/work -> private.
    shared, private = shared_and_private(s)
    os.symlink(private, os.path.join(shared, "work"))
    os.lchown(os.path.join(shared, "work"), NOBODY, NOBODY)
    s.target = os.path.join(shared, "work", "secret")
    s.name = s.secret


def link_through_anothers_link(s):
    # Root's own link leads to another user's link in the shared directory,
    # which leads to a root-only file.
    shared, _ = shared_and_private(s)
    os.symlink(s.secret, os.path.join(shared, "evil"))
    os.lchown(os.path.join(shared, "evil"), NOBODY, NOBODY)
    s.link("piece.mid", os.path.join(shared, "evil"))
    s.name = s.secret


def secret_untouched(t, s, user):
    status = os.stat(s.secret)
    t.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (0, 0o600))


def memory_gone_while_writing_the_score(s):
    # The score (about 11 MB) over a file with two names, written in place;
    # malloc fails once 100 kB have been written to files. The piece goes to
    # /dev/null, which counts nothing.
    s.name = "score.musicxml"
    s.old = s.file("score.musicxml")
    os.link(s.path("score.musicxml"), s.path("other.musicxml"))
    score_at("score.musicxml")(s)
    s.target = "/dev/null"
    s.args = ["2000", "42"]
    s.env.update(LD_PRELOAD=INTERFERENCE + ":" + MEMORY_FAILURE, PALIMORA_MALLOC_FAILS_AFTER=str(100 * 1024))


memory_gone_while_writing_the_score.replaces_malloc = True


def both_score_names_hold(t, s, user):
    for name in ("score.musicxml", "other.musicxml"):
        with open(s.path(name), "rb") as f:
            t.assertEqual(f.read(), OLD)


def bind_mounted_file(s):
    # A single file mounted over the target, as containers set up.
    existing_file(s)
    source = os.path.join(s.root, "mounted")
    with open(source, "wb") as f:
        f.write(OLD)
    os.chown(source, s.uid, s.uid)
    subprocess.run(["mount", "--bind", source, s.path("piece.mid")], check=True)
    s.cleanup.append(lambda: subprocess.run(["umount", s.path("piece.mid")], check=True))
    s.source = source


def mount_source_holds_the_piece(t, s, user):
    with open(s.source, "rb") as f:
        t.assertEqual(f.read(), PIECE)


def unreadable_append_only_directory(existing):
    def setup(s):
        os.chmod(s.dir, 0o333)
        append_only_directory(existing)(s)
    return setup


def standard_output_closed_on_dev_null(s):
    s.stdout = "closed"
    s.target = "/dev/null"
    s.console_on_stderr = True


def standard_output_read_only_on_the_target(s):
    existing_file(s)
    s.stdout = ("piece.mid", os.O_RDONLY)
    s.console_on_stderr = True


def standard_output_read_write_on_a_longer_target(s):
    s.file("piece.mid", data=b"x" * (3 * len(PIECE)))
    s.stdout = ("piece.mid", os.O_RDWR)
    s.console_on_stderr = True


def replaced_at_every_look(s):
    # Other saves keep replacing the file, one at each of the program's looks.
    existing_file(s)
    s.env.update(PALIMORA_REPLACE_NAME="piece.mid", PALIMORA_REPLACE_TIMES="20")


def no_seed_and_the_score_fails(s):
    score_at("missing/s.musicxml")(s)
    s.args = ["3"]


def the_seed_told_gives_the_piece(t, s, user):
    seed = re.search(rb"Seed: (-?\d+)\n", s.run.stdout).group(1).decode()
    again = subprocess.run([PROGRAM, os.path.join(s.root, "again.mid"), "3", seed], check=True, capture_output=True)
    with open(os.path.join(s.root, "again.mid"), "rb") as f, open(s.path("piece.mid"), "rb") as saved:
        t.assertEqual(f.read(), saved.read())
    t.assertEqual(again.returncode, 0)


def directory_sync_fails(existing):
    def setup(s):
        if existing:
            existing_file(s)
        s.env["PALIMORA_FAIL_DIRECTORY_SYNC"] = "1"
    return setup


def locked_by_another_program(s):
    # Another program holds a lock on a file with two names (written in place).
    two_names(s)
    holder = subprocess.Popen(command(s.user, [sys.executable, "-c", (
        "import fcntl, sys, time\n"
        "f = open(sys.argv[1], 'rb')\n"
        "fcntl.flock(f, fcntl.LOCK_EX)\n"
        "print('held', flush=True)\n"
        "time.sleep(60)\n"), s.path("piece.mid")]), stdout=subprocess.PIPE)
    assert holder.stdout.readline() == b"held\n"
    s.env["PALIMORA_LOCK_HOLDER"] = str(holder.pid)

    def stop():
        holder.kill()
        holder.wait()
        holder.stdout.close()
    s.cleanup.append(stop)


def well_formed_score(t, s, user):
    import xml.dom.minidom
    with open(s.score_file, "rb") as f:
        document = xml.dom.minidom.parse(f)
    t.assertEqual(document.documentElement.tagName, "score-partwise")



SAVED, REFUSED, MEMORY, KILLED = "saved", "refused", "memory", "killed"
REFERENCE = "what the same arguments give without a limit"
ANY_PIECE = "a piece, which the further check checks"
MESSAGES = {SAVED: b"File saved: %s\n", REFUSED: b"Error: cannot write %s!\n",
            MEMORY: b"Error: not enough memory!\n", KILLED: b""}
STATUS = {SAVED: 0, REFUSED: 255, MEMORY: 255}


class Said:
    """An outcome told by the exit status and the console lines after the
    banner: `lines(scene, target)` gives them as bytes, or as a pattern they
    must match."""

    def __init__(self, status, lines, reason_for=None):
        self.status, self.lines = status, lines
        # the path whose failure the system's reason names on standard error
        self.reason_for = reason_for or (lambda s, target: None)


def said_of(outcome):
    if isinstance(outcome, Said):
        return outcome
    return Said(STATUS[outcome], lambda s, target: MESSAGES[outcome].replace(b"%s", os.fsencode(target)),
                (lambda s, target: os.fsencode(target)) if outcome == REFUSED else None)


def score_path(s):
    return os.fsencode(s.options[1])


SCORE_REFUSED = Said(255, lambda s, target: b"Error: --score names the MIDI file %s!\n" % os.fsencode(target))
BOTH_SAVED = Said(0, lambda s, target: b"File saved: %s\nFile saved: %s\n" % (os.fsencode(target), score_path(s)))
SCORE_OUT_OF_MEMORY = Said(255, lambda s, target:
                           b"File saved: %s\nError: not enough memory!\n" % os.fsencode(target))
SEED_TOLD_AFTER_SCORE_FAILED = Said(255, lambda s, target: re.compile(
    re.escape(b"File saved: %s\nError: cannot write %s!\n" % (os.fsencode(target), score_path(s))) +
    rb"Seed: -?\d+\n"), lambda s, target: score_path(s))
IN_PLACE_NOT_SYNCED = Said(255, lambda s, target:
                           b"Error: %s is saved, but its directory could not be synced to disk!\n" % os.fsencode(target),
                           lambda s, target: os.fsencode(target))
WAITED_FOR_THE_LOCK = Said(0, lambda s, target: b"Waiting for another program to release its lock on %s...\n"
                           b"File saved: %s\n" % (os.fsencode(target), os.fsencode(target)))

FLUSHED_IN_ORDER = traced_calls_are("fsync-file", "rename", "fsync-directory")
TERMINATING = [signal.SIGALRM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGPOLL, signal.SIGPROF,
               signal.SIGQUIT, signal.SIGTERM, signal.SIGVTALRM, signal.SIGXCPU, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGABRT, signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMAX]

# name, scene, outcome, bytes left at the checked name (None: nothing there),
# further check, users. An outcome or bytes given as a dict differ per user.

CASES = [
    ("a new file gets 0666 under the umask", nothing_there, SAVED, PIECE, mode_is(0o644), USERS),
    ("an existing file is replaced", existing_file, SAVED, PIECE, mode_is(0o644), USERS),
    ("ACL and extended attribute are kept", acl_and_xattr, SAVED, PIECE, acl_and_xattr_kept, USERS),
    ("a directory's default ACL applies as for touch", default_acl, SAVED, PIECE, acl_as_touch_makes_it, USERS),
    ("over the file size limit", file_size_limit, REFUSED, OLD, None, USERS),
] + [
    (f"{signal.Signals(signum).name} while saving", signal_at("fsync", signum), signum, OLD, None, USERS)
    for signum in TERMINATING
] + [
    (f"{name} half way through an in-place write", signal_at("write-in-place", signum, two_longer_names), signum,
     PIECE, both_names_see_it, USERS)
    for name, signum in (("SIGUSR1", signal.SIGUSR1), ("SIGUSR2", signal.SIGUSR2), ("SIGRTMIN+1", signal.SIGRTMIN + 1))
] + [
    ("SIGINT as an in-place write begins", signal_at("fallocate", signal.SIGINT, two_names), signal.SIGINT, OLD,
     all_names_hold, USERS),
    ("SIGTERM as an in-place write through a link begins", signal_at("fallocate", signal.SIGTERM, link_to_file),
     signal.SIGTERM, OLD, written_in_place, USERS),
    ("SIGHUP in place, once the piece is written", signal_at("fsync", signal.SIGHUP, two_names), signal.SIGHUP,
     PIECE, both_names_see_it, USERS),
    ("a full disk in place", two_names_filling, REFUSED, OLD, all_names_hold, USERS),
    ("over the file size limit in place", in_place_over_size_limit, REFUSED, OLD, all_names_hold, USERS),
    ("another save's new file appears meanwhile", appears_meanwhile, SAVED, PIECE, None, USERS),
    ("another save replaces the file meanwhile", replaced_meanwhile, SAVED, PIECE, None, USERS),
    ("another user's link in a shared sticky directory", anothers_link_in_sticky_directory,
     {"root": REFUSED, "nobody": SAVED}, {"root": OLD, "nobody": PIECE}, None, USERS),
    ("an append-only directory: an existing file in place", append_only_directory(True), SAVED, PIECE,
     written_in_place, USERS),
    ("an append-only directory: a new file", append_only_directory(False), SAVED, PIECE, None, USERS),
    ("a trailing slash", path_naming_a_directory(lambda s: s.dir + "/"), REFUSED, None, None, USERS),
    ("the root directory", path_naming_a_directory(lambda s: "/"), REFUSED, None, None, USERS),
    ("an existing directory", path_naming_a_directory(lambda s: s.dir), REFUSED, None, None, USERS),
    ("set-id bits are kept by root", set_id_file, SAVED, PIECE, set_id_bits_as_the_shell_keeps_them, USERS),
    ("a trusted attribute is kept", trusted_attribute, SAVED, PIECE, trusted_attribute_kept, ["root"]),
    ("attribute flags are kept", attribute_flags, SAVED, PIECE, flags_kept, USERS),
    ("a block device is written and flushed", block_device, SAVED, PIECE + bytes((1 << 20) - len(PIECE)),
     traced_calls_are("fsync-file"),
     ["root"]),
    ("a file made through a dangling link and its directory are flushed", traced_dangling_link, SAVED, PIECE,
     traced_calls_are("fallocate", "fsync-file", "fsync-directory"), USERS),
    ("a name of 255 bytes", longest_name, SAVED, PIECE, None, USERS),
    ("a path of 4095 bytes", longest_path, SAVED, PIECE, None, USERS),
    ("a working directory beyond PATH_MAX", working_directory_beyond_path_max, SAVED, PIECE, None, USERS),
    ("a dangling link creates the file it names", dangling_link, SAVED, PIECE, still_a_link_to("named.mid"), USERS),
    ("a dangling link into a missing directory", dangling_link_into_nowhere, REFUSED, None,
     still_a_link_to("missing/named.mid"), USERS),
    ("a link's file is written in place", link_to_file, SAVED, PIECE, written_in_place, USERS),
    ("a read-only file", read_only_file, {"root": SAVED, "nobody": REFUSED}, {"root": PIECE, "nobody": OLD},
     mode_is(0o444), USERS),
    ("root's writable file keeps its owner", roots_writable_file, SAVED, PIECE, in_place_unless_root, USERS),
    ("a writable file in a directory the user cannot write", unwritable_directory, SAVED, PIECE,
     in_place_unless_root, USERS),
    ("a file with two names", two_names, SAVED, PIECE, both_names_see_it, USERS),
    ("not enough memory", not_enough_memory, MEMORY, OLD, None, USERS),
    ("100000 beats within 320 MiB of address space", within_address_space(100000, 320), SAVED, REFERENCE, None,
     ["root"]),
    ("the longest piece within 1.5 GiB of address space", within_address_space(559240, 1536), SAVED, REFERENCE,
     None, ["root"]),
    ("a new file and its directory are flushed", traced(False), SAVED, PIECE, FLUSHED_IN_ORDER, USERS),
    ("a replaced file and its directory are flushed", traced(True), SAVED, PIECE, FLUSHED_IN_ORDER, USERS),
    ("swapped for a link to a root-only file", swapped_for_a_link_to_a_root_only_file, REFUSED, SECRET,
     root_only_file_untouched, ["root"]),
    # Two outputs that are, or would become, one file are refused before composing.
    ("a score that is a link to the piece", score_link_to_the_piece, SCORE_REFUSED, None, None, USERS),
    ("a piece that is a link to the score", piece_link_to_the_score, SCORE_REFUSED, None, None, USERS),
    ("a score that reaches the piece through ..", score_through_dot_dot, SCORE_REFUSED, None, None, USERS),
    ("a score that is a hard link of the piece", score_a_hard_link_of_the_piece, SCORE_REFUSED, OLD, None, USERS),
    ("a score bind-mounted from the piece", score_bind_mounted_over_by_the_piece, SCORE_REFUSED, OLD, None, USERS),
    ("a score on standard output open on the piece", score_on_standard_output_open_on_the_piece, SCORE_REFUSED, OLD,
     None, USERS),
    # A score on standard output: the console lines keep out of it.
    ("a score at the file standard output is open on", score_on_standard_output("s.musicxml", "s.musicxml"),
     BOTH_SAVED, PIECE, well_formed_score, USERS),
    ("a score at /dev/stdout", score_on_standard_output("out.xml", "/dev/stdout"), BOTH_SAVED, PIECE,
     well_formed_score, USERS),
    # Every link on the way obeys the sticky-directory rule, not only the last.
    ("another user's directory link in a sticky directory", directory_link_in_a_sticky_directory, REFUSED, SECRET,
     secret_untouched, ["root"]),
    ("one's own link to another user's link in a sticky directory", link_through_anothers_link, REFUSED, SECRET,
     secret_untouched, ["root"]),
    ("memory gone half way through an in-place score", memory_gone_while_writing_the_score, SCORE_OUT_OF_MEMORY, OLD,
     both_score_names_hold, USERS),
    ("a file bind-mounted over the path is written in place", bind_mounted_file, SAVED, PIECE,
     mount_source_holds_the_piece, USERS),
    ("an unreadable append-only directory: an existing file", unreadable_append_only_directory(True), SAVED, PIECE,
     written_in_place, USERS),
    ("an unreadable append-only directory: a new file", unreadable_append_only_directory(False), SAVED, PIECE, None,
     USERS),
    ("/dev/null with standard output closed", standard_output_closed_on_dev_null, SAVED, None, None, USERS),
    ("standard output read-only on the path", standard_output_read_only_on_the_target, SAVED, PIECE, None, USERS),
    ("standard output read-write on a longer file at the path", standard_output_read_write_on_a_longer_target, SAVED,
     PIECE, None, USERS),
    ("other saves replace the file at every look", replaced_at_every_look, SAVED, PIECE, None, USERS),
    ("no seed given and the score fails: the seed is told", no_seed_and_the_score_fails, SEED_TOLD_AFTER_SCORE_FAILED,
     ANY_PIECE, the_seed_told_gives_the_piece, USERS),
    ("a new file whose directory cannot be synced", directory_sync_fails(False), IN_PLACE_NOT_SYNCED, PIECE, None,
     USERS),
    ("a replaced file whose directory cannot be synced", directory_sync_fails(True), IN_PLACE_NOT_SYNCED, PIECE, None,
     USERS),
    ("waiting for another program's lock says so", locked_by_another_program, WAITED_FOR_THE_LOCK, PIECE,
     both_names_see_it, USERS),
]


def per_user(value, user):
    return value[user] if isinstance(value, dict) else value


class SavingCases(unittest.TestCase):
    def run_case(self, name, setup, outcome, expected, check, user):
        root = tempfile.mkdtemp(prefix="palimora-saving-")
        os.chmod(root, 0o755)
        try:
            s = Scene(root, user)
            s.args = ARGS
            setup(s)
            target = s.target or s.path("piece.mid")
            env = {**os.environ, **PRELOAD, **s.env}
            output = subprocess.PIPE
            if isinstance(s.stdout, tuple):
                output = os.open(s.path(s.stdout[0]), s.stdout[1], 0o644)
                os.fchown(output, s.uid, s.uid)

            def prepare_child():
                os.umask(0o022)
                for limit, value in s.limits:
                    resource.setrlimit(limit, (value, value))
                if s.cwd_fd is not None:
                    os.fchdir(s.cwd_fd)
                if s.stdout == "closed":
                    os.close(1)

            try:
                run = subprocess.run(command(user, [PROGRAM] + s.options + [target] + s.args), stdout=output,
                                     stderr=subprocess.PIPE, env=env, preexec_fn=prepare_child,
                                     pass_fds=[s.cwd_fd] if s.cwd_fd else [])
            finally:
                if output != subprocess.PIPE:
                    os.close(output)
            s.run = run
            outcome = per_user(outcome, user)
            console, elsewhere = (run.stderr, run.stdout) if s.console_on_stderr else (run.stdout, run.stderr)
            reason = None
            if isinstance(outcome, int):  # ended by that signal; the console lines, still buffered, go with it
                self.assertEqual(run.returncode, -outcome)
                self.assertEqual(console, b"")
            else:
                said = said_of(outcome)
                lines = said.lines(s, target)
                reason = said.reason_for(s, target)
                self.assertEqual(run.returncode, said.status)
                if isinstance(lines, re.Pattern):
                    self.assertRegex(console, re.compile(re.escape(BANNER) + lines.pattern + rb"\Z"))
                else:
                    self.assertEqual(console, BANNER + lines)
            if reason is None:
                self.assertIn(elsewhere, (b"", None))
            else:  # a failed save adds the system's reason, one line on standard error
                self.assertTrue(run.stderr.startswith(b"palimora: " + reason + b": "), run.stderr)
                self.assertEqual(run.stderr.count(b"\n"), 1)

            directory = s.cwd_fd if s.cwd_fd is not None else s.directory_fd()
            try:
                try:
                    fd = os.open(s.name, os.O_RDONLY, dir_fd=directory)
                    with os.fdopen(fd, "rb") as f:
                        content = f.read()
                except FileNotFoundError:
                    content = None
                expected = per_user(expected, user)
                if expected is REFERENCE:
                    expected = s.reference
                if expected is ANY_PIECE:
                    self.assertTrue(content.startswith(b"MThd"))
                else:
                    self.assertEqual(content, expected)
                hidden = [entry for entry in os.listdir(directory) if entry.startswith(".")]
                self.assertEqual(hidden, [])
            finally:
                os.close(directory)
            if check:
                check(self, s, user)
        finally:
            for undo in reversed(s.cleanup):
                undo()
            os.chmod(os.path.join(root, "work"), 0o755)
            shutil.rmtree(root)

    def test_table(self):
        if os.geteuid() != 0:
            self.skipTest("switching between root and user 65534 needs root")
        pwd.getpwuid(NOBODY)
        for name, setup, outcome, expected, check, users in CASES:
            for user in users:
                with self.subTest(case=name, user=user):
                    if getattr(setup, "limits_address_space", False) and SANITIZED:
                        self.skipTest("the sanitizers' shadow memory does not fit an address-space limit")
                    if getattr(setup, "replaces_malloc", False) and SANITIZED:
                        self.skipTest("a sanitizer build keeps malloc for itself")
                    self.run_case(name, setup, outcome, expected, check, user)


class MemoryLimits(unittest.TestCase):
    """Under an address-space limit a piece and its score either fit or end
    with "not enough memory": more memory never turns a save into a failure,
    whichever library asks for the block that does not fit."""

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address-space limit")
    def test_more_memory_never_fails(self):
        with tempfile.TemporaryDirectory() as directory:
            outcomes = []
            for mebibytes in range(60, 132, 2):
                limit = mebibytes << 20
                run = subprocess.run([PROGRAM, "--score", os.path.join(directory, "s.musicxml"),
                                      os.path.join(directory, "p.mid"), "2000", "42"], capture_output=True,
                                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                if run.returncode != 0:
                    self.assertTrue(run.stdout.endswith(b"Error: not enough memory!\n"), (mebibytes, run.stdout))
                outcomes.append((mebibytes, run.returncode))
            first_saved = next(i for i, (_, status) in enumerate(outcomes) if status == 0)
            self.assertEqual([m for m, status in outcomes[first_saved:] if status != 0], [])


class ConcurrentSaves(unittest.TestCase):
    """Six runs started together on one path all succeed; one whole piece stays."""

    def round(self, path):
        runs = [subprocess.Popen([PROGRAM, path, "3", str(seed)], stdout=subprocess.PIPE) for seed in range(6)]
        outputs = [run.communicate()[0] for run in runs]
        for run, output in zip(runs, outputs):
            self.assertEqual((run.returncode, output), (0, BANNER + b"File saved: " + os.fsencode(path) + b"\n"))
        with open(path, "rb") as f:
            self.assertIn(f.read(), self.pieces)

    def test_new_and_existing_path(self):
        with tempfile.TemporaryDirectory() as directory:
            self.pieces = []
            for seed in range(6):
                one = os.path.join(directory, f"seed{seed}.mid")
                subprocess.run([PROGRAM, one, "3", str(seed)], check=True, capture_output=True)
                with open(one, "rb") as f:
                    self.pieces.append(f.read())
            for attempt in range(10):
                path = os.path.join(directory, f"together{attempt}.mid")
                self.round(path)  # a new path
                self.round(path)  # the same path, existing
            self.assertEqual([e for e in os.listdir(directory) if e.startswith(".")], [])


class StandardOutput(unittest.TestCase):
    """The piece written to standard output, through descriptor 1: the console
    lines move to standard error."""

    def test_into_a_pipe(self):
        run = subprocess.run([PROGRAM, "/dev/stdout"] + ARGS, capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, PIECE)
        self.assertEqual(run.stderr, BANNER + b"File saved: /dev/stdout\n")

    def test_into_a_file(self):
        with tempfile.TemporaryFile() as out:
            run = subprocess.run([PROGRAM, "/dev/stdout"] + ARGS, stdout=out, stderr=subprocess.PIPE)
            out.seek(0)
            self.assertEqual(run.returncode, 0)
            self.assertEqual(out.read(), PIECE)
            self.assertEqual(run.stderr, BANNER + b"File saved: /dev/stdout\n")

    def test_into_a_socket(self):
        # As services and programs started by Node.js get: /dev/stdout cannot be opened.
        ours, theirs = socket.socketpair()
        with ours, theirs:
            run = subprocess.run([PROGRAM, "/dev/stdout"] + ARGS, stdout=theirs, stderr=subprocess.PIPE)
            theirs.close()
            received = b"".join(iter(lambda: ours.recv(65536), b""))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(received, PIECE)
        self.assertEqual(run.stderr, BANNER + b"File saved: /dev/stdout\n")

    def test_appended_as_by_the_shell(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "log")
            with open(path, "wb") as f:
                f.write(OLD)
            with open(path, "ab") as out:
                run = subprocess.run([PROGRAM, "/dev/stdout"] + ARGS, stdout=out, stderr=subprocess.PIPE)
            self.assertEqual(run.returncode, 0)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), OLD + PIECE)

    def test_closed_standard_output_is_not_saved_to(self):
        run = subprocess.run([PROGRAM, "/dev/stdout"] + ARGS, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.close(1))
        self.assertEqual(run.returncode, 255)
        self.assertEqual(run.stderr, BANNER + b"Error: cannot write /dev/stdout!\n"
                         b"palimora: /dev/stdout: Bad file descriptor\n")

    def test_console_lines_that_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "piece.mid")
            with open("/dev/full", "wb") as full:
                run = subprocess.run([PROGRAM, path] + ARGS, stdout=full, stderr=subprocess.PIPE)
            self.assertEqual(run.returncode, 255)
            self.assertEqual(run.stderr, b"Error: cannot write standard output: No space left on device!\n")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), PIECE)

    def test_closed_standard_streams_are_not_reused(self):
        # With descriptors 0 to 2 closed, the files of the save would take
        # their numbers, and console output could land in the piece. The
        # piece is saved; the console lines are lost, and that is a failure.
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "piece.mid")
            trace = os.path.join(directory, "trace")
            run = subprocess.run([PROGRAM, path] + ARGS, env=dict(os.environ, **PRELOAD, PALIMORA_TRACE=trace),
                                 preexec_fn=lambda: [os.close(fd) for fd in (0, 1, 2)])
            self.assertEqual(run.returncode, 255)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), PIECE)
            with open(trace) as f:
                synced = [int(line.split()[1]) for line in f if line.startswith("fsync")]
            self.assertEqual(len(synced), 2)
            self.assertGreaterEqual(min(synced), 3)


if __name__ == "__main__":
    unittest.main()
