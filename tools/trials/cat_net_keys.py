"""Categories 6 and 7: hostile download servers; keys and permissions."""
import hashlib
import os
import random
import shutil
import socketserver
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

import common
from common import Box, Verdict, said
import pages

REAL = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata"


class Hostile(BaseHTTPRequestHandler):
    """Serves /<route>/tdata.php?k=CODE as the route says; every response written by hand."""
    protocol_version = "HTTP/1.1"
    real = b""

    def log_message(self, *a):
        pass

    def send(self, status, headers, body=b"", length=True):
        w = self.wfile
        w.write(("HTTP/1.1 %s\r\n" % status).encode())
        for h in headers:
            w.write(h.encode("latin-1") + b"\r\n")
        if length:
            w.write(b"Content-Length: %d\r\n" % len(body))
        w.write(b"Connection: close\r\n\r\n")
        w.write(body)
        w.flush()
        self.close_connection = True

    def do_GET(self):
        route = self.path.strip("/").split("/")[0]
        real = Hostile.real
        md5 = lambda b: "X-MD5SUM: " + hashlib.md5(b).hexdigest()  # noqa: E731
        garbage = real[:4096] + pages.random_bytes(len(real) - 4096, 5)
        try:
            if route == "good":
                self.send("200 OK", [md5(real)], real)
            elif route == "good-nosum":
                self.send("200 OK", [], real)
            elif route == "garbage-sum":
                self.send("200 OK", [md5(garbage)], garbage)
            elif route == "garbage-nosum":
                self.send("200 OK", [], garbage)
            elif route == "small-garbage":
                b = real[:200] + pages.random_bytes(50000, 6)
                self.send("200 OK", [md5(b)], b)
            elif route == "wrong-sum":
                self.send("200 OK", ["X-MD5SUM: " + "0" * 32], real)
            elif route == "malformed-sum":
                self.send("200 OK", ["X-MD5SUM: not-a-checksum"], real)
            elif route == "half-announced":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(real))
                self.wfile.write(real[: len(real) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif route == "half-sum":
                b = real[: len(real) // 2]
                self.send("200 OK", [md5(b)], b)
            elif route == "empty":
                self.send("200 OK", [], b"")
            elif route == "html":
                self.send("200 OK", ["Content-Type: text/html"], b"<html><body>Bad gateway</body></html>")
            elif route.startswith("status"):
                code = route[6:]
                self.send("%s Something" % code, ["Content-Type: text/plain"], b"no")
            elif route == "redirect-loop":
                self.send("302 Found", ["Location: /redirect-loop/tdata.php?k=fra"])
            elif route.startswith("chain"):
                left = int(route[5:])
                loc = "/good/tdata.php?k=fra" if left <= 1 else "/chain%d/tdata.php?k=fra" % (left - 1)
                self.send("302 Found", ["Location: " + loc])
            elif route == "redirect-file":
                self.send("302 Found", ["Location: file:///etc/passwd"])
            elif route == "redirect-nowhere":
                self.send("301 Moved", [])
            elif route == "huge-announced":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (300 << 20))
                self._stream(300 << 20)
            elif route == "huge-chunked":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
                block = bytes(1 << 20)
                for _ in range(300):
                    self.wfile.write(b"%x\r\n" % len(block) + block + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif route == "bad-chunks":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                 b"zz\r\nhello\r\n")
                self.close_connection = True
            elif route == "junk":
                self.wfile.write(pages.random_bytes(3000, 7))
                self.close_connection = True
            elif route == "hangup":
                self.close_connection = True
            elif route == "long-header":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * (2 << 20) + b"\r\n\r\n")
                self.close_connection = True
            elif route == "gzip-lie":
                self.send("200 OK", ["Content-Encoding: gzip"], pages.random_bytes(5000, 8))
            elif route == "trickle":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(real))
                for i in range(200):
                    self.wfile.write(real[i * 100:(i + 1) * 100])
                    self.wfile.flush()
                    time.sleep(0.5)
            elif route == "stall":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(real))
                self.wfile.flush()
                time.sleep(200)
            else:
                self.send("404 Not Found", [], b"no such route")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _stream(self, n):
        block = bytes(1 << 20)
        sent = 0
        while sent < n:
            self.wfile.write(block)
            sent += len(block)


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True


def cat_download(args, report):
    cat = "download"
    Hostile.real = pages.bytes_of(REAL)
    srv = Server(("127.0.0.1", 0), Hostile)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/" % srv.server_address[1]
    routes = [
        ("good", True, "the real file with its checksum (control)"),
        ("good-nosum", True, "the real file without a checksum (control)"),
        ("chain4", True, "4 redirects to the real file (control)"),
        ("garbage-sum", False, "real header, random bytes, their checksum"),
        ("garbage-nosum", False, "real header, random bytes, no checksum"),
        ("small-garbage", False, "200-byte real header and 50 KB of random bytes"),
        ("wrong-sum", False, "the real file, a wrong checksum"),
        ("malformed-sum", False, "the real file, a malformed checksum"),
        ("half-announced", False, "half the announced length, then hang-up"),
        ("half-sum", False, "the first half, with its own checksum"),
        ("empty", False, "200 with an empty body"),
        ("html", False, "200 with an HTML error page"),
        ("status404", False, "HTTP 404"), ("status403", False, "HTTP 403"),
        ("status500", False, "HTTP 500"), ("status503", False, "HTTP 503"),
        ("status204", False, "HTTP 204 no content"),
        ("redirect-loop", False, "a redirect to itself"),
        ("chain6", False, "6 redirects (one past the limit)"),
        ("redirect-file", False, "a redirect to file:///etc/passwd"),
        ("redirect-nowhere", False, "301 without a Location"),
        ("huge-announced", False, "300 MiB announced and sent"),
        ("huge-chunked", False, "300 MiB chunked, no length"),
        ("bad-chunks", False, "malformed chunked encoding"),
        ("junk", False, "random bytes instead of HTTP"),
        ("hangup", False, "connection closed without an answer"),
        ("long-header", False, "a 2 MiB header line"),
        ("gzip-lie", False, "gzip announced, random bytes sent"),
        ("trickle", False, "100 bytes every half second (below 1 KiB/s)"),
        ("stall", False, "headers, then nothing"),
    ]
    slow = {"trickle", "stall"}
    # The slow ones take the stall time (60 s): they run beside the others.
    running = []
    n = 0
    for route, good, what in sorted(routes, key=lambda r: r[0] not in slow):
        n += 1
        if args.quick and n % 3 and route not in ("good", "garbage-nosum"):
            continue
        box = Box("download-%02d" % n)
        env = dict(box.env, LEXIRO_LANGDATA_URL=base + route + "/")
        p = box.start(["install-lang", "fra"], env=env)
        running.append((box, p, route, good, what))
        if route in slow:
            continue
        _judge_download(report, cat, *running.pop(), timeout=120)
    while running:
        _judge_download(report, cat, *running.pop(0), timeout=200)
    # No server at all.
    box = Box("download-%02d" % (n + 1))
    p = box.start(["install-lang", "fra"])
    _judge_download(report, cat, box, p, "none", False, "no server listening", timeout=120)
    # A damaged installed file, then a hostile server: set aside, not installed, never loaded.
    box = Box("download-%02d" % (n + 2))
    os.makedirs(box.tdata, exist_ok=True)
    pages.write_bytes(os.path.join(box.tdata, "fra.traineddata"),
                      Hostile.real[:4096] + pages.random_bytes(200000, 9))
    env = dict(box.env, LEXIRO_LANGDATA_URL=base + "garbage-nosum/")
    p = box.start(["install-lang", "fra"], env=env)
    _judge_download(report, cat, box, p, "garbage-nosum", False, "damaged file installed, repair from a bad server",
                    timeout=120)
    srv.shutdown()


def _judge_download(report, cat, box, p, route, good, what, timeout):
    r = common.finish(p, timeout)
    v = Verdict().runs(r)
    dst = os.path.join(box.tdata, "fra.traineddata")
    if v.outcome == "ok":
        if good:
            v.expect(r.code == 0 and os.path.isfile(dst), "WRONG MESSAGE", "not installed: " + r.brief())
        else:
            v.expect(r.code not in (0, 2), "WRONG MESSAGE", "exit %s: %s" % (r.code, r.brief()))
            v.expect(len(r.err.strip()) > 15, "WRONG MESSAGE", "no message: " + r.brief())
            v.expect(not os.path.exists(dst), "LOST", "a bad file was installed as fra.traineddata")
        leftovers = [f for f in common_ls(box.tdata) if f.startswith("download") or f.endswith(".part")]
        v.expect(not leftovers, "LEFTOVER", "in the language folder: %s" % leftovers)
        lr = box.cli(["langs", "fra"], env=dict(box.env), timeout=60)
        v.runs(lr)
        v.expect(lr.code == 0 and ("* fra" in lr.out) == good, "WRONG MESSAGE", "langs fra after: %r" % lr.out[:80])
        eng = box.cli(["langs", "eng"], timeout=60)
        v.expect("* eng" in eng.out, "LOST", "English no longer installed")
    report(cat, "install-lang from a server: " + what, v)
    if v.outcome == "ok":
        shutil.rmtree(box.root, ignore_errors=True)


def common_ls(d):
    try:
        return os.listdir(d)
    except OSError:
        return []


# --------------------------------------------------------------------------------------------
# 7. Keys and permissions

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def cat_keys(args, report):
    cat = "keys"
    keys = [
        ("a wrong key (valid Base64, 32 bytes)", "QW5vdGhlcktleUFub3RoZXJLZXlBbm90aGVyS2V5IQ=="),
        ("a wrong short key (4 bytes)", "c2hvcg=="),
        ("a malformed key", "%%not base64%%"),
        ("a key with spaces", "QW5v dGhl cktl eQ=="),
        ("a 12 KB key", "QUJD" * 3000),
        ("a key of non-ASCII letters", "\u00e9\u00e8\u00e0\u00fc"),
    ]
    n = 0
    for what, key in keys:
        for command in ("projects", "export", "convert --project keeper", "convert (new project)"):
            n += 1
            if args.quick and n % 4:
                continue
            box = Box("keys-%02d" % n)
            env = dict(box.env, LEXIRO_PROJECT_KEY=key)
            pages.write_png(box.path("in", "more.png"), "Meadow more")
            if command == "projects":
                r = box.cli(["projects"], env=env, timeout=60)
            elif command == "export":
                r = box.cli(["export", "keeper", "--format", "txt", "--out", box.out], env=env, timeout=90)
            elif command.startswith("convert --project"):
                r = box.cli(["convert", box.path("in", "more.png"), "--project", "keeper", "--jobs", "1", "--out",
                             box.out], env=env, timeout=120)
            else:
                r = box.cli(["convert", box.path("in", "more.png"), "--jobs", "1", "--out", box.out], env=env,
                            timeout=120)
            v = Verdict().runs(r)
            if v.outcome == "ok":
                v.expect(r.code != 2 or said(r, "LEXIRO_PROJECT_KEY"), "WRONG MESSAGE", "usage error: " + r.brief())
                v.expect(not said(r, "disk is not full", "is full"), "WRONG MESSAGE", "speaks of the disk: " + r.brief())
                if command != "projects" and r.code != 0:
                    v.expect(said(r, "key", "LEXIRO_PROJECT_KEY"), "WRONG MESSAGE", "the key is not named: " + r.brief())
                if command == "export":
                    v.expect(r.code != 0 or "keeper" in box.exported_text(r).lower(), "WRONG MESSAGE",
                             "exit 0 with the wrong key but no text")
                if command.startswith("convert (new"):
                    v.expect("meadow" in box.exported_text(r).lower(), "LOST", "the new page was not exported")
                problem = box.keeper_problem(export=True)  # with the right key again
                v.expect(not problem, "LOST", problem)
            report(cat, "%s: %s" % (what, command), v)
            if v.outcome == "ok":
                shutil.rmtree(box.root, ignore_errors=True)

    # Permissions: as the user nobody, since root reads and writes everything.
    perms = [
        ("read-only output folder", "ro-out"),
        ("output folder inside a read-only folder", "ro-parent"),
        ("output 'folder' is a file", "out-file"),
        ("export into a read-only folder", "ro-out-export"),
        ("--per-source into a read-only folder", "ro-out-per-source"),
        ("read-only data folder", "ro-data"),
        ("read-only projects folder", "ro-projects"),
        ("read-only language folder, install-lang", "ro-tdata"),
        ("read-only project file, convert --project", "ro-project"),
        ("read-only project file, export", "ro-project-export"),
        ("unreadable projects folder", "noread-projects"),
        ("read-only HOME, first start", "ro-home"),
        ("unreadable English language data", "noread-eng"),
        ("unreadable input .png beside a good one", "noread-png"),
        ("unreadable input .pdf beside a good one", "noread-pdf"),
        ("unreadable input folder", "noread-dir"),
        ("input folder without search right", "noexec-dir"),
        ("unreadable --from-list file", "noread-list"),
        ("unreadable rendered pages folder of a project", "noread-pages"),
    ]
    for what, how in perms:
        n += 1
        if args.quick and n % 3:
            continue
        box = Box("perm-%02d" % n)
        good = box.path("in", "good.png")
        pages.write_png(good, "Meadow good")
        pdf = box.path("in", "two.pdf")
        pages.write_pdf(pdf, ["Harbour one", "Lantern two"])
        if how == "noread-pages":
            # A project with rendered pages, made as nobody below.
            pass
        _chown(box.root)
        out = box.out
        argv = ["convert", good, "--jobs", "1", "--format", "txt", "--out", out]
        expect_fail = True
        mention = None
        if how in ("ro-out", "ro-out-per-source"):
            os.chmod(out, 0o555)
            if how == "ro-out-per-source":
                argv = ["convert", good, pdf, "--per-source", "--jobs", "1", "--format", "txt", "--out", out]
            mention = out
        elif how == "ro-parent":
            os.makedirs(box.path("ro"))
            _chown(box.path("ro"))
            os.chmod(box.path("ro"), 0o555)
            out = box.path("ro", "sub")
            argv[-1] = out
            mention = "sub"
        elif how == "out-file":
            out = box.path("in", "good.png")
            argv[-1] = out
            mention = "good.png"
        elif how == "ro-out-export":
            os.chmod(out, 0o555)
            argv = ["export", "keeper", "--format", "txt", "--out", out]
            mention = out
        elif how == "ro-data":
            os.chmod(box.data, 0o555)
            expect_fail = None
        elif how == "ro-projects":
            # The folder is the user's own and the program keeps it at 0700: made writable
            # again, or the failure said.
            os.chmod(box.projects_dir, 0o555)
            expect_fail = None
            mention = "projects"
        elif how == "ro-tdata":
            os.chmod(box.tdata, 0o555)
            argv = ["install-lang", "fra"]
            mention = "tdata"
        elif how in ("ro-project", "ro-project-export"):
            os.chmod(os.path.join(box.projects_dir, "keeper.lxi2tpro"), 0o444)
            if how == "ro-project":
                argv = ["convert", good, "--project", "keeper", "--jobs", "1", "--format", "txt", "--out", out]
                mention = "keeper"
            else:
                argv = ["export", "keeper", "--format", "txt", "--out", out]
                expect_fail = None
        elif how == "noread-projects":
            os.chmod(box.projects_dir, 0o311)
            argv = ["projects"]
            expect_fail = None
            mention = "projects"
        elif how == "ro-home":
            shutil.rmtree(box.home)
            os.makedirs(box.home)
            _chown(box.home)
            os.chmod(box.home, 0o555)
            mention = None
        elif how == "noread-eng":
            eng = os.path.join(box.tdata, "eng.traineddata")
            os.chmod(eng, 0o000)
            mention = "eng"
        elif how in ("noread-png", "noread-pdf"):
            bad = box.path("in", "secret." + how[-3:])
            if how == "noread-png":
                pages.write_png(bad, "Pebble secret")
            else:
                pages.write_pdf(bad, ["Pebble secret"])
            _chown(bad)
            os.chmod(bad, 0o000)
            argv = ["convert", bad, good, "--jobs", "1", "--format", "txt", "--out", out]
            mention = "secret"
        elif how in ("noread-dir", "noexec-dir"):
            expect_fail = None  # the good page converts; the folder must be named with why
            d = box.path("in", "locked")
            os.makedirs(d)
            pages.write_png(os.path.join(d, "inner.png"), "Pebble inner")
            _chown(d)
            os.chmod(d, 0o311 if how == "noread-dir" else 0o644)
            argv = ["convert", d, good, "--jobs", "1", "--format", "txt", "--out", out]
            mention = "locked"
        elif how == "noread-list":
            lst = box.path("in", "list.txt")
            with open(lst, "w") as f:
                f.write(good + "\n")
            _chown(lst)
            os.chmod(lst, 0o000)
            argv = ["convert", "--from-list", lst, "--jobs", "1", "--format", "txt", "--out", out]
            mention = "list.txt"
        elif how == "noread-pages":
            r0 = box.cli(["convert", pdf, "--project", "twopdf", "--jobs", "1", "--out", box.path("first")],
                         prefix=NOBODY)
            pdir = os.path.join(box.projects_dir, "twopdf.lxi2tpro.pages")
            if os.path.isdir(pdir):
                os.chmod(pdir, 0o000)
            argv = ["export", "twopdf", "--format", "txt", "--out", out]
            expect_fail = None
        r = box.cli(argv, prefix=NOBODY, timeout=180)
        v = Verdict().runs(r)
        if v.outcome == "ok":
            if expect_fail:
                v.expect(r.code in (1, 3), "WRONG MESSAGE", "exit %s: %s" % (r.code, r.brief()))
            if mention and r.code != 0:
                v.expect(mention in r.err, "WRONG MESSAGE", "does not name %s: %s" % (mention, r.brief()))
            if r.code != 0:
                v.expect(not said(r, "disk is not full") or how.startswith("ro-") or how == "out-file",
                         "WRONG MESSAGE", "blames the disk: " + r.brief())
            if how in ("noread-dir", "noexec-dir"):
                v.expect(said(r, "cannot be read", "permission denied"), "WRONG MESSAGE",
                         "the folder is not said to be unreadable: " + r.brief())
            if how in ("noread-png", "noread-pdf", "noread-dir", "noexec-dir"):
                v.expect("meadow" in box.exported_text(r).lower(), "LOST", "the good page was not converted")
            if how == "noread-projects":
                v.expect(r.code != 0 or "keeper" in r.out or said(r, "projects"), "WRONG MESSAGE",
                         "lists nothing and says nothing")
            if how == "ro-projects" and r.code == 0:
                rows, _ = box.listed()
                v.expect(len(rows) >= 2, "LOST", "exit 0, but the new project is not kept: %s" % rows)
            if how in ("ro-out", "ro-parent", "out-file", "ro-out-per-source") and r.code != 3:
                rows, _ = box.listed()
                v.expect(any(c >= 1 for fn, c in rows.items() if fn != "keeper.lxi2tpro"), "LOST",
                         "the recognised page is in no project")
            v.expect(not box.part_files(), "LEFTOVER", "part files")
            _restore(box.root)
            if how != "ro-home":
                problem = box.keeper_problem(export=True)
                v.expect(not problem, "LOST", problem)
        report(cat, what, v)
        _restore(box.root)
        if v.outcome == "ok":
            shutil.rmtree(box.root, ignore_errors=True)


def _chown(path):
    for dirpath, dirs, files in os.walk(path):
        os.lchown(dirpath, 65534, 65534)
        for f in files + dirs:
            os.lchown(os.path.join(dirpath, f), 65534, 65534)


def _restore(path):
    """Back to root's and writable, so that the checks (as root) and the clean-up can go on."""
    for dirpath, dirs, files in os.walk(path):
        for d in dirs:
            try:
                os.chmod(os.path.join(dirpath, d), 0o755)
            except OSError:
                pass
    for dirpath, dirs, files in os.walk(path):
        for f in files:
            fp = os.path.join(dirpath, f)
            if not os.path.islink(fp):
                try:
                    os.chmod(fp, 0o644)
                except OSError:
                    pass
    os.chmod(path, 0o755)
