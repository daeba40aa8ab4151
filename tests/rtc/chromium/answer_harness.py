#!/usr/bin/env python3
"""Runs headless Chromium against our SDP answer writer.

Serves offer_page.html on loopback, receives the browser's offer by POST, asks the answer tool
(a small program on ParseSdpOffer and WriteSdpAnswer) for the answer, and receives the page's
verdict after setRemoteDescription. Prints one JSON object: the verdict, the offer and the answer.
Every wait is bounded; the browser is stopped at the end.
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class State:
    def __init__(self, tool):
        self.tool = tool
        self.offer = None
        self.answer = None
        self.tool_error = None
        self.verdict = None
        self.done = threading.Event()


def make_handler(state):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, code, body, kind='application/json'):
            data = body.encode('utf-8')
            self.send_response(code)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(data)))
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if self.path.split('?')[0] != '/':
                return self.reply(404, '{}')
            with open(os.path.join(HERE, 'offer_page.html'), encoding='utf-8') as page:
                self.reply(200, page.read(), 'text/html; charset=utf-8')

        def do_POST(self):
            try:
                self.handle_post()
            except Exception as error:  # Reported to the page and to the test, never a hang.
                state.tool_error = state.tool_error or repr(error)
                self.reply(500, json.dumps({'error': repr(error)}))

        def handle_post(self):
            length = int(self.headers.get('Content-Length', '0'))
            body = json.loads(self.rfile.read(length).decode('utf-8') or '{}')
            if self.path == '/offer':
                state.offer = body.get('sdp', '')
                args = [state.tool]
                if body.get('codec'):
                    args.append(body['codec'])
                run = subprocess.run(args, input=state.offer.encode('utf-8'), capture_output=True, timeout=20)
                if run.returncode != 0:
                    state.tool_error = run.stderr.decode('utf-8', 'replace')
                    self.reply(500, json.dumps({'error': state.tool_error}))
                    return
                state.answer = run.stdout.decode('utf-8')
                self.reply(200, json.dumps({'sdp': state.answer}))
            elif self.path == '/verdict':
                state.verdict = body
                self.reply(200, '{}')
                state.done.set()
            else:
                self.reply(404, '{}')

    return Handler


def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True, help='the answer tool: offer on stdin, answer on stdout')
    parser.add_argument('--query', default='', help='query string of the page (codec=HEVC, audio=0)')
    parser.add_argument('--timeout', type=float, default=60.0)
    args = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        print(json.dumps({'verdict': {'ok': False, 'error': 'chromium not found'}}))
        return 2

    state = State(args.tool)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), make_handler(state))
    server_thread = threading.Thread(target=server.serve_forever, daemon=True)
    server_thread.start()
    url = 'http://127.0.0.1:%d/?%s' % (server.server_address[1], args.query)

    profile = tempfile.mkdtemp(prefix='brindle-chromium-')
    flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--disable-quic', '--user-data-dir=' + profile,
             # Plain host addresses instead of mDNS names: no multicast announcements leave the machine.
             '--disable-features=WebRtcHideLocalIpsWithMdns']
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        flags.append('--no-sandbox')  # Chromium refuses to start as root with its sandbox.
    browser = subprocess.Popen([chromium] + flags + [url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        finished = state.done.wait(args.timeout)
    finally:
        try:
            os.killpg(browser.pid, signal.SIGTERM)
            browser.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(browser.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            browser.wait(timeout=10)
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)

    verdict = state.verdict if finished else {'ok': False, 'error': 'no verdict within %.0f s' % args.timeout}
    if state.tool_error:
        verdict = {'ok': False, 'error': 'answer tool: ' + state.tool_error}
    print(json.dumps({'verdict': verdict, 'offer': state.offer, 'answer': state.answer}))
    return 0 if verdict.get('ok') else 1


if __name__ == '__main__':
    sys.exit(main())
