#!/usr/bin/env python3
"""The tests' stand-in of Tailscale's HTTPS proxy: TLS on the tailnet address (certificate for
the host's tailnet name), each request forwarded to http://127.0.0.1:17581 with its Host kept and
the caller's address appended to X-Forwarded-For, the answer sent back.
Prints "PORT <n>" once listening. --plan and --log are accepted and unused."""
import argparse
import http.client
import socketserver
import ssl
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

HOP_BY_HOP = {"connection", "keep-alive", "transfer-encoding", "upgrade", "proxy-connection", "te", "trailer"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def forward(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        forwarded = self.headers.get("X-Forwarded-For")
        headers["X-Forwarded-For"] = (forwarded + ", " if forwarded else "") + self.client_address[0]
        upstream = http.client.HTTPConnection("127.0.0.1", 17581, timeout=30)
        try:
            upstream.request(self.command, self.path, body=body, headers=headers)
            answer = upstream.getresponse()
            payload = answer.read()
            status = answer.status
            answer_headers = [(k, v) for k, v in answer.getheaders()
                              if k.lower() not in HOP_BY_HOP and k.lower() != "content-length"]
        except OSError:
            status, payload, answer_headers = 502, b"", []
        finally:
            upstream.close()
        self.send_response(status)
        for name, value in answer_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = forward
    do_POST = forward
    do_HEAD = forward
    do_DELETE = forward


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, default=7443)
    args, _ = parser.parse_known_args()
    server = Server((args.bind, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
