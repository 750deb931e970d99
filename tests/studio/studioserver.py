"""A studio server for the tests and the bench: `palimora --serve` on a free
port of the loopback, stopped by SIGTERM when the block ends. Given limits
(['--time-limit', '5', ...]), the studio's own executable beside the
program is run with them instead, as `palimora --serve` runs it."""
import os
import signal
import subprocess
import tempfile


class Studio:
    def __init__(self, program, quiet=True, env=None, limits=None):
        self.program = program
        self.quiet = quiet
        self.env = env
        self.limits = limits

    def __enter__(self):
        self.temporary = tempfile.TemporaryDirectory(prefix='studio-test-')
        env = dict(os.environ if self.env is None else self.env)
        env['TMPDIR'] = self.temporary.name  # where the compositions' folders go
        quiet = ['-q'] if self.quiet else []
        if self.limits is None:
            command = [self.program, '--serve', '127.0.0.1:0'] + quiet
        else:
            studio = os.path.join(os.path.dirname(self.program), 'palimora-studio')
            command = [studio, self.program, '127.0.0.1:0'] + quiet + self.limits
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        line = self.process.stdout.readline().decode()
        if 'http://' not in line:
            self.process.kill()
            raise RuntimeError('the studio did not start: %r %r' % (line, self.process.stderr.read()))
        self.origin = line.split('open ')[1].split()[0].rstrip('/')
        self.host = self.origin[len('http://'):]
        self.port = int(self.host.rsplit(':', 1)[1])
        return self

    def stop(self, timeout=600):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise

    def leftovers(self):
        return os.listdir(self.temporary.name)

    def compositions(self):
        """The processes the studio runs now, from any of its threads."""
        children = []
        try:
            for task in os.listdir('/proc/%d/task' % self.process.pid):
                with open('/proc/%d/task/%s/children' % (self.process.pid, task)) as f:
                    children += [int(child) for child in f.read().split()]
        except OSError:
            pass
        return children

    def __exit__(self, *exc):
        self.stop()
        self.process.stdout.close()
        self.process.stderr.close()
        self.temporary.cleanup()
