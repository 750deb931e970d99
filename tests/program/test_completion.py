"""The bash completion the build makes from the option table, run by bash as
the shell runs it: options wherever they stand (those --help names), key names
after --key, scores (.musicxml, .xml, .mxl) and folders after --score, audio
files after --audio, *.sf2 after --soundfont and *.mid and *.midi after
--learn, also after "=", *.mid files and folders for the output path, and
nothing for the numbers after it.

    PALIMORA=build/palimora PALIMORA_COMPLETION=build/packaging/palimora.bash-completion \
        /usr/bin/python3 tests/program/test_completion.py -v
"""
import os
import re
import subprocess
import tempfile
import unittest

COMPLETION = os.environ['PALIMORA_COMPLETION']


def options_of_help():
    """The long options --help lists, one a line, and "--"."""
    text = subprocess.run([os.environ['PALIMORA'], '--help'], capture_output=True, text=True, check=True).stdout
    return re.findall(r'^ {2}(?:-[a-zA-Z], | {4})(--[a-z-]+)', text, re.MULTILINE) + ['--']


# What the package Recommends and tools/setup installs: the completion takes
# its file names from this library's _filedir when a shell has loaded it.
BASH_COMPLETION = '/usr/share/bash-completion/bash_completion'


def complete(words, folder, library):
    """What bash offers for the last of `words` (typed after `palimora`),
    with bash-completion's library loaded first, or without it."""
    script = ('source "$1"; ' if library else '') + 'source "$2"; shift 2; ' \
             'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _palimora; ' \
             'printf "%s\\n" "${COMPREPLY[@]}"'
    result = subprocess.run(['bash', '-c', script, 'bash', BASH_COMPLETION, COMPLETION, 'palimora'] + words,
                            cwd=folder, capture_output=True, text=True, check=True)
    return sorted(line for line in result.stdout.splitlines() if line)


class CompletionTest(unittest.TestCase):

    def test_offers(self):
        options = options_of_help()
        self.assertTrue({'--', '--help', '--version', '--quiet', '--key', '--score'} <= set(options), options)
        keys = sorted(['A', 'Ab', 'B', 'Bb', 'C', 'D', 'Db', 'E', 'Eb', 'F', 'F#', 'G', 'Gb',
                       'Am', 'A#m', 'Bbm', 'Bm', 'Cm', 'C#m', 'Dm', 'D#m', 'Ebm', 'Em', 'Fm', 'F#m', 'Gm',
                       'G#m', 'Abm'])
        cases = [
            (['-'], options),  # before the path, -dash.mid would be an option
            (['--'], options),
            (['--k'], ['--key']),
            (['--key', ''], keys),
            (['--key', 'G'], ['G', 'G#m', 'Gb', 'Gm']),
            (['--style', ''], ['ballad', 'barcarolle', 'chorale', 'march', 'minimal', 'nocturne', 'ragtime', 'sonatina']),
            (['--style', 'n'], ['nocturne']),
            (['--tempo', ''], []),
            (['--score', ''], ['music', 'piece.musicxml', 'piece.mxl', 'PIECE.MXL']),
            # After "=", which bash takes for a word of its own, or as part of
            # the word where it does not break words.
            (['--key', '=', ''], keys),
            (['--key', '=', 'G'], ['G', 'G#m', 'Gb', 'Gm']),
            (['--score', '=', ''], ['music', 'piece.musicxml', 'piece.mxl', 'PIECE.MXL']),
            (['--score', '=', 'piece.musicxml', 'p'], ['piece.mid']),
            (['--key=G'], ['--key=G', '--key=G#m', '--key=Gb', '--key=Gm']),
            (['--score', 'piece.musicxml', 'p'], ['piece.mid']),
            (['--audio', ''], ['music', 'piece.ogg', 'piece.wav']),
            (['--soundfont', ''], ['music', 'piano.sf2']),
            (['--soundfont', 'piano.sf2', '--audio', '-', 'p'], ['piece.mid']),
            (['--learn', ''], ['-dash.mid', 'music', 'piece.mid', 'song.midi']),
            (['--learn', 's'], ['song.midi']),
            (['--learn', 'song.midi', '--learn', 'p'], ['piece.mid']),
            ([''], ['-dash.mid', 'music', 'piece.mid']),
            (['--ending', '--key', 'D', 'p'], ['piece.mid']),
            (['--ending', '--', '-'], ['-dash.mid']),
            (['piece.mid', ''], []),
            (['--opening', 'piece.mid', '8', ''], []),
            (['-q', 'p'], ['piece.mid']),
            (['--key=D', 'p'], ['piece.mid']),
            # Options stand anywhere: after the path and the numbers too.
            (['piece.mid', '-'], options),
            (['piece.mid', '8', '42', '--sc'], ['--score']),
            (['piece.mid', '--score', ''], ['music', 'piece.musicxml', 'piece.mxl', 'PIECE.MXL']),
            (['piece.mid', '--key', 'E'], ['E', 'Eb', 'Ebm', 'Em']),
            (['piece.mid', '--key', 'D', ''], []),
            # "-" and a digit is a number; after "--" nothing is an option.
            (['piece.mid', '8', '-1', ''], []),
            (['--', 'piece.mid', '-'], []),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name in ('piece.mid', '-dash.mid', 'notes.txt', 'piece.musicxml', 'piece.mxl', 'PIECE.MXL', 'piece.wav',
                         'piece.ogg', 'piece.mp3', 'piano.sf2', 'song.midi'):
                open(os.path.join(folder, name), 'w').close()
            os.mkdir(os.path.join(folder, 'music'))
            self.assertTrue(os.path.exists(BASH_COMPLETION), 'tools/setup installs bash-completion')
            for library in (True, False):
                for words, offered in cases:
                    with self.subTest(words=words, library=library):
                        self.assertEqual(complete(words, folder, library), sorted(offered))


if __name__ == '__main__':
    unittest.main()
