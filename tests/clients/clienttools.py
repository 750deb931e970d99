"""What the client tests share: finding the Debian programs they drive."""
import shutil


def require(program, package):
    path = shutil.which(program)
    if path is None:
        raise AssertionError("%s is missing: install the Debian package %s (tools/setup does)"
                             % (program, package))
    return path
