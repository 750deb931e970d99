#!/usr/bin/env python3
"""The studio's server as a client meets it: requests it must refuse, each
with its status; pieces equal to the command line's files; temporary folders
gone after each composition; a stop that answers the request in flight."""
import json
import os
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


def exchange(studio, request, timeout=120):
    """Sends raw bytes and returns (status, headers, body) of the answer."""
    with socket.create_connection(('127.0.0.1', studio.port), timeout=timeout) as connection:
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


def get(studio, path, host=None, extra=b''):
    host = (host or studio.host).encode()
    return exchange(studio, b'GET ' + path.encode() + b' HTTP/1.1\r\nHost: ' + host + b'\r\n' + extra + b'\r\n')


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


class Pieces(unittest.TestCase):
    """What the studio serves for a piece is what the command line it shows
    writes, and its temporary files are gone once it has answered."""

    def test_pieces_are_the_command_lines(self):
        settings = {'bars': '3', 'seed': '-7', 'key': 'F#', 'tempo': '150', 'form': 'AB', 'opening': '1',
                    'ending': '1'}
        query = urllib.parse.urlencode(settings)
        with Studio(PROGRAM) as studio, tempfile.TemporaryDirectory() as folder:
            status, _, body = post(studio, query.encode(), origin=studio.origin)
            self.assertEqual(status, 200, body)
            piece = json.loads(body)
            words = piece['command'].split()
            self.assertEqual(words[0], 'palimora')
            subprocess.run([PROGRAM] + words[1:], cwd=folder, check=True, capture_output=True, timeout=120)
            for kind in ('mid', 'mxl', 'ogg'):
                with self.subTest(kind):
                    status, headers, served = get(studio, '/piece.%s?%s' % (kind, piece['query']))
                    self.assertEqual(status, 200)
                    with open(os.path.join(folder, 'piece.' + kind), 'rb') as f:
                        self.assertEqual(served, f.read())
            status, _, score = get(studio, '/piece.musicxml?' + query)
            self.assertEqual(status, 200)
            self.assertIn(b'<score-partwise', score)
            self.assertIn(b'<fifths>6</fifths>', score)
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

    def test_access_lines(self):
        with Studio(PROGRAM, quiet=False) as studio:
            get(studio, '/nothing')
            studio.stop()
            lines = studio.process.stdout.read().decode()
        self.assertIn('127.0.0.1 "GET /nothing" 404', lines)


if __name__ == '__main__':
    unittest.main()
