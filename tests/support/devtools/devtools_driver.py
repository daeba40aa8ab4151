#!/usr/bin/env python3
"""Drives headless Chromium over the DevTools pipe for a test that speaks to it on stdin/stdout.

Usage: devtools_driver.py PROFILE [CHROMIUM FLAG...]. Commands arrive one JSON object a line:
{"open": URL} opens a page (replacing the previous one), {"eval": EXPRESSION} evaluates it in
the page, awaiting a promise, {"cdp": METHOD, "params": {...}} sends a DevTools command to the
page (input events, say), {"close": true} closes the page, {"quit": true} ends the browser.
Each command gets one JSON line back: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
The first line out is {"ok": true, "value": the browser's process id}. Every wait is bounded;
the browser ends with the driver.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Chromium  # noqa: E402

EXTRA_FLAGS = ['--disable-quic', '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--disable-features=WebRtcHideLocalIpsWithMdns']


def main():
    browser = Chromium(sys.argv[1], EXTRA_FLAGS + sys.argv[2:])
    print(json.dumps({'ok': True, 'value': browser.process.pid}), flush=True)
    try:
        for line in sys.stdin:
            command = json.loads(line)
            try:
                if 'open' in command:
                    value = browser.open(command['open'])
                elif 'eval' in command:
                    value = browser.evaluate(command['eval'])
                elif 'cdp' in command:
                    value = browser.page(command['cdp'], command.get('params'))
                elif 'close' in command:
                    browser.close_page()
                    value = True
                else:
                    break
                print(json.dumps({'ok': True, 'value': value}), flush=True)
            except Exception as error:  # the test reads the failure and goes on
                print(json.dumps({'ok': False, 'error': str(error)}), flush=True)
    finally:
        browser.close()


if __name__ == '__main__':
    main()
