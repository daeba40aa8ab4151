#!/usr/bin/env python3
"""Opens a page in headless Chromium and prints JSON.stringify(window.__brInitialStatus).

Talks to the browser over the DevTools protocol on a pipe (--remote-debugging-pipe: commands on
descriptor 3, replies on descriptor 4, each message ending in a NUL byte). Every wait is
bounded; the browser is stopped at the end. Prints one JSON object: {"status": <text or null>,
"title": <document title>}.
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    url = sys.argv[1]
    deadline = time.monotonic() + 30
    to_browser_read, to_browser_write = os.pipe()
    from_browser_read, from_browser_write = os.pipe()
    profile = tempfile.mkdtemp(prefix='brindle-chromium-')
    flags = ['--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
             '--remote-debugging-pipe', '--user-data-dir=' + profile, 'about:blank']
    if os.geteuid() == 0:
        flags.insert(0, '--no-sandbox')  # Chromium refuses to run its sandbox as root
    # The browser's ends go to descriptors 3 and 4 in the child; moved above 10 first so that
    # neither is overwritten by the other on the way.
    child_in = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
    child_out = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
    for fd in (to_browser_read, from_browser_write):
        os.close(fd)
    browser = subprocess.Popen(
        ['chromium'] + flags, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=(3, 4), preexec_fn=lambda: (os.dup2(child_in, 3), os.dup2(child_out, 4)))
    os.close(child_in)
    os.close(child_out)
    buffered = b''
    next_id = [0]

    def send(method, params=None, session=None):
        next_id[0] += 1
        message = {'id': next_id[0], 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(to_browser_write, json.dumps(message).encode() + b'\0')
        return next_id[0]

    def reply(wanted):
        nonlocal buffered
        while time.monotonic() < deadline:
            while b'\0' in buffered:
                raw, buffered = buffered.split(b'\0', 1)
                message = json.loads(raw)
                if message.get('id') == wanted:
                    if 'error' in message:
                        raise RuntimeError(json.dumps(message['error']))
                    return message.get('result', {})
            chunk = os.read(from_browser_read, 65536)
            if not chunk:
                raise RuntimeError('browser closed the pipe')
            buffered += chunk
        raise RuntimeError('no reply from the browser in time')

    def evaluate(expression, session):
        result = reply(send('Runtime.evaluate', {'expression': expression, 'returnByValue': True}, session))
        return result.get('result', {}).get('value')

    try:
        target = reply(send('Target.createTarget', {'url': url}))['targetId']
        session = reply(send('Target.attachToTarget', {'targetId': target, 'flatten': True}))['sessionId']
        # The new target starts on about:blank, which is complete at once.
        loaded = 'location.href !== "about:blank" && document.readyState === "complete"'
        while evaluate(loaded, session) is not True:
            if time.monotonic() > deadline:
                raise RuntimeError('page did not load')
            time.sleep(0.05)
        status = evaluate('window.__brInitialStatus === undefined ? null : JSON.stringify(window.__brInitialStatus)',
                          session)
        title = evaluate('document.getElementById("device-name").textContent', session)
        print(json.dumps({'status': status, 'title': title}))
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    main()
