"""The program's --audio against FluidSynth's own renderer, the MIDI file it
plays and the level it promises (env PALIMORA names the program, AUDIO_FACTS
the measuring tool tests/audio_output/audio_facts.cpp builds):

    PALIMORA=build/palimora AUDIO_FACTS=build/audio_facts PYTHONPATH=tools \\
        /usr/bin/python3 tests/audio_output/test_audio.py -v

The loudness of seeds 1-20 (class Loudness) takes minutes; name the
classes to run (Rendering Progress Errors) to leave it out.
"""
import concurrent.futures
import json
import os
import pty
import re
import resource
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave

import numpy

import smf

PROGRAM = os.environ.get('PALIMORA', 'build/palimora')
FACTS = os.environ.get('AUDIO_FACTS', 'build/audio_facts')
FONT = '/usr/share/sounds/sf2/default-GM.sf2'
RATE = 44100
RELEASE = 3.0            # seconds the sound may ring after the last event
BLOCK = 1024 / RATE      # the renderer's block


def run(*args, cwd=None, limit_file_size=None):
    def limit():
        if limit_file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
    return subprocess.run([os.path.abspath(PROGRAM), *map(str, args)], capture_output=True, cwd=cwd,
                          timeout=600, preexec_fn=limit)


def wave_samples(data):
    """The samples of a canonical WAV file: its data chunk after the 44-byte
    header."""
    return data[44:44 + struct.unpack_from('<I', data, 40)[0]]


def wave_info(data):
    """The texts of the INFO list that follows a WAV file's samples."""
    at = 44 + struct.unpack_from('<I', data, 40)[0]
    if data[at:at + 4] != b'LIST' or data[at + 8:at + 12] != b'INFO':
        return {}
    texts, at, end = {}, at + 12, at + 8 + struct.unpack_from('<I', data, at + 4)[0]
    while at < end:
        size = struct.unpack_from('<I', data, at + 4)[0]
        texts[data[at:at + 4].decode()] = data[at + 8:at + 8 + size].rstrip(b'\0').decode()
        at += 8 + size + size % 2
    return texts


def facts(*args):
    return json.loads(subprocess.run([os.path.abspath(FACTS), *args], capture_output=True, check=True,
                                     timeout=600).stdout)


def samples(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE)
        return numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2)


def float_samples(path):
    """The frames of a float WAV file (the wave module reads only integers)."""
    with open(path, 'rb') as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'little')
        if data[at:at + 4] == b'data':
            return numpy.frombuffer(data[at + 8:at + 8 + size], dtype='<f4').reshape(-1, 2)
        at += 8 + size + (size & 1)
    raise ValueError('no data chunk in %s' % path)


def midi_file(*tracks, division=480):
    """A Standard MIDI File of format 1 with the tracks given as lists of
    (delta ticks, event bytes); each ends with its end-of-track event."""
    data = b'MThd' + (6).to_bytes(4, 'big') + (1).to_bytes(2, 'big') + len(tracks).to_bytes(2, 'big') + \
        division.to_bytes(2, 'big')
    for events in tracks:
        body = b''.join(smf.varlen(delta) + bytes(event) for delta, event in events)
        data += b'MTrk' + len(body).to_bytes(4, 'big') + body
    return data


def tempo(microseconds):
    return [0xFF, 0x51, 3, *microseconds.to_bytes(3, 'big')]


END = [0xFF, 0x2F, 0]


def seconds_of(midi):
    """A function giving the seconds from the start to a tick, through the
    file's tempo changes."""
    tempo = [(e.tick, int.from_bytes(e.data[1], 'big')) for e in smf.merged(midi)
             if e.kind == 'meta' and e.data[0] == 0x51]

    def seconds(tick):
        total, (last_tick, last_tempo) = 0.0, tempo[0]
        for t, value in tempo[1:]:
            if t >= tick:
                break
            total += (t - last_tick) * last_tempo / 1e6 / midi.division
            last_tick, last_tempo = t, value
        return total + (tick - last_tick) * last_tempo / 1e6 / midi.division
    return seconds


def last_event_seconds(path):
    midi = smf.read(path)
    return seconds_of(midi)(max(e.tick for e in smf.merged(midi)))


def onsets(frames, hop=44, window=220, rise=8.0):
    """Seconds at which the sound's high-passed energy, in windows of 5 ms
    every 1 ms, rises by more than `rise` dB above its least of the 10 ms
    before: an attack. Two attacks are at least 50 ms apart."""
    mono = frames.astype(float).mean(axis=1)
    change = numpy.diff(mono)
    total = numpy.concatenate([[0.0], numpy.cumsum(change * change)])
    starts = numpy.arange(0, len(change) - window, hop)
    level = 10 * numpy.log10(total[starts + window] - total[starts] + 1e-3)
    found, last = [], -1.0
    for k in range(10, len(level)):
        t = starts[k] / RATE
        if level[k] - level[k - 10:k].min() > rise and t - last > 0.05:
            found.append(t)
            last = t
    return numpy.array(found)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='palimora-audio-')
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)


class Rendering(Folder):
    def fluidsynth(self, mid, out, gain, sample_format):
        subprocess.run(['fluidsynth', '-q', '-n', '-i', '-g', gain, '-F', out, '-r', str(RATE), '-T', 'wav',
                        '-O', sample_format, FONT, mid], capture_output=True, check=True, timeout=300)

    def test_samples_are_fluidsynths_own_render_of_the_midi_file(self):
        """The program renders once at gain 2 and scales the frames by the
        piece's gain: its samples are FluidSynth's float render at gain 2,
        scaled and written by libsndfile as FluidSynth's renderer writes
        them; beside FluidSynth rendering at the whole gain itself they differ
        only by float rounding, in a few samples by one step."""
        for seed in (1, 2):
            with self.subTest(seed=seed):
                mid, wav = self.path('p.mid'), self.path('p.wav')
                floats, scaled, direct = self.path('f.wav'), self.path('s.wav'), self.path('d.wav')
                self.assertEqual(run('--audio', wav, mid, 4, seed).returncode, 0)
                plan = facts('--plan', FONT, mid)
                self.assertAlmostEqual(plan['true_peak'], plan['whole_true_peak'], delta=1e-4,
                                       msg='the true peak metered in part is the whole one')
                self.assertLess(plan['metered_blocks'], plan['blocks'] / 2)
                self.fluidsynth(mid, floats, '2', 'float')
                subprocess.run([os.path.abspath(FACTS), '--scale', plan['gain'], floats, scaled], check=True)
                self.fluidsynth(mid, direct, plan['fluidsynth_gain'], 's16')
                ours = samples(wav)
                self.assertEqual(len(ours), plan['frames'])
                # fluidsynth -F plays on about 2 s past the last event; the
                # program stops where the sound does.
                for name, reference in (('scaled', samples(scaled)), ('at the gain', samples(direct))):
                    common = min(len(ours), len(reference))
                    self.assertGreater(common / RATE, last_event_seconds(mid))
                    differ = ours[:common].astype(int) - reference[:common]
                    if name == 'scaled':
                        self.assertEqual(numpy.count_nonzero(differ), 0, 'differs from the scaled render')
                    else:
                        self.assertLessEqual(numpy.abs(differ).max(), 1)
                        self.assertLess(numpy.count_nonzero(differ), differ.size / 1000)

    def test_events_reach_the_synthesizer_when_fluidsynths_player_plays_them(self):
        """The stage hands the synthesizer the file's events itself, at the
        moments FluidSynth's player would: its float frames at gain 2 equal
        fluidsynth -F's, on small files that time events the harder ways."""
        cases = [
            ('pedal held past the last event (the player lifts it)',
             [[(0, [0xC0, 0]), (0, tempo(500000)), (0, [0xB0, 64, 127]), (0, [0x90, 60, 100]), (0, [0x90, 64, 90]),
               (240, [0x80, 60, 0]), (0, [0x80, 64, 0]), (300, END)]]),
            ('tempo changes between notes, running status, velocity 0 as note-off, pitch bend',
             [[(0, tempo(600000)), (0, [0x90, 60, 80]), (7, [62, 70]), (100, [60, 0]), (0, tempo(350000)),
               (33, [0x90, 64, 90]), (50, [0xE0, 0x00, 0x50]), (91, [0x90, 62, 0]), (13, tempo(1000000)),
               (5, [0x90, 67, 100]), (200, [67, 0]), (0, [64, 0]), (0, [0xB0, 64, 127]), (0, [66, 127]),
               (480, END)]]),
            ('tempo in one track, notes in another',
             [[(0, tempo(400000)), (480, tempo(700000)), (480, END)],
              [(100, [0x90, 48, 100]), (500, [0x90, 55, 60]), (300, [0x80, 48, 0]), (10, [0x80, 55, 0]), (0, END)]]),
        ]
        for name, tracks in cases:
            with self.subTest(name):
                mid, ours, theirs = self.path('p.mid'), self.path('o.wav'), self.path('f.wav')
                with open(mid, 'wb') as f:
                    f.write(midi_file(*tracks))
                subprocess.run([os.path.abspath(FACTS), '--render', FONT, mid, ours], check=True, timeout=300)
                self.fluidsynth(mid, theirs, '2', 'float')
                a, b = float_samples(ours), float_samples(theirs)
                common = min(len(a), len(b))
                self.assertGreater(common, RATE)
                self.assertGreater(numpy.abs(a[:common]).max(), 0.01, 'it sounds')
                self.assertTrue(numpy.array_equal(a[:common], b[:common]),
                                'first differs at frame %s' % numpy.argmax((a[:common] != b[:common]).any(axis=1)))

    def test_attacks_heard_where_the_notes_begin(self):
        found = []
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                mid, wav = self.path('p.mid'), self.path('p.wav')
                self.assertEqual(run('--audio', wav, mid, 8, seed).returncode, 0)
                midi = smf.read(mid)
                seconds = seconds_of(midi)
                starts = numpy.array(sorted({seconds(n.start) for n in smf.notes(midi)}))
                frames = samples(wav)
                heard = onsets(frames)
                # Where the file stops while a chord still sounds, the cut
                # itself rises like an attack: the last 20 ms are no piece's.
                heard = heard[heard < len(frames) / RATE - 0.02]
                self.assertGreater(len(heard), 20)
                offsets = numpy.array([t - starts[numpy.argmin(abs(starts - t))] for t in heard])
                self.assertLessEqual(numpy.abs(offsets).max(), 0.030, 'an attack 30 ms or more from any note-on')
                self.assertLess(abs(numpy.median(offsets)), 0.010)
                found += [numpy.abs(heard - t).min() <= 0.030 for t in starts]
        # Most note-ons are heard as attacks (soft ones under the pedal may
        # not be, and a soft pedalled piece hides more than half of its own).
        self.assertGreater(numpy.mean(found), 0.5)

    def test_formats_hold_the_same_piece(self):
        wav = self.path('p.wav')
        self.assertEqual(run('--audio', wav, self.path('p.mid'), 4, 5).returncode, 0)
        reference = facts(wav)
        self.assertEqual((reference['type'], reference['rate'], reference['channels']), ('wav', RATE, 2))
        for name, kind in [('p.flac', 'flac'), ('p.ogg', 'ogg'), ('P.OGA', 'ogg')]:
            with self.subTest(name=name):
                self.assertEqual(run('--audio', self.path(name), self.path('q.mid'), 4, 5).returncode, 0)
                found = facts(self.path(name))
                self.assertEqual((found['type'], found['frames']), (kind, reference['frames']))
                if kind == 'flac':
                    self.assertEqual(found['checksum'], reference['checksum'], 'FLAC decodes to the WAV samples')
                else:
                    self.assertLess(abs(found['loudness'] - reference['loudness']), 0.5)
        # Another reader than libsndfile: FLAC's and Vorbis's own tools.
        flac = subprocess.run(['flac', '-d', '-s', '-c', '--force-raw-format', '--endian=little', '--sign=signed',
                               self.path('p.flac')], capture_output=True, timeout=60)
        self.assertEqual(flac.returncode, 0, flac.stderr)
        with open(wav, 'rb') as f:
            self.assertEqual(flac.stdout, wave_samples(f.read()), "flac decodes to the WAV file's samples")
        self.assertEqual(subprocess.run(['ogginfo', self.path('p.ogg')], capture_output=True).returncode, 0)
        vorbis = subprocess.run(['oggdec', '-Q', '-o', '-', '-R', self.path('p.ogg')], capture_output=True)
        self.assertEqual(vorbis.returncode, 0)
        self.assertEqual(len(vorbis.stdout), reference['frames'] * 4)
        for name in ('p.ogg', 'p.flac'):
            with self.subTest('the same bytes', name=name):
                with open(self.path(name), 'rb') as f:
                    first = f.read()
                run('--audio', self.path(name), self.path('q.mid'), 4, 5)
                with open(self.path(name), 'rb') as f:
                    self.assertEqual(f.read(), first, 'the same arguments give the same file')

    def test_each_piece_of_a_count_sounds_as_its_own_run(self):
        """Each piece of --count starts on a new synthesizer: the second
        piece's audio is the single run's of its seed (as the manifest
        names it), byte for byte."""
        result = run('--count', 2, '--audio', self.path('a.wav'), self.path('p.mid'), 4, 7)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(self.path('p.tsv')) as manifest:
            seed = manifest.read().splitlines()[2].split('\t')[1]
        self.assertEqual(run('--audio', self.path('s.wav'), self.path('s.mid'), 4, seed).returncode, 0)
        with open(self.path('a-2.wav'), 'rb') as a, open(self.path('s.wav'), 'rb') as b:
            self.assertEqual(wave_samples(a.read()), wave_samples(b.read()))

    def test_standard_output_takes_the_wav_and_the_console_moves_aside(self):
        plain = run(self.path('plain.mid'), 4, 9)
        to_file = run('--audio', self.path('p.wav'), self.path('p.mid'), 4, 9)
        piped = run('--audio', '-', self.path('q.mid'), 4, 9)
        self.assertEqual((plain.returncode, to_file.returncode, piped.returncode), (0, 0, 0))
        with open(self.path('p.wav'), 'rb') as f:
            written = f.read()
        self.assertEqual(wave_samples(piped.stdout), wave_samples(written))
        # Each file names the line that made it after its samples.
        for audio, line in ((written, '%s %s 4 9' % (self.path('p.wav'), self.path('p.mid'))),
                           (piped.stdout, '- %s 4 9' % self.path('q.mid'))):
            version = run('--version').stdout.split()[1].decode()
            self.assertEqual(wave_info(audio), {'INAM': wave_info(written)['INAM'], 'ISFT': 'Palimora ' + version,
                                              'ICMT': 'palimora --audio ' + line})
        self.assertTrue(piped.stderr.endswith(b'File saved: %s\nFile saved: -\n' % self.path('q.mid').encode()))
        self.assertTrue(to_file.stdout.endswith(b'File saved: %s\n' % self.path('p.wav').encode()))
        for name in ('p.mid', 'q.mid'):
            with open(self.path('plain.mid'), 'rb') as a, open(self.path(name), 'rb') as b:
                self.assertEqual(a.read(), b.read(), 'the MIDI file is the same with --audio')


def on_terminal(*args):
    """Runs the program with a pseudo-terminal as its standard streams: its
    status and all it wrote there."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(os.path.abspath(PROGRAM), [PROGRAM, *map(str, args)])
        finally:
            os._exit(127)
    output = b''
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal closes with the program
            break
        if not chunk:
            break
        output += chunk
    os.close(fd)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), output


class Progress(Folder):
    # A minute of music: its audio takes more than a second to make (about
    # 2.5 s of processor time), so that the line shows wherever it may.
    BEATS = 120

    def test_a_long_render_tells_how_far_it_is_on_a_terminal_only(self):
        status, output = on_terminal('--audio', self.path('p.wav'), self.path('p.mid'), self.BEATS, 3)
        self.assertEqual(status, 0, output)
        told = re.findall(rb'\r(Rendering|Encoding) audio: (\d+)%, (\d+):(\d\d) left ', output)
        steps = [step for step, *_ in told]
        self.assertIn(b'Rendering', steps, output)
        self.assertEqual(steps, sorted(steps, key=lambda step: step == b'Encoding'), 'rendering, then encoding')
        for step in (b'Rendering', b'Encoding'):
            percents = [int(p) for s, p, *_ in told if s == step]
            self.assertEqual(percents, sorted(percents), 'it only goes forward')
            self.assertTrue(all(0 <= p <= 100 for p in percents), percents)
        # Wiped before the lines that follow, so that none of it stays.
        last = output.rindex(b' left ')
        self.assertEqual(output[last + 6:last + 10], b'\r\x1b[K')
        self.assertIn(b'File saved: %s' % self.path('p.wav').encode(), output[last:])

        status, output = on_terminal('-q', '--audio', self.path('q.wav'), self.path('q.mid'), self.BEATS, 3)
        self.assertEqual((status, output), (0, b''), 'nothing with -q')
        piped = run('--audio', self.path('r.wav'), self.path('r.mid'), self.BEATS, 3)
        self.assertEqual(piped.returncode, 0)
        self.assertNotIn(b'audio:', piped.stdout + piped.stderr, 'nothing into a pipe')


class Errors(Folder):
    def assertRefused(self, result, message, *untouched):
        self.assertEqual(result.returncode, 255)
        self.assertIn(message.encode(), result.stdout + result.stderr)
        for name in untouched:
            self.assertFalse(os.path.exists(self.path(name)), name)

    def test_refused_before_composing(self):
        text, folder, torn = self.path('text.sf2'), self.path('fonts'), self.path('torn.sf2')
        with open(text, 'w') as f:
            f.write('not a SoundFont\n')
        os.mkdir(folder)
        with open(FONT, 'rb') as f, open(torn, 'wb') as out:
            out.write(f.read(4096))
        cases = [
            ('unknown extension', ['--audio', self.path('p.mp3')],
             'Error: --audio writes .wav, .flac, .ogg or .oga files, not %s!' % self.path('p.mp3')),
            ('missing SoundFont', ['--soundfont', self.path('none.sf2'), '--audio', self.path('p.wav')],
             'Error: cannot read the SoundFont %s: No such file or directory!' % self.path('none.sf2')),
            ('not a SoundFont', ['--soundfont', text, '--audio', self.path('p.wav')],
             'Error: %s is not a SoundFont!' % text),
            ('a folder', ['--soundfont', folder, '--audio', self.path('p.wav')],
             'Error: the SoundFont %s is not a regular file!' % folder),
            ('cut short', ['--soundfont', torn, '--audio', self.path('p.wav')],
             'Error: FluidSynth cannot load the SoundFont %s!' % torn),
            ('the MIDI file', ['--audio', self.path('p.mid.wav')], 'Error: --audio names the MIDI file'),
            ('the score', ['--score', self.path('p.wav'), '--audio', self.path('p.wav')],
             'Error: --audio names the score %s!' % self.path('p.wav')),
            ('a directory', ['--audio', self.path('d.wav')], 'Error: cannot write %s!' % self.path('d.wav')),
        ]
        os.mkdir(self.path('d.wav'))
        for name, options, message in cases:
            with self.subTest(name):
                midi = 'p.mid.wav' if name == 'the MIDI file' else 'p.mid'
                self.assertRefused(run(*options, self.path(midi), 4, 1), message, midi, 'p.wav', 'p.mp3')
        with self.subTest('both on standard output'):
            self.assertRefused(run('--audio', '-', '-', 4, 1), 'Error: --audio names the MIDI file -!')

    def test_audio_stage_loaded_only_for_audio(self):
        """The program copied without its audio module composes as before;
        --audio then names what is missing before anything is composed."""
        bin_dir = self.path('bin')
        os.mkdir(bin_dir)
        program = shutil.copy(PROGRAM, bin_dir)
        alone = subprocess.run([program, self.path('alone.mid'), '4', '1'], capture_output=True, timeout=600)
        self.assertEqual(alone.returncode, 0, alone.stdout + alone.stderr)
        self.assertTrue(os.path.exists(self.path('alone.mid')))
        cases = [
            ('no module', None, 'Error: the audio stage palimora-audio.so is neither in %s nor in ' % bin_dir),
            ('not a module', b'not a shared library', 'Error: the audio stage cannot be loaded: '),
        ]
        for name, module, message in cases:
            with self.subTest(name):
                if module is not None:
                    with open(os.path.join(bin_dir, 'palimora-audio.so'), 'wb') as f:
                        f.write(module)
                result = subprocess.run([program, '--audio', self.path('p.wav'), self.path('p.mid'), '4', '1'],
                                        capture_output=True, timeout=600)
                self.assertRefused(result, message, 'p.mid', 'p.wav')

    def check_failed_save(self, result, audio, midi_name='p.mid'):
        self.assertEqual(result.returncode, 255)
        self.assertIn(b'File saved: %s\n' % self.path(midi_name).encode(), result.stdout)
        self.assertTrue(result.stdout.endswith(b'Error: cannot write %s!\n' % audio.encode()), result.stdout)
        self.assertEqual(run(self.path('again.mid'), 4, 1).returncode, 0)
        with open(self.path(midi_name), 'rb') as a, open(self.path('again.mid'), 'rb') as b:
            self.assertEqual(a.read(), b.read(), 'the MIDI file stays whole')

    def test_a_full_disk_keeps_the_midi_file_and_tears_nothing(self):
        with self.subTest('file size limit'):
            self.check_failed_save(run('--audio', self.path('p.wav'), self.path('p.mid'), 4, 1,
                                       limit_file_size=1 << 20), self.path('p.wav'))
            self.assertFalse(os.path.exists(self.path('p.wav')))
        with self.subTest('a device that is full'):
            os.symlink('/dev/full', self.path('full.flac'))
            self.check_failed_save(run('--audio', self.path('full.flac'), self.path('p.mid'), 4, 1),
                                   self.path('full.flac'))
        with self.subTest('a full file system'):
            small = self.path('small')
            os.mkdir(small)
            if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', small],
                              capture_output=True).returncode != 0:
                self.skipTest('cannot mount a small file system here')
            self.addCleanup(subprocess.run, ['umount', small])
            with open(os.path.join(small, 'old.ogg'), 'wb') as f:
                f.write(b'the old file')
            os.symlink(os.path.join(small, 'old.ogg'), self.path('old.ogg'))
            # A new file, and an old one through a link: written in place,
            # its room reserved first, after the Ogg stream is counted.
            for target in (os.path.join(small, 'new.ogg'), os.path.join(small, 'old.ogg'), self.path('old.ogg')):
                self.check_failed_save(run('--audio', target, self.path('p.mid'), 4, 1), target)
            self.assertEqual(sorted(os.listdir(small)), ['old.ogg'], 'no temporary file left')
            with open(os.path.join(small, 'old.ogg'), 'rb') as f:
                self.assertEqual(f.read(), b'the old file')


class Loudness(Folder):
    """Seeds 1-20 at 32 beats, with and without --ending: every piece at a
    listening level, nothing clipped, ending when its sound has rung out."""

    def measure(self, seed, options):
        name = 'p%d%s' % (seed, ''.join(options).replace('-', ''))
        wav, mid = self.path(name + '.wav'), self.path(name + '.mid')
        result = run(*options, '--audio', wav, mid, 32, seed)
        self.assertEqual(result.returncode, 0, result.stdout)
        found = facts(wav)
        frames = samples(wav)
        found['release'] = len(frames) / RATE - last_event_seconds(mid)
        found['tail'] = int(numpy.abs(frames[-int(0.05 * RATE):]).max())
        os.remove(wav)
        return seed, options, found

    def test_level_peaks_and_release(self):
        runs = [(seed, options) for seed in range(1, 21) for options in ([], ['--ending'])]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            results = list(pool.map(lambda r: self.measure(*r), runs))
        print('\nseed  ending   LUFS    dBTP   release s')
        for seed, options, found in results:
            print('%4d  %-6s  %6.2f  %6.2f  %6.2f' % (seed, 'yes' if options else 'no', found['loudness'],
                                                      found['true_peak'], found['release']))
            with self.subTest(seed=seed, options=options):
                self.assertGreaterEqual(found['loudness'], -21.0)
                self.assertLessEqual(found['loudness'], -17.0)
                self.assertLessEqual(found['true_peak'], -1.0)
                self.assertEqual(found['clipped'], 0)
                self.assertGreaterEqual(found['release'], 0.0)
                self.assertLessEqual(found['release'], RELEASE)
                if found['release'] < RELEASE - BLOCK:   # it ended by itself: rung out
                    self.assertLessEqual(found['tail'], 33, 'still sounding at the end (above -60 dBFS)')


if __name__ == '__main__':
    unittest.main()
