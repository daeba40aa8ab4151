#!/usr/bin/env python3
"""The browser's half of the glass-to-glass benchmark: headless Chromium opens the web client's
share link with "?bench", connects, and reads the clock stripe of every decoded frame for a while;
then it times key-to-photon (a key record sent, the first decoded frame whose flip cell changed).

Usage: glass_to_glass.py PROFILE LINK FPS SECONDS KEYS HOST_PID SCREEN_WIDTH. Prints one JSON
line last:
{"ok": true, ...figures} or {"ok": false, "error": ...}. Every wait is bounded.
"""
import json
import os
import sys
import time

from devtools import report_page_work
from devtools_driver import EXTRA_FLAGS

TICKS = os.sysconf('SC_CLK_TCK')

# The browser's own split of the delay (per frame, over the window) and what it received.
BROWSER_STATS = """(async () => {
  const stats = await brindleViewer.session.pc.getStats();
  for (const report of stats.values()) {
    if (report.type === 'inbound-rtp' && report.kind === 'video') {
      return {jitterBufferDelay: report.jitterBufferDelay || 0, jitterBufferEmitted: report.jitterBufferEmittedCount || 0,
              totalDecodeTime: report.totalDecodeTime || 0, framesDecoded: report.framesDecoded || 0,
              bytesReceived: report.bytesReceived || 0, frameWidth: report.frameWidth || 0,
              frameHeight: report.frameHeight || 0};
    }
  }
  return null;
})()"""

KEY_TO_PHOTON = """(async () => {
  const probe = brindleViewer.latency;
  const flipped = probe.nextFlip();
  const sent = performance.now();
  brindleViewer.input.typeKey('KeyF');
  const shown = await Promise.race([flipped, new Promise((resolve) => setTimeout(() => resolve(null), 2000))]);
  return shown === null ? null : shown - sent;
})()"""


def host_cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime and stime, all threads


def wait_for(browser, expression, limit_s):
    until = time.monotonic() + limit_s
    while time.monotonic() < until:
        if browser.evaluate(expression):
            return True
        time.sleep(0.2)
    return False


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))] if ordered else None


def measure(browser, link, fps, seconds, keys, host_pid, screen_width):
    browser.open(link)
    if not wait_for(browser, "typeof brindleViewer === 'object' && brindleViewer.state === 'connected' && "
                             "!!brindleViewer.latency", 30):
        return {'ok': False, 'error': 'not connected: ' + json.dumps(browser.evaluate(
            "typeof brindleViewer === 'object' ? {state: brindleViewer.state, errors: brindleViewer.errors} : null"))}
    browser.evaluate(f'brindleViewer.latency.screenWidth = {screen_width}')
    if fps != 60:
        browser.evaluate(f"(() => {{ const s = document.getElementById('fps'); s.value = '{fps}';"
                         f" s.dispatchEvent(new Event('change')); }})()")
    if not wait_for(browser, 'brindleViewer.latency.samples.length > 0', 30):
        return {'ok': False, 'error': 'no stripe read from the decoded frames'}
    time.sleep(3)  # the encoder's first seconds and the rate's ramp-up stay out of the figures
    browser.evaluate('brindleViewer.latency.samples.length = 0')
    before, cpu_before, started = browser.evaluate(BROWSER_STATS), host_cpu_seconds(host_pid), time.monotonic()
    time.sleep(seconds)
    after, cpu_after, elapsed = browser.evaluate(BROWSER_STATS), host_cpu_seconds(host_pid), time.monotonic() - started
    summary = browser.evaluate('brindleViewer.latency.summary()')
    host = browser.evaluate('brindleViewer.session.hostStats()')
    emitted = max(1, after['jitterBufferEmitted'] - before['jitterBufferEmitted'])
    decoded = max(1, after['framesDecoded'] - before['framesDecoded'])
    photons = []
    for _ in range(keys):
        delay = browser.evaluate(KEY_TO_PHOTON)
        if delay is not None:
            photons.append(delay)
        time.sleep(0.25)
    return {
        'ok': True, 'frames': summary['count'], 'median_ms': summary['median'], 'p95_ms': summary['p95'],
        'p99_ms': summary['p99'], 'fps': decoded / elapsed,
        'jitter_buffer_ms': 1000 * (after['jitterBufferDelay'] - before['jitterBufferDelay']) / emitted,
        'decode_ms': 1000 * (after['totalDecodeTime'] - before['totalDecodeTime']) / decoded,
        'bitrate_mbps': 8 * (after['bytesReceived'] - before['bytesReceived']) / elapsed / 1e6,
        'host_cpu_percent': 100 * (cpu_after - cpu_before) / elapsed,
        'width': after['frameWidth'], 'height': after['frameHeight'],
        'host_encode_ms': 1000 * host['totalEncodeTime'] / max(1, host['framesEncoded']) if host else None,
        'encoder': host.get('encoderImplementation') if host else None,
        'key_to_photon_median_ms': percentile(photons, 0.5), 'key_to_photon_p95_ms': percentile(photons, 0.95),
        'keys_seen': len(photons),
    }


def main():
    profile, link, fps, seconds, keys, host_pid, screen_width = sys.argv[1:8]
    report_page_work(profile, EXTRA_FLAGS + ['--autoplay-policy=no-user-gesture-required'],
                     lambda browser: measure(browser, link, int(fps), float(seconds), int(keys), int(host_pid),
                                             int(screen_width)))


if __name__ == '__main__':
    main()
