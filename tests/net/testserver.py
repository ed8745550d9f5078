#!/usr/bin/env python3
"""A small HTTP(S) server for the network tests, on 127.0.0.1 only.

Prints the port it listens on, then serves until killed. With --tls CERT KEY it speaks HTTPS;
with --tdata FILE the language-data routes serve that file (a real .traineddata) instead of
the made-up payload. Routes write their responses by hand, so that tests control every header
line.
"""
import hashlib
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

PAYLOAD = bytes(range(256)) * 400  # 102400 bytes
TDATA = None  # the bytes of --tdata FILE
HTML = b"<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>Try later</body></html>\n"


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
        elif p.startswith("/tdata.php") and "k=ita" in p:
            self.raw("200 OK", ["Content-Type: text/html"], HTML)
        elif p.startswith("/tdata.php"):
            data = TDATA if TDATA is not None else PAYLOAD
            self.raw("200 OK", ["X-MD5SUM: " + hashlib.md5(data).hexdigest()], data)
        elif p.startswith("/real"):
            # The real language file; "sum=lower" sends its right checksum under a lower-case
            # header name, "sum=wrong" a wrong one.
            data = TDATA if TDATA is not None else PAYLOAD
            headers = []
            if "sum=lower" in p:
                headers.append("x-md5sum: " + hashlib.md5(data).hexdigest())
            elif "sum=wrong" in p:
                headers.append("x-md5sum: " + "0" * 32)
            self.raw("200 OK", headers, data)
        elif p.startswith("/html"):
            self.raw("200 OK", ["Content-Type: text/html"], HTML)
        elif p.startswith("/half"):
            # Announces the whole real file, sends half of it and hangs up.
            data = TDATA if TDATA is not None else PAYLOAD
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(data))
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif p.startswith("/zeros"):
            self.route_zeros(announce="nolength" not in p)
        elif p.startswith("/drip"):
            self.route_drip()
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

    def route_zeros(self, announce):
        """1 GiB of zeros, announced in Content-Length or not; sent until the client hangs up."""
        head = b"HTTP/1.1 200 OK\r\n"
        if announce:
            head += b"Content-Length: %d\r\n" % (1 << 30)
        self.wfile.write(head + b"Connection: close\r\n\r\n")
        block = bytes(65536)
        try:
            for _ in range((1 << 30) // len(block)):
                self.wfile.write(block)
        except OSError:
            pass
        self.close_connection = True

    def route_drip(self):
        """One byte every half second, for a minute at most."""
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 120\r\nConnection: close\r\n\r\n")
        self.wfile.flush()
        for _ in range(120):
            try:
                self.wfile.write(b"z")
                self.wfile.flush()
            except OSError:
                return
            time.sleep(0.5)
        self.close_connection = True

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
    global TDATA
    server = Server(("127.0.0.1", 0), Handler)
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--tdata":
        with open(args[1], "rb") as f:
            TDATA = f.read()
        args = args[2:]
    if len(args) == 3 and args[0] == "--tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args[1], args[2])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
