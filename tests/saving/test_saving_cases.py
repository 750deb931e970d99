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
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import unittest

from runprogram import BANNER

PROGRAM = os.environ["PALIMORA"]
INTERFERENCE = os.environ["PALIMORA_INTERFERENCE"]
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


SAVED, REFUSED, MEMORY, KILLED = "saved", "refused", "memory", "killed"
REFERENCE = "what the same arguments give without a limit"
MESSAGES = {SAVED: b"File saved: %s\n", REFUSED: b"Error: cannot write %s!\n",
            MEMORY: b"Error: not enough memory!\n", KILLED: b""}
STATUS = {SAVED: 0, REFUSED: 255, MEMORY: 255}

FLUSHED_IN_ORDER = traced_calls_are("fsync-file", "rename", "fsync-directory")
TERMINATING = [signal.SIGALRM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGPOLL, signal.SIGPROF,
               signal.SIGQUIT, signal.SIGTERM, signal.SIGVTALRM, signal.SIGXCPU]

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
            env = dict(os.environ, **PRELOAD, **s.env)

            def prepare_child():
                os.umask(0o022)
                for limit, value in s.limits:
                    resource.setrlimit(limit, (value, value))
                if s.cwd_fd is not None:
                    os.fchdir(s.cwd_fd)

            run = subprocess.run(command(user, [PROGRAM, target] + s.args), capture_output=True, env=env,
                                 preexec_fn=prepare_child, pass_fds=[s.cwd_fd] if s.cwd_fd else [])
            outcome = per_user(outcome, user)
            if outcome in STATUS:
                self.assertEqual(run.returncode, STATUS[outcome])
                message = MESSAGES[outcome].replace(b"%s", os.fsencode(target))
                self.assertEqual(run.stdout, BANNER + message)
                # A failed save adds the system's reason on standard error.
                refused = outcome == REFUSED
                reason = b"palimora: " + os.fsencode(target) + b": " if refused else b""
                self.assertEqual(run.stderr[:len(reason)], reason)
                self.assertEqual(run.stderr.count(b"\n"), 1 if refused else 0)
            else:  # ended by that signal; the console lines, still buffered, go with it
                self.assertEqual(run.returncode, -outcome)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr, b"")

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
                    self.run_case(name, setup, outcome, expected, check, user)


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
