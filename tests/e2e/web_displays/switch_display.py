#!/usr/bin/env python3
"""The browser's half of the display-switch test: headless Chromium opens the web client's share
link, connects, reads the display choices and the colour at the middle of the picture, picks the
other display in the page's own control and reads the picture again.

Usage: switch_display.py PROFILE LINK. Prints one JSON line last: {"ok": true, "choices": [...],
"before": {...}, "after": {...}, "message": ..., "sameSession": ...} or {"ok": false, "error": ...}.
"""
import json
import sys
import time

from devtools import report_page_work
from devtools_driver import EXTRA_FLAGS

# The shown display's choice, the picture's size and the colour at its middle.
PICTURE = """(() => {
  const video = document.getElementById('screen');
  const canvas = document.createElement('canvas');
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  if (!canvas.width || !canvas.height) return null;
  const context = canvas.getContext('2d');
  context.drawImage(video, 0, 0);
  const [r, g, b] = context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
  return {display: document.getElementById('display').value, width: canvas.width, height: canvas.height,
          rgb: [r, g, b]};
})()"""


def wait_for(browser, expression, limit_s):
    until = time.monotonic() + limit_s
    value = None
    while time.monotonic() < until:
        value = browser.evaluate(expression)
        if value:
            return value
        time.sleep(0.2)
    return value


def switch(browser, link):
    browser.open(link)
    if not wait_for(browser, "typeof brindleViewer === 'object' && brindleViewer.state === 'connected'", 30):
        return {'ok': False, 'error': 'not connected'}
    choices = browser.evaluate("[...document.getElementById('display').options].map((o) => ({id: o.value, "
                               "label: o.textContent}))")
    session = browser.evaluate('brindleViewer.sessionId()')
    before = wait_for(browser, PICTURE, 20)
    if not before or len(choices) < 2:
        return {'ok': False, 'error': 'no picture or one display', 'choices': choices, 'before': before}
    other = next(choice['id'] for choice in choices if choice['id'] != before['display'])
    browser.evaluate(f"(() => {{ const s = document.getElementById('display'); s.value = {json.dumps(other)};"
                     f" s.dispatchEvent(new Event('change')); }})()")
    message = wait_for(browser, "document.getElementById('message').textContent", 20)
    # The new display's picture: another size, or the first frames of the other screen.
    after = wait_for(browser, f"(() => {{ const p = {PICTURE}; return p && (p.width !== {before['width']} ||"
                              f" p.height !== {before['height']} || p.rgb.join() !== {json.dumps(','.join(map(str, before['rgb'])))}) ? p : null; }})()", 20)
    time.sleep(1)  # past the switch's first frames
    after = browser.evaluate(PICTURE) if after else None
    return {'ok': True, 'choices': choices, 'before': before, 'after': after, 'message': message,
            'sameSession': session == browser.evaluate('brindleViewer.sessionId()')}


def main():
    profile, link = sys.argv[1:3]
    report_page_work(profile, EXTRA_FLAGS + ['--autoplay-policy=no-user-gesture-required'],
                     lambda browser: switch(browser, link))


if __name__ == '__main__':
    main()
