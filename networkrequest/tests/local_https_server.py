#!/usr/bin/env python3
"""HTTPS server for the request tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens, then one JSON line per request it receives
({"time", "method", "path", "headers": [[name, value], ...], "body": hex}). Paths:
  /status/<n>  reply with status n
  /hang...     never reply (the client must give up)
  /pair        reply only once two requests wait here at the same time (else 504)
  anything     reply 200 with the request line echoed as JSON and a few test headers
"""
import argparse
import http.server
import os
import json
import socketserver
import ssl
import sys
import threading
import time

print_lock = threading.Lock()
pair_barrier = threading.Barrier(2)
stop_event = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def _handle(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        record = {
            "time": time.monotonic(),
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.hex(),
        }
        line = json.dumps(record)
        with print_lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

        if self.path.startswith("/hang"):
            stop_event.wait(120)
            return
        if self.path == "/pair":
            try:
                pair_barrier.wait(timeout=20)
                self._reply(200, b"paired")
            except threading.BrokenBarrierError:
                self._reply(504, b"alone")
            return
        if self.path.startswith("/status/"):
            self._reply(int(self.path[len("/status/"):]), b"status reply")
            return
        self._reply(200, line.encode("utf-8"), [("X-Split", "a: b: c"), ("X-Twice", "1"), ("X-Twice", "2")])

    def _reply(self, status, payload, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(payload)

    do_GET = _handle
    do_POST = _handle
    do_PUT = _handle


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the handler thread so a failing client never blocks the others.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # rejected handshakes and dropped clients are part of the tests


def exit_when_parent_goes():
    # The test keeps the other end of standard input open; end of file means it is gone.
    try:
        sys.stdin.buffer.read()
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(context)
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        stop_event.set()


if __name__ == "__main__":
    main()
