"""Running palimora from Python: the one way the tools and the tests compose a
piece with a built or installed program (no dependencies), the banner every
run prints first, and the key a seed gives the piece.

    import runprogram
    printed, data = runprogram.compose('build/palimora', 'piece.mid', 100, 42)
    printed, data = runprogram.compose('build/palimora', 'piece.mid', 32, 7, ['--ending', '--key', 'D'])
    semitones = runprogram.transposition(42)
"""
import os
import subprocess


BANNER = (b"Palimora Software - composes piano music from a learned performance.\n"
          b"Generated MIDI files are not restricted by copyright.\n\n")


class ProgramError(RuntimeError):
    pass


def compose(program, path, beats, seed, options=(), timeout=120):
    """Runs `program [options] path beats seed` and returns what it printed
    and the bytes of the file it wrote.  It runs from the root folder, so
    that a piece cannot depend on the working folder; `program` and `path`,
    when relative, are taken from the caller's folder, and the options are
    passed as they stand (give the paths in them whole).  Raises ProgramError
    when the program does not exit 0."""
    if os.sep in program:
        program = os.path.abspath(program)
    path = os.path.abspath(path)
    command = [program] + list(options) + [path, str(beats), str(seed)]
    result = subprocess.run(command, capture_output=True, timeout=timeout, cwd='/')
    if result.returncode != 0:
        raise ProgramError('%s exited %d: %s%s'
                           % (' '.join(command), result.returncode,
                              result.stdout.decode(errors='replace'),
                              result.stderr.decode(errors='replace')))
    with open(path, 'rb') as f:
        return result.stdout, f.read()


def transposition(seed):
    """The semitones, -4 to +7, by which the piece of `seed` is moved from C
    without --key: the program's first random draw (its documented order of
    draws), modulus 12, less 4."""
    state = (seed * 214013 + 2531011) % 2 ** 32
    return ((state >> 16) & 0x7FFF) % 12 - 4
