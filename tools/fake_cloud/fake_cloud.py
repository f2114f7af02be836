#!/usr/bin/env python3
"""A stand-in for the image-hosting cloud service, for tests on loopback.

It serves the four endpoints the application uses (magic link, session,
usage, image upload), stores uploaded files in memory and serves them back,
and can be switched into the failure modes the tests need through JSON
endpoints under /_control/. It also has a few generic endpoints under /_test/
(echo, redirects, broken or stalled bodies, slow answers) for the network
unit's tests. See README.md next to this file.
"""

import argparse
import base64
import hashlib
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_QUOTA = 50
HOLD_SECONDS = 600  # how long "never answers" lasts; far beyond any test


class State:
    """Everything the service knows. One lock guards all of it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.http_port = 0
        self.reset()

    def reset(self):
        self.codes = {}        # login code -> e-mail
        self.sessions = {}     # session token -> e-mail
        self.accounts = {}     # e-mail -> {"plan": str, "count": int, "quota": int}
        self.files = {}        # id -> (content type, bytes)
        self.uploads = []      # what /_control/uploads lists
        self.requests = []     # what /_control/requests lists
        self.magic_link = {"dev_link": True}
        self.session_mode = {}
        self.usage_mode = {}
        self.upload_script = []   # one entry per scripted upload answer, used first
        self.upload_mode = {}     # applies when the script is empty

    def account(self, email):
        return self.accounts.setdefault(email, {"plan": "free", "count": 0, "quota": DEFAULT_QUOTA})


STATE = State()


def error_body(code):
    return {"error": {"code": code, "message": code.replace("_", " ")}}


def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body, as dicts of name, filename,
    content type and content. File names are unescaped the way the client
    escapes them (a backslash before \\, ", CR and LF)."""
    boundary = None
    for param in content_type.split(";")[1:]:
        key, _, value = param.strip().partition("=")
        if key.lower() == "boundary":
            boundary = value.strip('"')
    if not boundary:
        return None
    delimiter = b"--" + boundary.encode()
    if not body.startswith(delimiter):
        return None
    parts = []
    pos = len(delimiter)
    while True:
        if body[pos:pos + 2] == b"--":
            return parts
        if body[pos:pos + 2] != b"\r\n":
            return None
        pos += 2
        head_end = body.find(b"\r\n\r\n", pos)
        if head_end < 0:
            return None
        head = body[pos:head_end]
        next_delim = body.find(b"\r\n" + delimiter, head_end + 4)
        if next_delim < 0:
            return None
        content = body[head_end + 4:next_delim]
        part = {"name": None, "filename": None, "content_type": None, "content": content}
        for line in split_header_lines(head):
            name, _, value = line.partition(b":")
            name = name.strip().lower()
            value = value.strip()
            if name == b"content-type":
                part["content_type"] = value.decode("utf-8", "replace")
            elif name == b"content-disposition":
                part.update(parse_disposition(value))
        parts.append(part)
        pos = next_delim + 2 + len(delimiter)


def split_header_lines(head):
    # A CR or LF inside a quoted, backslash-escaped value does not end the line.
    lines, current, quoted, i = [], b"", False, 0
    while i < len(head):
        c = head[i:i + 1]
        if quoted and c == b"\\" and i + 1 < len(head):
            current += head[i:i + 2]
            i += 2
            continue
        if c == b'"':
            quoted = not quoted
        if not quoted and head[i:i + 2] == b"\r\n":
            lines.append(current)
            current = b""
            i += 2
            continue
        current += c
        i += 1
    lines.append(current)
    return lines


def parse_disposition(value):
    result = {}
    i = 0
    while i < len(value):
        semi = value.find(b";", i)
        if semi < 0:
            break
        i = semi + 1
        while i < len(value) and value[i:i + 1] == b" ":
            i += 1
        eq = value.find(b"=", i)
        if eq < 0:
            break
        key = value[i:eq].strip().lower().decode("ascii", "replace")
        i = eq + 1
        if value[i:i + 1] == b'"':
            i += 1
            out = b""
            while i < len(value) and value[i:i + 1] != b'"':
                if value[i:i + 1] == b"\\" and i + 1 < len(value):
                    i += 1
                out += value[i:i + 1]
                i += 1
            i += 1
        else:
            end = value.find(b";", i)
            end = len(value) if end < 0 else end
            out = value[i:end].strip()
            i = end
        if key in ("name", "filename"):
            result[key] = out.decode("utf-8", "replace")
    return result


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "fake-cloud"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake_cloud: " + (fmt % args) + "\n")

    # --- plumbing -----------------------------------------------------------

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_raw(self, status, body, content_type="application/json", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def send_json(self, status, value, headers=()):
        self.send_raw(status, json.dumps(value), "application/json", headers)

    def send_mode(self, mode):
        """Answers as a switch asks: an error with a code, a non-JSON body, a
        misbehaviour, or nothing (returns False) when the switch leaves the
        answer alone."""
        if "hostile" in mode:
            return self.misbehave(mode["hostile"], lambda key, default: str(mode.get(key, default)))
        if mode.get("non_json"):
            self.send_raw(int(mode.get("status", 500)), mode.get("body", "<html><body>Internal Server Error</body></html>"),
                          "text/html")
            return True
        if "status" in mode:
            self.send_json(int(mode["status"]), error_body(mode.get("code", "error")))
            return True
        return False

    def header_pairs(self):
        # The header parser reads bytes as Latin-1; undo that to show the
        # UTF-8 text the client sent.
        return [[k, v.encode("latin-1", "replace").decode("utf-8", "replace")] for k, v in self.headers.items()]

    def bearer(self):
        value = self.headers.get("Authorization", "")
        return value[7:] if value.startswith("Bearer ") else None

    def hold(self):
        """Keeps the connection open without a further byte."""
        deadline = time.time() + HOLD_SECONDS
        while time.time() < deadline and not self.server.stopping:
            time.sleep(0.05)
        self.close_connection = True

    # --- dispatch -----------------------------------------------------------

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        body = self.read_body()
        if self.command == "OPTIONS":
            return self.preflight()
        if not path.startswith("/_control/"):
            with STATE.lock:
                STATE.requests.append({
                    "method": self.command,
                    "path": self.path,
                    "headers": self.header_pairs(),
                    "body": body.decode("utf-8", "replace"),
                    "body_base64": base64.b64encode(body).decode("ascii"),
                })
        if path.startswith("/_control/"):
            return self.control(path[len("/_control/"):], body, query)
        if path.startswith("/_test/"):
            return self.test_endpoint(path[len("/_test/"):], query, body)
        route = (self.command, path)
        if route == ("POST", "/v1/auth/magic-link"):
            return self.magic_link(body)
        if route == ("POST", "/v1/auth/session"):
            return self.session(body)
        if route == ("GET", "/v1/usage"):
            return self.usage()
        if route == ("POST", "/v1/images"):
            return self.upload(body)
        if self.command == "GET" and path == "/login":
            code = query.get("token", [""])[0]
            return self.send_raw(200, "<!doctype html><title>Sign in</title><p>Login code: %s</p>" % code,
                                 "text/html; charset=utf-8")
        if self.command in ("GET", "HEAD") and path.startswith("/i/"):
            return self.serve_file(path)
        self.send_json(404, error_body("not_found"))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any

    def handle_one_request(self):
        # Extension methods reach the same dispatch as the standard ones.
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            self.handle_any()
            self.wfile.flush()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def preflight(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS")
        self.send_header("Access-Control-Allow-Headers",
                         self.headers.get("Access-Control-Request-Headers", "content-type, authorization"))
        self.send_header("Access-Control-Max-Age", "600")
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    # --- the service --------------------------------------------------------

    def json_request(self, body):
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def magic_link(self, body):
        with STATE.lock:
            mode = dict(STATE.magic_link)
        if self.send_mode(mode):
            return
        request = self.json_request(body)
        email = request.get("email") if request else None
        if not isinstance(email, str) or "@" not in email or email.strip() != email:
            return self.send_json(400, error_body("invalid_email"))
        code = secrets.token_urlsafe(18)
        with STATE.lock:
            STATE.codes[code] = email
            port = STATE.http_port
        answer = {"sent": True}
        if mode.get("dev_link", True):
            answer["dev_link"] = "http://127.0.0.1:%d/login?token=%s" % (port, code)
        self.send_json(200, answer)

    def session(self, body):
        with STATE.lock:
            mode = dict(STATE.session_mode)
        if self.send_mode(mode):
            return
        request = self.json_request(body)
        code = request.get("token") if request else None
        with STATE.lock:
            email = STATE.codes.get(code) if isinstance(code, str) else None
            if email is None:
                answer = None
            else:
                token = "sess_" + secrets.token_hex(16)
                STATE.sessions[token] = email
                STATE.account(email)
                answer = {"session": token, "user": {"email": email}}
        if answer is None:
            return self.send_json(401, error_body("invalid_token"))
        self.send_json(200, answer)

    def usage(self):
        with STATE.lock:
            mode = dict(STATE.usage_mode)
            email = STATE.sessions.get(self.bearer())
            account = dict(STATE.account(email)) if email else None
        if self.send_mode(mode):
            return
        if account is None:
            return self.send_json(401, error_body("unauthorized"))
        answer = {"plan": account["plan"], "image_count": account["count"], "image_quota": account["quota"]}
        for key in ("plan", "image_count", "image_quota"):
            if key in mode:
                if mode[key] is None:
                    answer.pop(key, None)
                else:
                    answer[key] = mode[key]
        if "answer" in mode:
            answer = mode["answer"]
        self.send_json(200, answer)

    def upload(self, body):
        with STATE.lock:
            email = STATE.sessions.get(self.bearer())
            mode = STATE.upload_script.pop(0) if STATE.upload_script else dict(STATE.upload_mode)
        if mode.get("delay_ms"):
            time.sleep(float(mode["delay_ms"]) / 1000.0)
        if "raw" in mode:
            raw = mode["raw"]
            body = bytes.fromhex(raw["body_hex"]) if "body_hex" in raw else raw.get("body", "")
            return self.send_raw(int(raw.get("status", 200)), body, raw.get("content_type", "application/json"))
        if self.send_mode(mode):
            return
        if email is None:
            return self.send_json(401, error_body("unauthorized"))
        parts = parse_multipart(self.headers.get("Content-Type", ""), body)
        files = [p for p in (parts or []) if p["name"] == "file"]
        if not files:
            return self.send_json(400, error_body("bad_request"))
        part = files[0]
        with STATE.lock:
            account = STATE.account(email)
            if account["count"] >= account["quota"]:
                quota_full = True
            else:
                quota_full = False
                account["count"] += 1
                file_id = secrets.token_hex(8)
                STATE.files[file_id] = (part["content_type"] or "application/octet-stream", part["content"])
                link = "http://127.0.0.1:%d/i/%s/%s" % (STATE.http_port, file_id,
                                                       urllib.parse.quote(part["filename"] or "file", safe=""))
                if "url" in mode:
                    link = mode["url"]
                STATE.uploads.append({
                    "filename": part["filename"],
                    "content_type": part["content_type"],
                    "size": len(part["content"]),
                    "sha256": hashlib.sha256(part["content"]).hexdigest(),
                    "base64": base64.b64encode(part["content"]).decode("ascii"),
                    "authorization": self.headers.get("Authorization"),
                    "url": link,
                })
        if quota_full:
            return self.send_json(403, error_body("quota_exceeded"))
        self.send_json(201, {"id": file_id, "url": link, "size": len(part["content"])})

    def serve_file(self, path):
        file_id = path.split("/")[2]
        with STATE.lock:
            stored = STATE.files.get(file_id)
        if stored is None:
            return self.send_json(404, error_body("not_found"))
        self.send_raw(200, stored[1], stored[0])

    # --- switches -----------------------------------------------------------

    def control(self, name, body, query):
        if name == "slow":
            # An answer that takes a while, for tests that need a request in
            # flight (e.g. while the window closes).
            deadline = time.time() + float(query.get("seconds", ["5"])[0])
            while time.time() < deadline and not self.server.stopping:
                time.sleep(0.05)
            return self.send_json(200, {"ok": True})
        if self.command == "GET" and name == "uploads":
            with STATE.lock:
                return self.send_json(200, {"uploads": list(STATE.uploads)})
        if self.command == "GET" and name == "requests":
            with STATE.lock:
                return self.send_json(200, {"requests": list(STATE.requests)})
        if self.command != "POST":
            return self.send_json(405, error_body("method_not_allowed"))
        try:
            value = json.loads(body.decode("utf-8")) if body.strip() else {}
        except (UnicodeDecodeError, ValueError):
            return self.send_json(400, error_body("bad_json"))
        if not isinstance(value, dict):
            return self.send_json(400, error_body("bad_json"))
        with STATE.lock:
            if name == "reset":
                STATE.reset()
            elif name == "magic_link":
                STATE.magic_link = value if value else {"dev_link": True}
            elif name == "session":
                STATE.session_mode = value
            elif name == "usage":
                STATE.usage_mode = value
            elif name == "upload":
                count = value.pop("count", None)
                if count is None:
                    STATE.upload_mode = value
                    STATE.upload_script = []
                else:
                    STATE.upload_script.extend(dict(value) for _ in range(int(count)))
            elif name == "account":
                account = STATE.account(value.get("email", "user@example.com"))
                for key in ("plan", "count", "quota"):
                    if key in value:
                        account[key] = value[key]
            elif name == "issue_session":
                email = value.get("email", "user@example.com")
                token = "sess_" + secrets.token_hex(16)
                STATE.sessions[token] = email
                STATE.account(email)
                return self.send_json(200, {"session": token, "user": {"email": email}})
            elif name == "clear_requests":
                STATE.requests = []
                STATE.uploads = []
            else:
                return self.send_json(404, error_body("unknown_switch"))
        self.send_json(200, {"ok": True})

    # --- generic behaviours for the network unit's tests ----------------------

    def test_endpoint(self, name, query, body):
        def arg(key, default):
            return query.get(key, [default])[0]

        # The behaviours that do not take a path argument also answer below
        # their name, so that "/_test/hang" can serve as an upload base URL.
        head = name.split("/")[0]
        if head in ("echo", "broken", "stall", "hang", "slow", "big", "endless", "drip", "headers"):
            name = head

        if name == "echo":
            return self.send_json(200, {
                "method": self.command,
                "path": self.path,
                "headers": self.header_pairs(),
                "body_base64": base64.b64encode(body).decode("ascii"),
            })
        if name.startswith("status/"):
            return self.send_raw(int(name.split("/")[1]), arg("body", ""), arg("type", "text/plain"))
        if name == "bytes":
            return self.send_raw(int(arg("status", "200")), bytes.fromhex(arg("hex", "")), "text/plain; charset=latin1")
        if name.startswith("redirect/"):
            left = int(name.split("/")[1])
            status = int(arg("status", "302"))
            if left <= 0:
                return self.send_json(200, {"method": self.command, "body_base64": base64.b64encode(body).decode("ascii"),
                                            "authorization": self.headers.get("Authorization")})
            return self.send_raw(status, "moving on", "text/plain",
                                 [("Location", "/_test/redirect/%d?status=%d" % (left - 1, status))])
        if name == "loop":
            return self.send_raw(302, "again", "text/plain", [("Location", "/_test/loop")])
        if name == "goto":
            return self.send_raw(int(arg("status", "302")), "", "text/plain", [("Location", arg("location", "/"))])
        if self.misbehave(name, arg):
            return
        if name == "slow":
            time.sleep(int(arg("ms", "1000")) / 1000.0)
            return self.send_raw(200, "slow " + arg("ms", "1000"), "text/plain")
        if name == "big":
            return self.send_raw(200, b"a" * int(arg("bytes", "0")), "text/plain")
        self.send_json(404, error_body("not_found"))

    # --- answers no real service should give ----------------------------------

    def misbehave(self, name, arg):
        """Runs the misbehaviour called `name` (see README) and returns True,
        or returns False for an unknown name. `arg(key, default)` reads its
        parameters. Each one that never ends on its own stops with the
        service, or when the client goes away."""
        try:
            if name == "broken":
                # Promises 100 bytes, sends 10 and hangs up.
                self.send_response(int(arg("status", "200")))
                self.send_header("Content-Length", "100")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return True
            if name == "stall":
                # Promises 100 bytes, sends 10 and then nothing more.
                self.send_response(int(arg("status", "200")))
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                self.hold()
                return True
            if name == "hang":
                self.hold()
                return True
            if name == "endless":
                # A body without a length that never ends.
                self.send_response(int(arg("status", "200")))
                self.send_header("Connection", "close")
                self.end_headers()
                block = b"e" * 65536
                while not self.server.stopping:
                    self.wfile.write(block)
                return True
            if name == "drip":
                # Promises a long body and sends it one byte at a time.
                self.send_response(int(arg("status", "200")))
                self.send_header("Content-Length", "1000000")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.flush()
                pause = int(arg("ms", "1000")) / 1000.0
                deadline = time.time() + HOLD_SECONDS
                while time.time() < deadline and not self.server.stopping:
                    time.sleep(pause)
                    self.wfile.write(b"d")
                    self.wfile.flush()
                return True
            if name == "headers":
                # A head of N KiB in 1 KiB header lines.
                self.send_response(int(arg("status", "200")))
                for i in range(int(arg("kib", "1024"))):
                    self.send_header("X-Filler-%d" % i, "h" * 1000)
                self.send_header("Content-Length", "2")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"ok")
                return True
        except (ConnectionError, ssl.SSLError, socket.timeout):
            # The client gave up, as it should.
            self.close_connection = True
            return True
        return False


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256
    verbose = False
    stopping = False

    def handle_error(self, request, client_address):
        # A client that rejects our certificate or hangs up is normal here.
        if self.verbose:
            super().handle_error(request, client_address)


class TlsServer(Server):
    context = None

    def get_request(self):
        sock, addr = super().get_request()
        # The handshake happens on the handler's thread, at the first read, so
        # that a client that stalls it cannot hold up the accept loop.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=18765, help="0 picks a free port")
    parser.add_argument("--https-port", type=int, help="also serve HTTPS with a self-signed certificate; 0 picks a free port")
    parser.add_argument("--cert", help="certificate (PEM) for HTTPS; made with openssl when absent")
    parser.add_argument("--key", help="private key (PEM) for --cert")
    parser.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = parser.parse_args()

    Server.verbose = args.verbose
    http = Server((args.host, args.port), Handler)
    STATE.http_port = http.server_address[1]
    servers = [http]
    print("listening http://%s:%d" % (args.host, STATE.http_port), flush=True)

    if args.https_port is not None:
        cert, key = args.cert, args.key
        if not cert:
            cert, key = make_certificate(tempfile.mkdtemp(prefix="fake_cloud_"))
            print("certificate %s" % cert, flush=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        TlsServer.context = context
        https = TlsServer((args.host, args.https_port), Handler)
        servers.append(https)
        print("listening https://%s:%d" % (args.host, https.server_address[1]), flush=True)

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True) for s in servers]
    for t in threads:
        t.start()
    print("ready", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        Server.stopping = True
        for s in servers:
            s.shutdown()


if __name__ == "__main__":
    main()
