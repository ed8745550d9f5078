#!/usr/bin/env python3
"""A small HTTP(S) server for the network tests, on 127.0.0.1 only.

Prints the port it listens on, then serves until killed. With --tls CERT KEY it speaks HTTPS.
Routes write their responses by hand, so that tests control every header line.
"""
import hashlib
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

PAYLOAD = bytes(range(256)) * 400  # 102400 bytes


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def raw(self, status, headers, body=b"", length=True):
        self.wfile.write(("HTTP/1.1 %s\r\n" % status).encode())
        for h in headers:
            self.wfile.write(h.encode("latin-1") + b"\r\n")
        if length:
            self.wfile.write(b"Content-Length: %d\r\n" % len(body))
        self.wfile.write(b"Connection: close\r\n\r\n")
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.route(self.rfile.read(n) if n else b"")

    def route(self, body):
        p = self.path
        if p.startswith("/status404"):
            self.raw("404 Not Found", ["Content-Type: text/plain"], b"missing")
        elif p.startswith("/headers"):
            self.raw("200 OK", ["X-Name:  value ", ": no name", "X-Other: a:b"], b"ok")
        elif p.startswith("/echo"):
            info = "%s %s len=%s body=%s" % (self.command, p, self.headers.get("Content-Length"),
                                              body.decode("latin-1"))
            self.raw("200 OK", [], info.encode("latin-1"))
        elif p.startswith("/check_update.php"):
            self.raw("200 OK", [], b"https://www.lexiro.app/download/v4\n")
        elif p.startswith("/upper/check_update.php"):
            self.raw("200 OK", [], b"https://www.lexiro.app/DOWNLOAD/v4")
        elif p.startswith("/tdata.php") and "k=deu" in p:
            self.route_slow()
        elif p.startswith("/tdata.php"):
            self.raw("200 OK", ["X-MD5SUM: " + hashlib.md5(PAYLOAD).hexdigest()], PAYLOAD)
        elif p.startswith("/file"):
            md5 = hashlib.md5(PAYLOAD).hexdigest()
            headers = []
            if "md5=upper" in p:
                headers.append("X-MD5SUM: " + md5.upper())
            elif "md5=wrong" in p:
                headers.append("X-MD5SUM: " + "0" * 32)
            if "nolength" in p:
                self.raw("200 OK", headers, PAYLOAD, length=False)
            else:
                self.raw("200 OK", headers, PAYLOAD)
        elif p.startswith("/slow") or p.startswith("/stall"):
            self.route_slow(trickle=p.startswith("/slow"))
        elif p.startswith("/redirect-ok"):
            self.raw("302 Found", ["Location: /file"], b"")
        elif p.startswith("/redirect-file"):
            self.raw("302 Found", ["Location: file:///etc/hostname"], b"")
        else:
            self.raw("404 Not Found", [], b"no such route")

    def route_slow(self, trickle=True):
        """A large body sent slowly (trickle) or not at all after the first block (stall)."""
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\nConnection: close\r\n\r\n")
        self.wfile.write(b"x" * 4096)
        self.wfile.flush()
        deadline = time.time() + 60
        while time.time() < deadline:
            if trickle:
                try:
                    self.wfile.write(b"y" * 1024)
                    self.wfile.flush()
                except OSError:
                    return
            time.sleep(0.05)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
