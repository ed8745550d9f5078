"""Categories 3 to 5: runs sharing a machine, hostile input files, full disks."""
import os
import re
import shutil
import subprocess
import time

import common
from common import Box, Verdict, said
import pages


# --------------------------------------------------------------------------------------------
# 3. Runs sharing a machine

def cat_shared(args, report):
    cat = "shared"
    box = Box("shared-batch")
    long_texts = ["Harbour %d" % i for i in range(1, 61)]
    pdf = box.path("in", "long.pdf")
    pages.write_pdf(pdf, long_texts)
    longp = box.start(["convert", pdf, "--jobs", "1", "--format", "txt", "--out", box.path("long-out")])
    # The short runs start once the batch's project exists.
    t0 = time.monotonic()
    while longp.poll() is None and time.monotonic() - t0 < 120 and not [
            f for f in os.listdir(box.projects_dir) if f.endswith(".lxi2tpro") and f != "keeper.lxi2tpro"]:
        time.sleep(0.05)
    shorts = []
    for i in range(10):
        pages.write_png(box.path("in", "short%d.png" % i), "Lantern %d" % i)
    running = []
    done = []
    i = 0
    long_alive_at_end = False
    while i < 10 or running:
        while i < 10 and len(running) < 2:
            out = box.path("short-out-%d" % i)
            running.append((i, box.start(["convert", box.path("in", "short%d.png" % i), "--jobs", "1",
                                           "--format", "txt", "--out", out])))
            i += 1
        time.sleep(0.1)
        for item in list(running):
            if item[1].poll() is not None:
                running.remove(item)
                done.append((item[0], common.finish(item[1], 10)))
    long_alive_at_end = longp.poll() is None
    lr = common.finish(longp, 600)
    for k, r in sorted(done, key=lambda x: x[0]):
        v = Verdict().runs(r)
        if v.outcome == "ok":
            v.expect(r.code == 0, "WRONG MESSAGE", r.brief())
            v.expect("lantern" in box.exported_text(r).lower(), "LOST", "its page text is missing")
        report(cat, "short conversion %d of 10 beside a 60-page batch" % (k + 1), v)
    v = Verdict().runs(lr)
    if v.outcome == "ok":
        v.expect(lr.code == 0, "LOST", "the long batch: " + lr.brief())
        rows, pr = box.listed()
        longs = [fn for fn, c in rows.items() if c == 60]
        v.expect(len(longs) == 1, "LOST", "no 60-page project listed: %s" % rows)
        v.expect(len([fn for fn in rows if fn != "keeper.lxi2tpro"]) <= 10, "WRONG MESSAGE",
                 "more than ten recent projects kept: %d" % len(rows))
        if longs:
            e = box.cli(["export", longs[0], "--format", "txt", "--out", box.path("long-again")], timeout=120)
            # Every page's word is there (its number may be misread).
            found = box.exported_text(e).lower().count("harbour")
            v.expect(e.code == 0 and found == len(long_texts), "LOST", "export of the long batch: %s; %d of %d pages"
                     % (e.brief(), found, len(long_texts)))
        problem = box.keeper_problem()
        v.expect(not problem, "LOST", problem)
    report(cat, "60-page batch beside ten short runs (%s when they ended): survives, exports all"
           % ("still running" if long_alive_at_end else "had ended"), v)

    for rnd in range(2):
        box = Box("shared-langs-%d" % rnd)
        procs = [box.start(["langs", "fra"]) for _ in range(6)]
        for k, p in enumerate(procs):
            r = common.finish(p, 120)
            v = Verdict().runs(r)
            if v.outcome == "ok":
                v.expect(r.code == 0 and "fra" in r.out, "WRONG MESSAGE", "langs fra: " + r.brief())
            report(cat, "langs fra, %d of six at once (round %d)" % (k + 1, rnd + 1), v)

    for rnd in range(2):
        box = Box("shared-exports-%d" % rnd)
        procs = [box.start(["export", "keeper", "--format", ["txt", "docx", "pdf", "html"][k], "--out",
                            box.path("x%d" % k)]) for k in range(4)]
        for k, p in enumerate(procs):
            r = common.finish(p, 180)
            v = Verdict().runs(r)
            if v.outcome == "ok":
                v.expect(r.code == 0 and r.out.strip(), "WRONG MESSAGE", "export: " + r.brief())
                v.expect(not said(r, "disk is not full", "database is locked"), "WRONG MESSAGE", r.brief())
            report(cat, "export of one project, %d of four at once (round %d)" % (k + 1, rnd + 1), v)
        v = Verdict()
        problem = box.keeper_problem(export=False)
        v.expect(not problem, "LOST", problem)
        v.expect(not box.part_files(*[box.path("x%d" % k) for k in range(4)]), "LEFTOVER", "part files")
        report(cat, "the project after four exports at once (round %d)" % (rnd + 1), v)


# --------------------------------------------------------------------------------------------
# 4. Hostile input files

def hostile_inputs(box):
    """(what, path to give, expect: 'bad' (named with a message) or 'good' (converts) or 'either')."""
    d = box.inp
    cases = []
    p = lambda name: os.path.join(d, name)  # noqa: E731

    def fifo(name):
        os.mkfifo(p(name))
        return p(name)

    def link(name, target):
        os.symlink(target, p(name))
        return p(name)

    def data(name, b):
        pages.write_bytes(p(name), b)
        return p(name)

    for ext in ("png", "pdf", "jpg", "tif"):
        cases.append(("FIFO named x.%s" % ext, lambda e=ext: fifo("pipe." + e), "bad"))
    cases += [
        ("symlink to /dev/zero as .png", lambda: link("zero.png", "/dev/zero"), "bad"),
        ("symlink to /dev/zero as .pdf", lambda: link("zero.pdf", "/dev/zero"), "bad"),
        ("symlink to /dev/urandom as .tif", lambda: link("rand.tif", "/dev/urandom"), "bad"),
        ("symlink to /dev/null as .jpg", lambda: link("null.jpg", "/dev/null"), "bad"),
        ("/dev/zero itself", lambda: "/dev/zero", "bad"),
        ("dangling symlink .png", lambda: link("gone.png", p("nowhere.png")), "bad"),
        ("symlink loop .png", lambda: link("loop.png", p("loop.png")), "bad"),
        ("a directory named x.png (empty)", lambda: (os.makedirs(p("dir.png")), p("dir.png"))[1], "either"),
        ("a text file named x.png", lambda: data("text.png", b"just some words\n" * 20), "bad"),
        ("a PDF named x.png", lambda: (pages.write_pdf(p("pdfinside.png"), ["Pebble inside"]), p("pdfinside.png"))[1],
         "either"),
        ("a PNG named x.jpg", lambda: (pages.write_png(p("pnginside.jpg"), "Pebble inside"), p("pnginside.jpg"))[1],
         "good"),
    ]
    for ext in ("png", "jpg", "pdf", "tif"):
        cases.append(("zero-byte .%s" % ext, lambda e=ext: data("empty." + e, b""), "bad"))
    good_png = os.path.join(common.WORK, "good.png")
    pages.write_png(good_png, "Pebble sample")
    png = pages.bytes_of(good_png)
    jpg_path = os.path.join(common.WORK, "good.jpg")
    pages.write_jpeg(jpg_path, "Pebble sample")
    jpg = pages.bytes_of(jpg_path)
    tif_path = os.path.join(common.WORK, "good.tif")
    pages.write_tiff(tif_path, ["Pebble one", "Pebble two"])
    tif = pages.bytes_of(tif_path)
    pdf_path = os.path.join(common.WORK, "good.pdf")
    pages.write_pdf(pdf_path, ["Pebble one", "Pebble two"])
    pdf = pages.bytes_of(pdf_path)
    for name, blob in (("png", png), ("jpg", jpg), ("tif", tif), ("pdf", pdf)):
        for frac in (0.1, 0.5, 0.9):
            at = int(len(blob) * frac)
            cases.append(("%s truncated at %d%%" % (name, frac * 100),
                          lambda n=name, b=blob, a=at, f=frac: data("cut%d.%s" % (f * 100, n), pages.truncated(b, a)),
                          # A cut JPEG is read as far as it goes, with a warning naming it.
                          "either" if name == "tif" else "warn" if name == "jpg" else "bad"))
        cases.append(("%s header then random bytes" % name,
                      lambda n=name, b=blob: data("garbage." + n, pages.random_bytes(20000, 3, b[:64])), "bad"))
        cases.append(("random bytes named .%s" % name, lambda n=name: data("random." + n, pages.random_bytes(5000, 4)),
                      "bad"))
    cases += [
        ("PNG declaring 100000 x 100000 (few rows)", lambda: data("bomb.png", pages.png_bomb(100000, 100000)), "bad"),
        ("PNG of 20000 x 20000 zeros (400 MB raw)", lambda: data("bomb2.png", pages.png_bomb(20000, 20000, real=True)),
         "either"),
        ("JPEG declaring 65000 x 65000", lambda: data("bomb.jpg", pages.jpeg_declaring(65000, 65000)), "bad"),
        ("TIFF declaring 100000 x 100000", lambda: data("bomb.tif", pages.tiff_bomb(100000, 100000)), "bad"),
        ("BMP declaring 60000 x 60000", lambda: data("bomb.bmp", pages.bmp_declaring(60000, 60000)), "bad"),
        ("PDF page of 14400 x 14400 pt (200 in)", lambda: data("huge.pdf", pages.pdf_with_mediabox(14400, 14400)),
         "either"),
        ("PDF claiming 100000 pages", lambda: data("claims.pdf", pages.pdf_claiming_pages(100000)), "either"),
        ("PDF whose page tree loops", lambda: data("loop.pdf", pages.pdf_page_loop()), "either"),
        ("PDF with a password", lambda: _encrypted_pdf(pdf_path, p("locked.pdf")), "bad"),
    ]
    return cases


def _encrypted_pdf(src, dst):
    subprocess.run(["qpdf", "--encrypt", "secret", "secret", "256", "--", src, dst], check=True)
    return dst


def cat_hostile(args, report):
    cat = "hostile"
    probe = Box("hostile-probe", keeper=False)
    cases = hostile_inputs(probe)
    n = 0
    for what, make, expect in cases:
        n += 1
        if args.quick and n % 4:
            continue
        box = Box("hostile-%02d" % n)
        cwd = os.getcwd()
        os.chdir(box.root)
        try:
            bad = make_in(box, make)
        finally:
            os.chdir(cwd)
        good = box.path("in", "zz-good.png")
        pages.write_png(good, "Lantern good")
        r = box.cli(["convert", bad, good, "--jobs", "1", "--format", "txt", "--out", box.out], timeout=180)
        judge_hostile(box, r, bad, expect, report, cat, what)

    # Names.
    special = [
        ("Latin-1 name, named directly", b"caf\xe9 menu.png", "direct"),
        ("Latin-1 name, in a folder", b"caf\xe9 menu.png", "folder"),
        ("invalid UTF-8 bytes \\xff\\xfe", b"\xff\xfe bad.png", "direct"),
        ("name with a newline", b"two\nlines.png", "direct"),
        ("name starting with a dash", b"-dash.png", "direct"),
        ("name with quotes, $ and backslash", b"q'\"$(x)\\.png", "direct"),
        ("244-byte name, --per-source", b"n" * 240 + b".png", "per-source"),
        ("255-byte name, --per-source", b"m" * 251 + b".png", "per-source"),
        ("two 250-byte names alike but the end, --per-source", b"s" * 245 + b"1.png", "twin"),
    ]
    for what, name, how in special:
        n += 1
        if args.quick and n % 3:
            continue
        box = Box("hostile-%02d" % n)
        folder = os.path.join(box.inp.encode(), b"names")
        os.makedirs(folder)
        path = os.path.join(folder, name)
        pages.write_png(path, "Pebble named")
        argv = [os.fsencode(os.path.join(common.BIN, "lexiro-cli")), b"convert"]
        extra = []
        if how == "folder":
            argv.append(folder)
        else:
            argv.append(path)
        if how in ("per-source", "twin"):
            extra = [b"--per-source"]
        if how == "twin":
            other = os.path.join(folder, b"s" * 245 + b"2.png")
            pages.write_png(other, "Pebble twin")
            argv.append(other)
        argv += extra + [b"--jobs", b"1", b"--format", b"txt", b"--out", box.out.encode()]
        r = common.run(argv, box.env, 180, box.root)
        v = Verdict().runs(r)
        if v.outcome == "ok":
            v.expect(r.code == 0, "WRONG MESSAGE", r.brief())
            text = box.exported_text(r).lower()
            v.expect("pebble" in text and (how != "twin" or "twin" in text), "LOST", "text missing: %r" % r.out[:200])
            v.expect(how != "twin" or len(r.out.strip().splitlines()) == 2, "LOST", "not two files: %r" % r.out)
            v.expect(not box.part_files(), "LEFTOVER", "part files")
        report(cat, what, v)


def make_in(box, make):
    return make()


def judge_hostile(box, r, bad, expect, report, cat, what):
    v = Verdict().runs(r)
    if v.outcome == "ok":
        text = box.exported_text(r).lower()
        v.expect("lantern" in text, "LOST", "the good page was not converted: " + r.brief())
        name = os.path.basename(bad)
        if expect == "bad":
            v.expect(r.code == 1, "WRONG MESSAGE", "exit %s, not 1: %s" % (r.code, r.brief()))
            v.expect(name in r.err, "WRONG MESSAGE", "the bad file is not named: " + r.brief())
        elif expect == "warn":
            v.expect(r.code in (0, 1), "WRONG MESSAGE", r.brief())
            v.expect(name in r.err, "WRONG MESSAGE", "the bad file is not named: " + r.brief())
        elif expect == "good":
            v.expect(r.code == 0, "WRONG MESSAGE", r.brief())
        else:
            v.expect(r.code in (0, 1), "WRONG MESSAGE", r.brief())
            v.expect(r.code == 0 or name in r.err, "WRONG MESSAGE", "the bad file is not named: " + r.brief())
        v.expect(not r.leaks_internals(), "WRONG MESSAGE", "a library's internal message: " + r.brief())
        v.expect(not box.part_files(), "LEFTOVER", "part files")
    report(cat, what + " beside a good page", v)


# --------------------------------------------------------------------------------------------
# 5. Full disks

SCRIPT = r'''
set -u
mnt="$1"; size="$2"; mode="$3"; free="$4"; shift 4
mount -t tmpfs -o size="$size" tmpfs "$mnt" || exit 97
case "$mode" in
  home-empty) export HOME="$mnt" ;;
  home-full) cp -a "$HOME/." "$mnt/" 2>/dev/null; export HOME="$mnt" ;;
  out) ;;
  tmp) export TMPDIR="$mnt" XDG_RUNTIME_DIR="$mnt" ;;
esac
if [ "$free" != "-" ]; then
  # Fill the file system until only $free bytes are left.
  avail=$(( $(stat -f -c '%a*%S' "$mnt") ))
  fill=$(( avail - free ))
  [ "$fill" -gt 0 ] && head -c "$fill" /dev/zero > "$mnt/filler" 2>/dev/null
fi
"$@" > "$RESULTS/out" 2> "$RESULTS/err"
echo $? > "$RESULTS/rc"
ls -l "$HOME/Library/Application Support/lexiro_img2text_mac/tdata" > "$RESULTS/tdata" 2>&1
rm -f "$mnt/filler"
if [ "$mode" = home-full ]; then
  "$BIN/lexiro-cli" projects > "$RESULTS/projects" 2>&1
  "$BIN/lexiro-cli" export keeper --format txt --out "$RESULTS/keeper" > "$RESULTS/keeper.out" 2>&1
  echo $? > "$RESULTS/keeper.rc"
fi
'''


def cat_full(args, report):
    cat = "full-disk"
    src = os.path.join(common.WORK, "full-src")
    os.makedirs(src, exist_ok=True)
    pdf = os.path.join(src, "three.pdf")
    pages.write_pdf(pdf, ["Harbour one", "Lantern two", "Meadow three"])
    png = os.path.join(src, "one.png")
    pages.write_png(png, "Lantern one")
    script = os.path.join(common.WORK, "full.sh")
    with open(script, "w") as f:
        f.write(SCRIPT)
    cases = []
    for size in ("64k", "1m", "2m", "8m"):
        cases.append(("HOME on an empty %s file system" % size, size, "home-empty", "-", [png], "txt"))
    for free in (0, 16384, 131072, 1048576):
        cases.append(("HOME full but %d bytes, 3-page PDF" % free, "40m", "home-full", str(free), [pdf], "txt"))
    cases.append(("HOME full but 4096 bytes, a picture", "40m", "home-full", "4096", [png], "txt"))
    for size, fmt in (("16k", "pdf"), ("16k", "txt"), ("64k", "docx"), ("64k", "xlsx"), ("128k", "pdf"),
                      ("8k", "html"), ("32k", "csv")):
        cases.append(("output folder on a %s file system, %s" % (size, fmt), size, "out", "-", [pdf], fmt))
    cases.append(("output folder full but 0 bytes, --per-source txt", "1m", "out", "0", [pdf, png], "txt"))
    cases.append(("output folder full but 2 KiB, --per-source docx", "1m", "out", "2048", [pdf, png], "docx"))
    for size in ("64k", "512k"):
        cases.append(("TMPDIR on a %s file system, 3-page PDF" % size, size, "tmp", "-", [pdf], "txt"))
    n = 0
    for what, size, mode, free, inputs, fmt in cases:
        n += 1
        if args.quick and n % 4:
            continue
        box = Box("full-%02d" % n)
        mnt = box.path("small")
        os.makedirs(mnt)
        res = box.path("results")
        os.makedirs(res)
        out = mnt if mode == "out" else box.out
        argv = [os.path.join(common.BIN, "lexiro-cli"), "convert"] + inputs + ["--jobs", "1", "--format", fmt,
                                                                              "--out", out]
        if "--per-source" in what:
            argv.append("--per-source")
        env = dict(box.env, RESULTS=res, BIN=common.BIN)
        outer = common.run(["unshare", "-rm", "sh", script, mnt, size, mode, free] + argv, env, 300, box.root)
        v = Verdict()
        rc_text = _read(os.path.join(res, "rc")).strip()
        if outer.hung:
            v.bad("HANG", "after %.0f s: %s" % (outer.seconds, _read(os.path.join(res, "err"))[-300:]))
        elif outer.code == 97 or not rc_text:
            v.bad("WRONG MESSAGE", "no small file system could be made: " + outer.brief())
        else:
            inner = common.Run(argv, int(rc_text), _read(os.path.join(res, "out")), _read(os.path.join(res, "err")),
                               False, outer.seconds)
            if inner.code > 128:
                inner.code -= 256  # a signal, as the shell reports it
            v.runs(inner)
            if v.outcome == "ok":
                v.expect(inner.code != 2, "WRONG MESSAGE", "a usage error: " + inner.brief())
                if inner.code != 0:
                    v.expect(said(inner, "No space left", "is full", "disk full", "not enough space"),
                             "WRONG MESSAGE", "the disk is not said to be full: " + inner.brief())
                    # Once in the run's own messages; each failed page may name its cause too.
                    low = "\n".join(l for l in inner.err.lower().splitlines() if not re.match(r"page \d+ \(", l))
                    n = low.count("no space left") + low.count("is full")
                    v.expect(n <= 2, "WRONG MESSAGE", "the full disk is said %d times" % n)
                    v.expect(not common.repeated_lines(inner), "WRONG MESSAGE",
                             "repeated: %s" % common.repeated_lines(inner)[:2])
                if mode == "home-full":
                    listing = _read(os.path.join(res, "projects"))
                    v.expect("keeper.lxi2tpro" in listing, "LOST", "keeper not listed: " + listing[-200:])
                    v.expect(_read(os.path.join(res, "keeper.rc")).strip() == "0", "LOST",
                             "keeper export: " + _read(os.path.join(res, "keeper.out"))[-200:])
                    v.expect(not any(l.split()[-1:] == ["0"] for l in listing.splitlines()[1:]), "LEFTOVER",
                             "0-page project listed")
                if mode == "home-empty" and inner.code == 0:
                    # The orientation data did not fit: a run that goes on without it says so.
                    v.expect("osd.traineddata" in _read(os.path.join(res, "tdata")) or said(inner, "osd"),
                             "WRONG MESSAGE", "orientation data not installed, and nothing said")
                if mode in ("out", "tmp", "home-empty"):
                    rows, pr = box.listed()
                    if mode != "home-empty":
                        made = [c for fn, c in rows.items() if fn != "keeper.lxi2tpro"]
                        v.expect(inner.code == 3 or any(c >= 1 for c in made), "LOST",
                                 "the recognised pages are in no project: %s" % rows)
        report(cat, what, v)


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""
