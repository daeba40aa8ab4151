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
    def __init__(self, tool, serve):
        self.tool = tool
        self.serve = serve
        self.peer = None
        self.peer_process = None
        self.peer_report = None
        self.offer = None
        self.answer = None
        self.tool_error = None
        self.verdict = None
        self.done = threading.Event()
        self.workdir = tempfile.mkdtemp(prefix='brindle-ice-')

    def start_peer(self, offer):
        """Starts the long-running peer tool on the offer and returns the answer it prints."""
        path = os.path.join(self.workdir, 'offer.sdp')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(offer)
        self.peer_process = subprocess.Popen([self.tool, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True)
        lines = []
        for line in self.peer_process.stdout:  # The tool ends by itself within 30 s.
            if line.rstrip('\n') == 'END-OF-ANSWER':
                return ''.join(lines).replace('\n', '\r\n').replace('\r\r\n', '\r\n')
            lines.append(line)
        raise RuntimeError('peer tool gave no answer: ' + self.peer_process.stderr.read())

    def stop_peer(self):
        if self.peer_process is None:
            shutil.rmtree(self.workdir, ignore_errors=True)
            return
        try:
            out, _ = self.peer_process.communicate('stop\n', timeout=10)
            last = [line for line in out.splitlines() if line.startswith('{')]
            self.peer_report = json.loads(last[-1]) if last else None
        except subprocess.TimeoutExpired:
            self.peer_process.kill()
            self.peer_process.wait(timeout=10)
        shutil.rmtree(self.workdir, ignore_errors=True)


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
            if self.path == '/offer' and state.serve:
                state.offer = body.get('sdp', '')
                state.answer = state.start_peer(state.offer)
                self.reply(200, json.dumps({'sdp': state.answer}))
            elif self.path == '/offer':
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
    parser.add_argument('--serve', action='store_true',
                        help='the tool is the ICE peer: offer file in, answer out, then checks until "stop"')
    args = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        print(json.dumps({'verdict': {'ok': False, 'error': 'chromium not found'}}))
        return 2

    state = State(args.tool, args.serve)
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
        state.stop_peer()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)

    verdict = state.verdict if finished else {'ok': False, 'error': 'no verdict within %.0f s' % args.timeout}
    if state.tool_error:
        verdict = {'ok': False, 'error': 'answer tool: ' + state.tool_error}
    print(json.dumps({'verdict': verdict, 'offer': state.offer, 'answer': state.answer, 'peer': state.peer_report}))
    return 0 if verdict.get('ok') else 1


if __name__ == '__main__':
    sys.exit(main())
