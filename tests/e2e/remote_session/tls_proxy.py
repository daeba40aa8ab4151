#!/usr/bin/env python3
"""Stands in for Tailscale's HTTPS proxy: TLS on ADDRESS:7443 with CERT and KEY, each request
forwarded to 127.0.0.1:17581 with its "Host" kept and the client's address appended as
"X-Forwarded-For", one request per connection (Connection: close both ways).

Usage: tls_proxy.py ADDRESS CERT KEY. Prints "ready" once it listens; ends when stdin closes.
"""
import socket
import ssl
import sys
import threading

UPSTREAM = ('127.0.0.1', 17581)
HEAD_LIMIT = 65536


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def handle(client, address):
    try:
        head = b''
        while b'\r\n\r\n' not in head and len(head) < HEAD_LIMIT:
            chunk = client.recv(4096)
            if not chunk:
                return
            head += chunk
        head, rest = head.split(b'\r\n\r\n', 1)
        lines = [line for line in head.split(b'\r\n')
                 if not line.lower().startswith((b'connection:', b'x-forwarded-for:'))]
        lines += [b'X-Forwarded-For: ' + address[0].encode(), b'Connection: close']
        upstream = socket.create_connection(UPSTREAM, timeout=30)
        upstream.sendall(b'\r\n'.join(lines) + b'\r\n\r\n' + rest)
        back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        back.start()
        pump(client, upstream)
        back.join(60)
        upstream.close()
    except (OSError, ValueError):
        pass
    finally:
        client.close()


def main():
    address, cert, key = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 7443))
    listener.listen(64)

    def serve():
        while True:
            try:
                raw, peer = listener.accept()
                client = context.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                continue
            threading.Thread(target=handle, args=(client, peer), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    print('ready', flush=True)
    sys.stdin.read()


if __name__ == '__main__':
    main()
