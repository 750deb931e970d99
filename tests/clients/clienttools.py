"""What the client tests share: the settings ctest passes them, the Debian
programs they drive, and composing one piece."""
import os
import shutil
import subprocess


def settings(*names):
    """The values of the environment variables named, all of which ctest sets."""
    values = [os.environ.get(name) for name in names]
    if not all(values):
        raise AssertionError("set %s (ctest does)" % " and ".join(names))
    return values


def require(program, package):
    path = shutil.which(program)
    if path is None:
        raise AssertionError("%s is missing: install the Debian package %s (tools/setup does)"
                             % (program, package))
    return path


def compose(program, path, beats=4, seed=42):
    """Runs a palimora program from / to write path; returns what it printed
    and the bytes of the file."""
    result = subprocess.run([program, path, str(beats), str(seed)], capture_output=True,
                            timeout=60, cwd="/")
    if result.returncode != 0:
        raise AssertionError("%s exited %d: %s" % (program, result.returncode, result.stdout))
    with open(path, "rb") as f:
        return result.stdout, f.read()


def run_or_fail(what, args, **kwargs):
    """Runs a step that the tests of a class need (an install, a package);
    its failure ends them all with what it printed."""
    result = subprocess.run(args, capture_output=True, timeout=240, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s%s" % (what, result.stdout.decode(), result.stderr.decode()))
    return result
