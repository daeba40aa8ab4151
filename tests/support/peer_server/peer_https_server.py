#!/usr/bin/env python3
"""An HTTPS server that answers like many hosts at once: the reply is chosen by the request's
Host name (without port) and path, from a JSON plan the test writes and may rewrite at any time.

Plan: {"hosts": {"<name or *>": {"<path or *>": reply}}} where a reply is
  {"status": 200, "body": "text", "bodyRepeat": n, "file": "/path", "headers": {..},
   "delaysMs": [first, second, ...], "silent": true}
"file" sends that file's bytes as the body.
"delaysMs" gives the delay of the 1st, 2nd... request to that host and path (the last repeats);
"silent" accepts the request and never answers. Body framing: "chunked" sends it in chunks, "noLength" without a
length, ended by closing; "cutAfter": n closes the connection after n body bytes, "stallAfter": n goes quiet after n. Every request is appended, before it is answered, to the log as a
block of tab-separated lines ("request", "host", "method", "path", "clientPort", "start", "end",
"body" in hex, one "header" line per header, "end").
Prints "PORT <n>" once listening."""
import argparse
import json
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

counts = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        started = time.time()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        path = self.path.split("?", 1)[0]
        try:
            with open(self.server.plan_path) as f:
                plan = json.load(f)
        except (OSError, ValueError):
            plan = {}
        hosts = plan.get("hosts", {})
        routes = hosts.get(host, hosts.get("*", {}))
        reply = routes.get(path, routes.get("*"))
        with lock:
            n = counts.get((host, path), 0)
            counts[(host, path)] = n + 1
        if reply is None:
            reply = {"status": 404, "body": "{}"}
        delays = reply.get("delaysMs", [])
        if delays:
            time.sleep(delays[min(n, len(delays) - 1)] / 1000.0)
        lines = ["request", "host\t" + host, "method\t" + self.command, "path\t" + self.path,
                 "clientPort\t%d" % self.client_address[1], "start\t%.6f" % started, "end\t%.6f" % time.time(),
                 "body\t" + body.hex()]
        lines += ["header\t%s\t%s" % (k.lower(), v) for k, v in self.headers.items()]
        with lock:
            with open(self.server.log_path, "a") as log:
                log.write("\n".join(lines + ["end"]) + "\n")
        if reply.get("silent"):
            time.sleep(3600)
        if "file" in reply:
            with open(reply["file"], "rb") as f:
                payload = f.read()
        else:
            payload = reply.get("body", "").encode() * int(reply.get("bodyRepeat", 1))
        self.send_response(int(reply.get("status", 200)))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        chunked = reply.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif reply.get("noLength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        limit = reply.get("cutAfter", reply.get("stallAfter"))
        sent = payload if limit is None else payload[:int(limit)]
        if chunked:
            for at in range(0, len(sent), 16384):
                piece = sent[at:at + 16384]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            if limit is None:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(sent)
        self.wfile.flush()
        if "stallAfter" in reply:
            time.sleep(3600)
        if "cutAfter" in reply:
            self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # Refused handshakes and dropped clients are what several tests provoke.


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--plan", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server((args.bind, args.port), Handler)
    server.plan_path = args.plan
    server.log_path = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
