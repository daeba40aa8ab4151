#!/usr/bin/env python3
"""Opens a share link in headless Chromium as a person on another device would, and waits until
the web client is signed in and its session connected with the control channel open.

Usage: open_share_link.py PROFILE URL [PICTURE_FILE]. Prints one JSON object: what the page showed at
the end (signed in, the viewer's state, the channel, the errors it said), or {"error": ...}. With
PICTURE_FILE, a file holding a page expression that describes the decoded video, its value once the video has shown a
few frames goes into "picture". Every wait is bounded; the browser ends with this script.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support', 'devtools'))
from devtools import Chromium  # noqa: E402
from devtools_driver import EXTRA_FLAGS  # noqa: E402

PAGE_STATE = """(() => {
  const viewer = window.brindleViewer;
  const signin = document.getElementById('signin');
  const page = document.getElementById('viewer');
  return {
    signedIn: !!signin && signin.hidden && !!page && !page.hidden,
    state: viewer ? viewer.state : 'no viewer',
    channelOpen: !!viewer && viewer.session.channelOpen,
    errors: viewer ? viewer.errors : [],
  };
})()"""


def read_picture(browser, expression, deadline):
    """The expression's value once the video has decoded a few frames (the screen as it stands
    then), or the last value seen when that never happens."""
    picture = None
    while time.monotonic() < deadline:
        try:
            picture = browser.evaluate(expression)
        except RuntimeError as error:
            picture = {'error': str(error)[:300]}
        if isinstance(picture, dict) and picture.get('frames', 0) >= 3:
            break
        time.sleep(0.25)
    return picture


def main():
    profile, url = sys.argv[1], sys.argv[2]
    browser = Chromium(profile, EXTRA_FLAGS + ['--autoplay-policy=no-user-gesture-required'])
    state = {'error': 'the page never answered'}
    try:
        browser.open(url)
        deadline = time.monotonic() + 45
        while time.monotonic() < deadline:
            try:
                state = browser.evaluate(PAGE_STATE) or state
            except RuntimeError as error:  # the page is still loading
                state = {'error': str(error)[:300]}
            if state.get('state') == 'connected' and state.get('channelOpen'):
                break
            time.sleep(0.25)
        if len(sys.argv) > 3 and state.get('channelOpen'):
            with open(sys.argv[3], encoding='utf-8') as expression:
                state['picture'] = read_picture(browser, expression.read(), time.monotonic() + 45)
    finally:
        browser.close()
    print(json.dumps(state), flush=True)


if __name__ == '__main__':
    main()
