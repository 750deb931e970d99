"""packaging/palimora.bash-completion, run by bash as the shell runs it:
options before the output path, key names after --key, *.musicxml files and
folders after --score, audio files after --audio, *.sf2 after --soundfont,
then *.mid files and folders, and nothing once the path is given.

    /usr/bin/python3 tests/program/test_completion.py -v
"""
import os
import subprocess
import tempfile
import unittest

COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                          'packaging', 'palimora.bash-completion')


def complete(words, folder):
    """What bash offers for the last of `words` (typed after `palimora`)."""
    script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _palimora; ' \
             'printf "%s\\n" "${COMPREPLY[@]}"'
    result = subprocess.run(['bash', '-c', script, 'bash', COMPLETION, 'palimora'] + words,
                            cwd=folder, capture_output=True, text=True, check=True)
    return sorted(line for line in result.stdout.splitlines() if line)


class CompletionTest(unittest.TestCase):

    def test_offers(self):
        options = ['--', '--audio', '--ending', '--help', '--key', '--opening', '--score', '--soundfont', '--tempo',
                   '--version']
        keys = ['A', 'Ab', 'B', 'Bb', 'C', 'D', 'Db', 'E', 'Eb', 'F', 'F#', 'G', 'Gb']
        cases = [
            (['-'], options),  # before the path, -dash.mid would be an option
            (['--'], options),
            (['--k'], ['--key']),
            (['--key', ''], keys),
            (['--key', 'G'], ['G', 'Gb']),
            (['--tempo', ''], []),
            (['--score', ''], ['music', 'piece.musicxml']),
            (['--score', 'piece.musicxml', 'p'], ['piece.mid']),
            (['--audio', ''], ['music', 'piece.FLAC', 'piece.ogg', 'piece.wav']),
            (['--soundfont', ''], ['music', 'piano.sf2']),
            (['--soundfont', 'piano.sf2', '--audio', '-', 'p'], ['piece.mid']),
            ([''], ['-dash.mid', 'music', 'piece.mid']),
            (['--ending', '--key', 'D', 'p'], ['piece.mid']),
            (['--ending', '--', '-'], ['-dash.mid']),
            (['piece.mid', ''], []),
            (['--opening', 'piece.mid', '8', ''], []),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name in ('piece.mid', '-dash.mid', 'notes.txt', 'piece.musicxml', 'piece.wav', 'piece.FLAC',
                         'piece.ogg', 'piece.mp3', 'piano.sf2'):
                open(os.path.join(folder, name), 'w').close()
            os.mkdir(os.path.join(folder, 'music'))
            for words, offered in cases:
                with self.subTest(words=words):
                    self.assertEqual(complete(words, folder), sorted(offered))


if __name__ == '__main__':
    unittest.main()
