#!/usr/bin/env python3
"""Opens a page in headless Chromium and prints JSON.stringify(window.__brInitialStatus).

Prints one JSON object: {"status": <text or null>, "title": <document title>}. Every wait is
bounded; the browser is stopped at the end.
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support', 'devtools'))
from devtools import Chromium  # noqa: E402


def main():
    url = sys.argv[1]
    deadline = time.monotonic() + 30
    profile = tempfile.mkdtemp(prefix='brindle-chromium-')
    browser = Chromium(profile, timeout_s=30)
    try:
        browser.open(url)
        # The new target starts on about:blank, which is complete at once.
        loaded = 'location.href !== "about:blank" && document.readyState === "complete"'
        while browser.evaluate(loaded, await_promise=False) is not True:
            if time.monotonic() > deadline:
                raise RuntimeError('page did not load')
            time.sleep(0.05)
        status = browser.evaluate('window.__brInitialStatus === undefined ? null : JSON.stringify(window.__brInitialStatus)',
                                  await_promise=False)
        title = browser.evaluate('document.getElementById("device-name").textContent', await_promise=False)
        print(json.dumps({'status': status, 'title': title}))
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    main()
