#!/usr/bin/env python3
"""Drives headless Chromium over the DevTools pipe for a test that speaks to it on stdin/stdout.

Usage: devtools_driver.py PROFILE [CHROMIUM FLAG...]. Commands arrive one JSON object a line:
{"open": URL} opens a page (replacing the previous one), {"eval": EXPRESSION} evaluates it in
the page, awaiting a promise, {"close": true} closes the page, {"quit": true} ends the browser.
Each command gets one JSON line back: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
Every wait is bounded; the browser ends with the driver.
"""
import fcntl
import json
import os
import subprocess
import sys
import time

TIMEOUT_S = 60


def main():
    profile = sys.argv[1]
    extra = sys.argv[2:]
    to_browser_read, to_browser_write = os.pipe()
    from_browser_read, from_browser_write = os.pipe()
    flags = ['--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-quic',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--disable-features=WebRtcHideLocalIpsWithMdns', '--remote-debugging-pipe',
             '--user-data-dir=' + profile] + extra + ['about:blank']
    if os.geteuid() == 0:
        flags.insert(0, '--no-sandbox')  # Chromium refuses to run its sandbox as root
    child_in = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
    child_out = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
    for fd in (to_browser_read, from_browser_write):
        os.close(fd)
    browser = subprocess.Popen(
        ['chromium'] + flags, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=(3, 4), preexec_fn=lambda: (os.dup2(child_in, 3), os.dup2(child_out, 4)))
    os.close(child_in)
    os.close(child_out)
    print(json.dumps({'ok': True, 'value': browser.pid}), flush=True)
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
        deadline = time.monotonic() + TIMEOUT_S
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

    target = None
    session = None
    try:
        for line in sys.stdin:
            command = json.loads(line)
            try:
                if 'open' in command:
                    if target:
                        reply(send('Target.closeTarget', {'targetId': target}))
                    target = reply(send('Target.createTarget', {'url': command['open']}))['targetId']
                    session = reply(send('Target.attachToTarget', {'targetId': target, 'flatten': True}))['sessionId']
                    value = target
                elif 'eval' in command:
                    result = reply(send('Runtime.evaluate', {'expression': command['eval'], 'returnByValue': True,
                                                             'awaitPromise': True}, session))
                    if 'exceptionDetails' in result:
                        raise RuntimeError(json.dumps(result['exceptionDetails'])[:2000])
                    value = result.get('result', {}).get('value')
                elif 'close' in command:
                    reply(send('Target.closeTarget', {'targetId': target}))
                    target = session = None
                    value = True
                else:
                    break
                print(json.dumps({'ok': True, 'value': value}), flush=True)
            except Exception as error:  # the test reads the failure and goes on
                print(json.dumps({'ok': False, 'error': str(error)}), flush=True)
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()


if __name__ == '__main__':
    main()
