"""What the client tests share: the settings ctest passes them and the Debian
programs they drive. Importing it puts tools/ on the path, so that the tests
import the project's MIDI reader (smf) and its runner (runprogram) from there."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))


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


def run_or_fail(what, args, **kwargs):
    """Runs a step that the tests of a class need (an install, a package);
    its failure ends them all with what it printed."""
    result = subprocess.run(args, capture_output=True, timeout=240, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s%s" % (what, result.stdout.decode(), result.stderr.decode()))
    return result
