#!/usr/bin/env python3
"""The studio's server as a client meets it: requests it must refuse, each
with its status; the styles it offers, as the program takes them; pieces
equal to the command line's files; temporary folders gone after each
composition; the limits of the queue and of time; a stop that answers the
request in flight."""
import faulthandler
import json
import math
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from studioserver import Studio  # noqa: E402

PROGRAM = os.path.abspath(os.environ.get('PALIMORA', 'build/palimora'))


def exchange(studio, request, timeout=120, source='127.0.0.1'):
    """Sends raw bytes from the loopback address `source` and returns
    (status, headers, body) of the answer."""
    with socket.create_connection(('127.0.0.1', studio.port), timeout=timeout,
                                  source_address=(source, 0)) as connection:
        connection.sendall(request)
        received = b''
        while True:
            try:
                chunk = connection.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += chunk
            head, _, body = received.partition(b'\r\n\r\n')
            if _ and b'content-length:' in head.lower():
                length = int(head.lower().split(b'content-length:')[1].split(b'\r\n')[0])
                if len(body) >= length:
                    break
    head, _, body = received.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    status = int(lines[0].split()[1])
    headers = {k.strip().lower(): v.strip() for k, v in (line.split(':', 1) for line in lines[1:])}
    return status, headers, body


def get(studio, path, host=None, extra=b'', source='127.0.0.1'):
    host = (host or studio.host).encode()
    return exchange(studio, b'GET ' + path.encode() + b' HTTP/1.1\r\nHost: ' + host + b'\r\n' + extra + b'\r\n',
                    source=source)


def style_menu(studio):
    status, headers, body = get(studio, '/styles.json')
    assert status == 200 and headers['content-type'] == 'application/json', (status, body)
    return json.loads(body)


def minor_style(menu):
    return next(style['name'] for style in menu['styles'] if style['mode'] == 'minor')


def post(studio, body, origin=None, extra=b''):
    headers = b'Host: ' + studio.host.encode() + b'\r\nContent-Type: application/x-www-form-urlencoded\r\n'
    if origin:
        headers += b'Origin: ' + origin.encode() + b'\r\n'
    headers += b'Content-Length: ' + str(len(body)).encode() + b'\r\n' + extra
    return exchange(studio, b'POST /compose HTTP/1.1\r\n' + headers + b'\r\n' + body)


class Refusals(unittest.TestCase):
    """Each request is refused with its status and a message, and nothing is
    composed for it."""

    def test_refused_requests(self):
        with Studio(PROGRAM) as studio:
            evil = 'http://evil.example:%d' % studio.port
            minor = minor_style(style_menu(studio))
            cases = [
                ('a Host of another name', lambda: get(studio, '/', host='evil.example:%d' % studio.port), 403),
                ('a Host of another port', lambda: get(studio, '/', host='127.0.0.1:1'), 403),
                ('no Host', lambda: exchange(studio, b'GET / HTTP/1.1\r\n\r\n'), 403),
                ('a cross-origin post', lambda: post(studio, b'bars=4&seed=1', origin=evil), 403),
                ('a post a site sends',
                 lambda: post(studio, b'bars=4&seed=1', extra=b'Sec-Fetch-Site: cross-site\r\n'), 403),
                ('an oversized body', lambda: post(studio, b'bars=4&seed=1&' + b'x' * 100000), 413),
                ('a body of no stated length', lambda: exchange(
                    studio, b'POST /compose HTTP/1.1\r\nHost: ' + studio.host.encode() +
                    b'\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nbars=\r\n0\r\n\r\n'), 411),
                ('oversized headers', lambda: get(studio, '/', extra=b'X-Big: ' + b'y' * 20000 + b'\r\n'), 431),
                ('a path with ..', lambda: get(studio, '/../etc/passwd'), 400),
                ('a path with an encoded ..', lambda: get(studio, '/%2e%2e/%2e%2e/etc/passwd'), 400),
                ('a path of no file', lambda: get(studio, '/etc/passwd'), 404),
                ('bars that are not a number', lambda: get(studio, '/piece.mid?bars=abc&seed=1'), 400),
                ('a seed that is not a number', lambda: get(studio, '/piece.mid?bars=4&seed=12abc'), 400),
                ('no bars', lambda: get(studio, '/piece.mid?bars=0&seed=1'), 400),
                ('too many bars', lambda: get(studio, '/piece.mid?bars=1001&seed=1'), 400),
                ('a key that is none', lambda: get(studio, '/piece.ogg?key=H'), 400),
                ('a minor key in the default style', lambda: get(studio, '/piece.mid?key=Cm'), 400),
                ('a major key in a minor style', lambda: get(studio, '/piece.mid?key=C&style=' + minor), 400),
                ('a style not known', lambda: get(studio, '/piece.mid?style=polka'), 400),
                ('a style named as a path', lambda: get(studio, '/piece.mid?style=../nocturne'), 400),
                ('a tempo out of range', lambda: get(studio, '/piece.mxl?tempo=300'), 400),
                ('a form of small letters', lambda: get(studio, '/piece.mid?form=aaba'), 400),
                ('a setting not known', lambda: get(studio, '/piece.mid?score=/etc/passwd'), 400),
                ('a setting given twice', lambda: get(studio, '/piece.mid?seed=1&seed=2'), 400),
                ('a post of bad settings', lambda: post(studio, b'bars=5000&seed=1'), 400),
                ('a composition by GET', lambda: get(studio, '/compose?bars=4'), 405),
            ]
            for name, send, expected in cases:
                with self.subTest(name):
                    status, headers, body = send()
                    self.assertEqual(status, expected, body)
                    self.assertTrue(headers['content-type'].startswith('text/plain'), headers)
                    self.assertGreater(len(body.strip()), 10)
            self.assertEqual(studio.leftovers(), [])
            status, _, body = get(studio, '/piece.mid?bars=5000&seed=1')
            self.assertIn(b'from 1 to 1000', body)
            status, _, body = get(studio, '/piece.mid?bars=4&seed=abc')
            self.assertIn(b'seed must be a whole number', body)
            status, _, body = get(studio, '/piece.mid?style=%s&key=Eb' % minor)
            self.assertIn(('The %s style is in minor: the key must be one of Cm, C#m' % minor).encode(), body)
            # The server still answers after all of them.
            self.assertEqual(get(studio, '/')[0], 200)

    def test_own_names_answered(self):
        with Studio(PROGRAM) as studio:
            for host in ('127.0.0.1:%d' % studio.port, 'localhost:%d' % studio.port, 'LOCALHOST:%d' % studio.port):
                with self.subTest(host):
                    status, headers, body = get(studio, '/', host=host)
                    self.assertEqual(status, 200)
                    self.assertIn(b'Compose', body)
                    self.assertIn("frame-ancestors 'none'", headers['content-security-policy'])


class Limits(unittest.TestCase):
    """palimora-studio refuses a limit it cannot keep, naming its usage."""

    def test_bad_limits_refused(self):
        studio = os.path.join(os.path.dirname(PROGRAM), 'palimora-studio')
        cases = [['--time-limit', '0'], ['--time-limit', '86401'], ['--workers', 'two'], ['--workers'],
                 ['--waiting', '-1'], ['--per-client', '0'], ['--queue', '4'], ['-v']]
        for limits in cases:
            with self.subTest(limits):
                run = subprocess.run([studio, PROGRAM, '127.0.0.1:0'] + limits, capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 255)
                self.assertIn('usage: palimora-studio PROGRAM', run.stderr)
                self.assertEqual(run.stdout, '')


class Styles(unittest.TestCase):
    """The styles offered are the program's, in its order, and the keys
    offered for each are those the program takes in that style."""

    def test_menu_is_the_programs(self):
        listed = subprocess.run([PROGRAM, '--list-styles'], check=True, capture_output=True, text=True).stdout
        with Studio(PROGRAM) as studio:
            menu = style_menu(studio)
        self.assertEqual([(style['name'], style['sentence']) for style in menu['styles']],
                         [tuple(line.split('\t')) for line in listed.splitlines()])
        self.assertEqual(len(menu['keys']['major']), 13)
        self.assertEqual(len(menu['keys']['minor']), 15)
        with tempfile.TemporaryDirectory() as folder:
            def takes(style, key):
                return subprocess.run([PROGRAM, '-q', '--style', style, '--key', key, 'p.mid', '1', '1'], cwd=folder,
                                      capture_output=True, timeout=120).returncode == 0
            for style in menu['styles']:
                offered = menu['keys'][style['mode']]
                other = menu['keys']['minor' if style['mode'] == 'major' else 'major']
                with self.subTest(style['name']):
                    self.assertTrue(takes(style['name'], offered[-1]))
                    self.assertFalse(takes(style['name'], other[-1]))


class Pieces(unittest.TestCase):
    """What the studio serves for a piece is what the command line it shows
    writes, and its temporary files are gone once it has answered."""

    def test_pieces_are_the_command_lines(self):
        with Studio(PROGRAM) as studio, tempfile.TemporaryDirectory() as folder:
            menu = style_menu(studio)
            minor = minor_style(menu)
            # (settings, what the command line shows of its style and key,
            # the score's key signature)
            cases = [
                ({'bars': '3', 'seed': '-7', 'key': 'F#', 'tempo': '150', 'form': 'AB', 'opening': '1', 'ending': '1'},
                 '--key F#', 6),
                ({'bars': '2', 'seed': '11', 'style': minor, 'key': 'C#m'}, '--style %s --key C#m' % minor, 4),
                # The default style named is the same piece as none named.
                ({'bars': '2', 'seed': '11', 'style': menu['styles'][0]['name'], 'key': 'Bb'}, '--key Bb', -2),
            ]
            for settings, shown, fifths in cases:
                with self.subTest(settings):
                    query = urllib.parse.urlencode(settings)
                    status, _, body = post(studio, query.encode(), origin=studio.origin)
                    self.assertEqual(status, 200, body)
                    piece = json.loads(body)
                    self.assertIn(shown, piece['command'])
                    self.assertEqual(piece['command'].count('--style'), shown.count('--style'))
                    self.assertEqual('style=' in piece['query'], '--style' in shown)
                    words = piece['command'].split()
                    self.assertEqual(words[0], 'palimora')
                    subprocess.run([PROGRAM] + words[1:], cwd=folder, check=True, capture_output=True, timeout=120)
                    named = 'palimora-%s%s-bars-%s' % (minor + '-' if '--style' in shown else '', settings['bars'],
                                                        settings['seed'])
                    for kind in ('mid', 'mxl', 'ogg'):
                        status, headers, served = get(studio, '/piece.%s?%s' % (kind, piece['query']))
                        self.assertEqual(status, 200)
                        self.assertIn('filename="%s.%s"' % (named, kind), headers['content-disposition'])
                        with open(os.path.join(folder, 'piece.' + kind), 'rb') as f:
                            self.assertEqual(served, f.read(), kind)
                    status, _, score = get(studio, '/piece.musicxml?' + query)
                    self.assertEqual(status, 200)
                    self.assertIn(b'<score-partwise', score)
                    self.assertIn(b'<fifths>%d</fifths>' % fifths, score)
            self.assertEqual(studio.leftovers(), [])

    def test_stop_answers_the_request_in_flight(self):
        with Studio(PROGRAM) as studio:
            answers = []
            asking = threading.Thread(target=lambda: answers.append(get(studio, '/piece.ogg?bars=12&seed=3')))
            asking.start()
            time.sleep(0.5)  # the composition has begun
            self.assertEqual(studio.stop(), 0)
            asking.join(60)
            self.assertEqual(answers[0][0], 200)
            self.assertTrue(answers[0][2].startswith(b'OggS'))
            self.assertEqual(int(answers[0][1]['content-length']), len(answers[0][2]))
            self.assertEqual(studio.leftovers(), [])
            with self.assertRaises(OSError):
                socket.create_connection(('127.0.0.1', studio.port), timeout=5)

    def test_limits_of_time_and_of_the_queue(self):
        """A piece past the time limit is ended, its folder removed and its
        client told, and the piece waiting behind it is composed; a client
        with its share of the queue gets 429, anyone when the queue is full
        503."""
        # The limit: well past what a short piece takes on this machine now
        # (seconds when it is loaded, or with the sanitizers), far short of
        # the minutes of 1,000 bars.
        with tempfile.TemporaryDirectory() as folder:
            began = time.monotonic()
            subprocess.run([PROGRAM, '-q', '--score', 'p.mxl', '--audio', 'p.ogg', 'p.mid', '1', '4'], cwd=folder,
                           check=True, capture_output=True, timeout=120)
            limit = math.ceil(3 * (time.monotonic() - began)) + 4
        with Studio(PROGRAM, limits=['--time-limit', str(limit), '--workers', '2', '--waiting', '1',
                                     '--per-client', '2']) as studio:
            answers = {}

            def ask(name, path, source):
                answers[name] = (get(studio, path, source=source), time.monotonic())

            def asking(name, path, source):
                thread = threading.Thread(target=ask, args=(name, path, source))
                thread.start()
                return thread

            started = time.monotonic()
            # Two endless pieces from one client take both workers...
            threads = [asking('long %d' % seed, '/piece.mid?bars=1000&seed=%d' % seed, '127.0.0.1') for seed in (1, 2)]
            while len(studio.compositions()) < 2 and time.monotonic() - started < 30:
                time.sleep(0.05)
            self.assertEqual(len(studio.compositions()), 2)
            # Stopped, they hold both workers all the same, and the time
            # limit ends them (by SIGKILL) as it ends running ones, without
            # the two cores they would take until then.
            for composition in studio.compositions():
                os.kill(composition, signal.SIGSTOP)
            # ...and its share of the queue: a third from it is refused at once.
            status, headers, body = get(studio, '/piece.mid?bars=1&seed=3')
            self.assertEqual((status, headers.get('retry-after')), (429, '10'), body)
            self.assertIn(b'as many as one client may', body)
            # Another client's piece takes the one place left to wait in...
            threads.append(asking('short', '/piece.mid?bars=1&seed=4', '127.0.0.2'))
            time.sleep(0.5)
            # ...after which the queue is full for everyone.
            status, headers, body = get(studio, '/piece.mid?bars=1&seed=5', source='127.0.0.3')
            self.assertEqual((status, headers.get('retry-after')), (503, '5'), body)
            for thread in threads:
                thread.join(300)

            for seed in (1, 2):
                (status, headers, body), when = answers['long %d' % seed]
                self.assertEqual(status, 503, body)
                self.assertEqual(body, b'The piece took longer than %d seconds to compose: try fewer bars.\n' % limit)
                self.assertGreaterEqual(when - started, limit)
            (status, headers, body), when = answers['short']
            self.assertEqual(status, 200, body)
            self.assertTrue(body.startswith(b'MThd'))
            self.assertGreaterEqual(when - started, limit)  # it waited for a worker
            self.assertEqual(studio.compositions(), [])
            self.assertEqual(studio.leftovers(), [])
            # The first client's share is its own again.
            self.assertEqual(get(studio, '/piece.mid?bars=1&seed=3')[0], 200)

    def test_access_lines(self):
        with Studio(PROGRAM, quiet=False) as studio:
            get(studio, '/nothing')
            studio.stop()
            lines = studio.process.stdout.read().decode()
        self.assertIn('127.0.0.1 "GET /nothing" 404', lines)


if __name__ == '__main__':
    # Should a wait hang, every thread's stack is printed before ctest's
    # time limit (300 s) ends the test without a word of where it stood.
    faulthandler.dump_traceback_later(280, exit=True)
    unittest.main()
