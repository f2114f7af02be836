#!/usr/bin/env python3
"""A tiny forwarding HTTP proxy for tests: appends each request line it
receives to a log file and relays the request to its origin server."""

import socket
import sys
import threading
import urllib.parse


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head, rest


def handle(conn, log_path, lock):
    with conn:
        head, rest = read_head(conn)
        if head is None:
            return
        lines = head.split(b"\r\n")
        request_line = lines[0]
        with lock, open(log_path, "ab") as log:
            log.write(request_line + b"\n")
        method, target, version = request_line.split(b" ", 2)
        url = urllib.parse.urlsplit(target.decode())
        headers = [l for l in lines[1:] if not l.lower().startswith((b"proxy-connection:", b"connection:"))]
        length = 0
        for l in headers:
            if l.lower().startswith(b"content-length:"):
                length = int(l.split(b":", 1)[1])
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            rest += chunk
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        upstream = socket.create_connection((url.hostname, url.port or 80))
        with upstream:
            upstream.sendall(b" ".join([method, path.encode(), version]) + b"\r\n" +
                             b"".join(l + b"\r\n" for l in headers) + b"Connection: close\r\n\r\n" + rest)
            while True:
                chunk = upstream.recv(65536)
                if not chunk:
                    break
                conn.sendall(chunk)


def main():
    log_path = sys.argv[1]
    lock = threading.Lock()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print("listening http://127.0.0.1:%d" % server.getsockname()[1], flush=True)
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, log_path, lock), daemon=True).start()


if __name__ == "__main__":
    main()
