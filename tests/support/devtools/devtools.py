"""Headless Chromium over the DevTools pipe, for the tests' own scripts.

The browser runs with --remote-debugging-pipe: commands go to its descriptor 3, replies come from
its descriptor 4, each message ending in a NUL byte. Every wait is bounded; close() stops the
browser (terminate, then kill after 10 s).
"""
import fcntl
import json
import os
import subprocess
import time

BASE_FLAGS = ['--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--remote-debugging-pipe']


class Chromium:
    def __init__(self, profile, extra_flags=(), timeout_s=60):
        self.timeout_s = timeout_s
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        flags = BASE_FLAGS + ['--user-data-dir=' + profile] + list(extra_flags) + ['about:blank']
        if os.geteuid() == 0:
            flags.insert(0, '--no-sandbox')  # Chromium refuses to run its sandbox as root
        # The browser's ends go to descriptors 3 and 4 in the child; moved above 10 first so that
        # neither is overwritten by the other on the way.
        child_in = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
        child_out = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
        for fd in (to_browser_read, from_browser_write):
            os.close(fd)
        self.process = subprocess.Popen(
            ['chromium'] + flags, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3, 4), preexec_fn=lambda: (os.dup2(child_in, 3), os.dup2(child_out, 4)))
        os.close(child_in)
        os.close(child_out)
        self._buffered = b''
        self._next_id = 0
        self.target = None
        self.session = None

    def call(self, method, params=None, session=None, deadline=None):
        """Sends one command and returns its result; raises RuntimeError on an error or time-out."""
        self._next_id += 1
        wanted = self._next_id
        message = {'id': wanted, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self._to_browser, json.dumps(message).encode() + b'\0')
        deadline = deadline or time.monotonic() + self.timeout_s
        while time.monotonic() < deadline:
            while b'\0' in self._buffered:
                raw, self._buffered = self._buffered.split(b'\0', 1)
                reply = json.loads(raw)
                if reply.get('id') == wanted:
                    if 'error' in reply:
                        raise RuntimeError(json.dumps(reply['error']))
                    return reply.get('result', {})
            chunk = os.read(self._from_browser, 65536)
            if not chunk:
                raise RuntimeError('browser closed the pipe')
            self._buffered += chunk
        raise RuntimeError('no reply from the browser in time')

    def open(self, url):
        """Opens a page in a new target, replacing the previous one, and attaches to it."""
        if self.target:
            self.call('Target.closeTarget', {'targetId': self.target})
        self.target = self.call('Target.createTarget', {'url': url})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': self.target, 'flatten': True})['sessionId']
        return self.target

    def close_page(self):
        self.call('Target.closeTarget', {'targetId': self.target})
        self.target = self.session = None

    def page(self, method, params=None):
        """A command to the open page."""
        return self.call(method, params, self.session)

    def evaluate(self, expression, await_promise=True):
        result = self.page('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': await_promise})
        if 'exceptionDetails' in result:
            raise RuntimeError(json.dumps(result['exceptionDetails'])[:2000])
        return result.get('result', {}).get('value')

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def report_page_work(profile, extra_flags, work):
    """Runs work(browser) on a browser of its own and prints its result (a dict) as one JSON line;
    a failure prints {"ok": false, "error": ...} instead. The browser ends either way."""
    browser = Chromium(profile, extra_flags)
    try:
        result = work(browser)
    except Exception as error:  # the caller reads the failure from the line
        result = {'ok': False, 'error': str(error)[:2000]}
    finally:
        browser.close()
    print(json.dumps(result), flush=True)
