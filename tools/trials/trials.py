#!/usr/bin/python3
"""Hostile, careless and unlucky trials of lexiro-cli with real processes.

Prints one line per trial (category, what was done, outcome) and a summary per category.
Every trial runs in a box of its own under the work folder: a private HOME (copied from a
template that holds the named project "keeper"), TMPDIR, input and output folder. Run by
tools/trials/run-trials.sh; see there for the options.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from common import Box, Verdict, said  # noqa: E402
import pages  # noqa: E402

RESULTS = []  # (category, what, outcome, notes)
KEEP_FAILED = True


def report(cat, what, v):
    RESULTS.append((cat, what, v.outcome, v.notes))
    if common.LOG:
        with open(common.LOG, "a", encoding="utf-8", errors="backslashreplace") as f:
            f.write("=> %s | %s | %s %s\n\n" % (cat, what, v.outcome, " ; ".join(v.notes)))
    line = "%-10s %-66s %s" % (cat, common.clean_name(what).encode("utf-8", "backslashreplace").decode(), v.outcome)
    if v.outcome != "ok":
        line += "  -- " + " ; ".join(v.notes)[:600]
    print(line, flush=True)


def make_template(work):
    """A HOME with the project "keeper" of one page, made by a real conversion."""
    common.TEMPLATE = os.path.join(work, "template-home")
    box = Box("template", keeper=False)
    pages.write_png(box.path("in", "keeper.png"), common.KEEPER_WORD + " ledger")
    r = box.cli(["convert", box.path("in", "keeper.png"), "--project", "keeper", "--jobs", "1", "--out", box.out])
    if r.code != 0:
        sys.exit("trials: the template conversion failed: " + r.brief())
    # The sources of the template stay where its project points to them.
    shutil.copytree(box.home, common.TEMPLATE, symlinks=True)


# --------------------------------------------------------------------------------------------
# 1. Damaged projects

def damage_cases(size):
    """(what, how) pairs; how(box, project path) damages the project "victim"."""
    cases = []

    def trunc(at):
        def f(box, p):
            with open(p, "r+b") as fh:
                fh.truncate(at)
        return f

    for at in (0, 1, 50, 100, 512, 1024, 2048, 4096, size // 2, size - 1):
        cases.append(("truncated at %d of %d bytes" % (at, size), trunc(at)))

    def scribble(start, length, seed):
        def f(box, p):
            data = pages.bytes_of(p)
            pages.write_bytes(p, pages.overwritten(data, start, length, seed))
        return f

    for start, length, seed, where in ((0, 16, 1, "magic"), (0, 100, 2, "header"), (16, 84, 3, "header fields"),
                                       (size // 2 - 256, 512, 4, "middle"), (size // 3, 64, 5, "middle"),
                                       (1024, 2048, 6, "first pages"), (size - 512, 512, 7, "end"),
                                       (0, size, 8, "whole file")):
        cases.append(("random bytes over the %s (%d+%d)" % (where, start, length), scribble(start, length, seed)))

    def side(suffix, content):
        def f(box, p):
            q = p + suffix
            if content is None:
                if os.path.exists(q):
                    os.remove(q)
            elif content == "dir":
                if os.path.exists(q):
                    os.remove(q)
                os.makedirs(q)
            elif content == "fifo":
                if os.path.exists(q):
                    os.remove(q)
                os.mkfifo(q)
            else:
                pages.write_bytes(q, content)
        return f

    cases += [
        ("garbage journal (-wal)", side("-wal", pages.random_bytes(8192, 11))),
        ("journal with a real header and garbage", side("-wal", b"\x37\x7f\x06\x82" + pages.random_bytes(4000, 12))),
        ("garbage -shm", side("-shm", pages.random_bytes(32768, 13))),
        ("FIFO as journal", side("-wal", "fifo")),
        ("directory as journal", side("-wal", "dir")),
        ("garbage manifest", side(".manifest", pages.random_bytes(300, 14))),
        ("manifest missing", side(".manifest", None)),
        ("manifest of zero bytes", side(".manifest", b"")),
        ("FIFO as manifest", side(".manifest", "fifo")),
        ("directory as manifest", side(".manifest", "dir")),
    ]

    def replace(kind):
        def f(box, p):
            os.remove(p)
            if kind == "dir":
                os.makedirs(p)
            elif kind == "fifo":
                os.mkfifo(p)
            elif kind == "zero":
                os.symlink("/dev/zero", p)
            elif kind == "dangling":
                os.symlink(p + ".nowhere", p)
            elif kind == "loop":
                os.symlink(p, p)
        return f

    cases += [
        ("directory in place of the project file", replace("dir")),
        ("FIFO in place of the project file", replace("fifo")),
        ("symlink to /dev/zero in place of it", replace("zero")),
        ("dangling symlink in place of it", replace("dangling")),
        ("symlink loop in place of it", replace("loop")),
    ]

    def pages_gone(box, p):
        shutil.rmtree(p + ".pages", ignore_errors=True)

    def page_garbage(box, p):
        for dirpath, _, files in os.walk(p + ".pages"):
            for f in files:
                pages.write_bytes(os.path.join(dirpath, f), pages.random_bytes(2000, 15))

    cases += [("its rendered pages folder removed", pages_gone), ("its rendered pages overwritten", page_garbage)]
    return cases


def cat_damaged(args):
    cat = "damaged"
    # A victim of two PDF pages, made once and copied into every box.
    base = Box("damaged-base")
    pages.write_pdf(base.path("in", "victim.pdf"), ["Harbour victim", "Lantern victim"])
    r = base.cli(["convert", base.path("in", "victim.pdf"), "--project", "victim", "--jobs", "1", "--out", base.out])
    if r.code != 0:
        v = Verdict()
        v.bad("WRONG MESSAGE", "could not make the victim: " + r.brief())
        report(cat, "making the victim project", v)
        return
    victim = os.path.join(base.projects_dir, "victim.lxi2tpro")
    size = os.path.getsize(victim)
    cases = damage_cases(size)
    keys = [("wrong key (valid Base64)", "QW5vdGhlcktleUFub3RoZXJLZXlBbm90aGVyS2V5IQ=="),
            ("malformed key", "%%not base64%%")]
    n = 0
    for what, how in cases + [(k, None) for k, _ in keys]:
        n += 1
        if args.quick and n % 4:
            continue
        box = Box("damaged-%02d" % n, keeper=False)
        shutil.rmtree(box.home)
        shutil.copytree(base.home, box.home, symlinks=True)
        p = os.path.join(box.projects_dir, "victim.lxi2tpro")
        env = dict(box.env)
        if how is None:
            env["LEXIRO_PROJECT_KEY"] = dict(keys)[what]
        else:
            how(box, p)
        v = Verdict()
        pr = box.cli(["projects"], env=env, timeout=60)
        ex = box.cli(["export", "victim", "--format", "txt", "--out", box.out, "--wait", "0"], env=env, timeout=90)
        pages.write_png(box.path("in", "more.png"), "Meadow extra")
        cv = box.cli(["convert", box.path("in", "more.png"), "--project", "victim", "--jobs", "1", "--out", box.out,
                      "--wait", "0"], env=env, timeout=120)
        v.runs(pr, ex, cv)
        if v.outcome == "ok":
            v.expect(pr.code == 0, "WRONG MESSAGE", "projects: " + pr.brief())
            # What is wrong is said: the export either exports or says why it cannot.
            # A project file replaced by something that is no file is no stored project.
            gone = not os.path.isfile(p) or os.path.islink(p)
            if ex.code != 0 and not (gone and ex.code == 2 and said(ex, "no stored project 'victim'")):
                v.expect(ex.code in (1, 3) and said(ex, "victim") and len(ex.err.strip()) > 20,
                         "WRONG MESSAGE", "export: " + ex.brief())
            if cv.code != 0:
                v.expect(cv.code in (1, 3) and said(cv, "victim") and len(cv.err.strip()) > 20,
                         "WRONG MESSAGE", "convert: " + cv.brief())
            for r in (ex, cv):
                v.expect(not said(r, "disk is not full"), "WRONG MESSAGE", "blames the disk: " + r.brief())
            v.expect(ex.code != 0 or "harbour" in box.exported_text(ex).lower(), "LOST",
                     "export said done but the first page's text is missing")
            v.expect(not box.part_files(), "LEFTOVER", "part files: %s" % box.part_files())
            if how is None:
                # The key was the wrong one: the project itself is untouched and reads with the right one.
                ok = box.cli(["export", "victim", "--format", "txt", "--out", box.path("check")], timeout=90)
                v.expect(ok.code == 0 and "harbour" in box.exported_text(ok).lower(), "LOST",
                         "with the right key again: " + ok.brief())
            # Other projects intact (made with the right key).
            problem = box.keeper_problem(export=(n % 3 == 0))
            v.expect(not problem, "LOST", problem)
        report(cat, what + ": projects, export, convert --project", v)
        if v.outcome == "ok":
            shutil.rmtree(box.root, ignore_errors=True)


# --------------------------------------------------------------------------------------------
# 2. kill -9

def cat_kill(args):
    cat = "kill-9"
    rnd = random.Random(args.seed)
    src = os.path.join(common.WORK, "kill-src")
    os.makedirs(src, exist_ok=True)
    pdf = os.path.join(src, "five.pdf")
    pages.write_pdf(pdf, ["Harbour one", "Lantern two", "Meadow three", "Orchard four", "Pebble five"])

    # One run uncut, to know how long a whole run takes.
    box = Box("kill-00")
    v = Verdict()
    r = box.cli(["convert", pdf, "--jobs", "1", "--format", "pdf", "--out", box.out])
    v.runs(r)
    v.expect(r.code == 0, "WRONG MESSAGE", r.brief())
    report(cat, "uncut convert of a 5-page PDF (%.1f s)" % r.seconds, v)
    whole = max(3.0, r.seconds)

    moments = []
    for i in range(8):
        moments.append(("as the pages folder appears", "pages-dir"))
        moments.append(("after the first rendered page", "first-page"))
        moments.append(("as the export part file appears", "part"))
    total = 40 if not args.quick else 10
    while len(moments) < total - 1:
        moments.append(("at a random moment", "random"))
    rnd.shuffle(moments)
    if args.quick:
        moments = moments[:6] + [("at a random moment", "random")] * 4
    formats = ["pdf", "docx", "txt", "xlsx"]
    for n, (what, trigger) in enumerate(moments[: total - 1], 1):
        box = Box("kill-%02d" % n)
        fmt = formats[n % len(formats)]
        out = box.out
        p = box.start(["convert", pdf, "--jobs", "1", "--format", fmt, "--out", out])
        t0 = time.monotonic()
        delay = rnd.uniform(0.2, whole) if trigger == "random" else None
        fired = ""
        while p.poll() is None and time.monotonic() - t0 < 180:
            el = time.monotonic() - t0
            if delay is not None and el >= delay:
                fired = "at %.2f s" % el
                break
            if trigger == "pages-dir" and any(d.endswith(".pages") and not d.startswith("keeper")
                                               for d in _ls(box.projects_dir)):
                fired = "as the pages folder appeared (%.2f s)" % el
                break
            if trigger == "first-page" and _rendered(box):
                fired = "after the first rendered page (%.2f s)" % el
                break
            if trigger == "part" and box.part_files():
                fired = "as the part file appeared (%.2f s)" % el
                break
            time.sleep(0.002 if trigger == "part" else 0.01)
        if p.poll() is None:
            os.kill(p.pid, 9)
        killed = common.finish(p, 30)
        if not fired:
            fired = "too late, it had ended (%.1f s)" % (time.monotonic() - t0)
        v = Verdict()
        if killed.code not in (-9, None) and not fired.startswith("too late"):
            v.bad("WRONG MESSAGE", "the killed run ended itself: " + killed.brief())
        if fired.startswith("too late"):
            v.runs(killed)
        # The next start.
        rows, pr = box.listed()
        v.runs(pr)
        v.expect(pr.code == 0, "WRONG MESSAGE", "projects: " + pr.brief())
        v.expect(not box.part_files(), "LEFTOVER", "part files after the next start: %s" % box.part_files())
        empty = [k for k, c in rows.items() if c == 0]
        v.expect(not empty, "LEFTOVER", "0-page project listed: %s" % empty)
        on_disk = [f for f in _ls(box.projects_dir) if f.endswith(".lxi2tpro") and f != "keeper.lxi2tpro"]
        unlisted = [f for f in on_disk if f not in rows]
        v.expect(not unlisted, "LEFTOVER", "project file kept but not listed: %s" % unlisted)
        for fn, count in rows.items():
            if fn == "keeper.lxi2tpro" or count == 0:
                continue
            e = box.cli(["export", fn, "--format", "txt", "--out", box.path("re")], timeout=120)
            v.runs(e)
            text = box.exported_text(e).lower()
            v.expect(e.code in (0, 1) and text.strip(), "LOST", "the killed project (%d pages) does not export: %s"
                     % (count, e.brief()))
        stray = [d for d in _ls(box.projects_dir) if d.endswith(".pages") and d[:-6] not in _ls(box.projects_dir)]
        v.expect(not stray, "LEFTOVER", "pages folder without its project: %s" % stray)
        problem = box.keeper_problem(export=(n % 4 == 0))
        v.expect(not problem, "LOST", problem)
        report(cat, "kill -9 a %s convert %s" % (fmt, fired), v)
        if v.outcome == "ok":
            shutil.rmtree(box.root, ignore_errors=True)


def _ls(d):
    try:
        return os.listdir(d)
    except OSError:
        return []


def _rendered(box):
    for d in _ls(box.projects_dir):
        if d.endswith(".pages") and not d.startswith("keeper"):
            for _, _, files in os.walk(os.path.join(box.projects_dir, d)):
                if any(f.endswith(".png") for f in files):
                    return True
    return False


# --------------------------------------------------------------------------------------------

import cat_more  # noqa: E402
import cat_net_keys  # noqa: E402

CATEGORIES = {
    "damaged": cat_damaged,
    "kill": cat_kill,
    "shared": lambda args: cat_more.cat_shared(args, report),
    "hostile": lambda args: cat_more.cat_hostile(args, report),
    "full": lambda args: cat_more.cat_full(args, report),
    "download": lambda args: cat_net_keys.cat_download(args, report),
    "keys": lambda args: cat_net_keys.cat_keys(args, report),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="folder holding lexiro-cli")
    ap.add_argument("--work", required=True, help="an empty folder for the trials' boxes")
    ap.add_argument("--only", default="", help="comma-separated categories: " + ",".join(CATEGORIES))
    ap.add_argument("--quick", action="store_true", help="about a quarter of the trials")
    ap.add_argument("--seed", type=int, default=32)
    args = ap.parse_args()
    common.BIN = os.path.abspath(args.bin)
    common.WORK = os.path.abspath(args.work)
    os.makedirs(common.WORK, exist_ok=True)
    common.LOG = os.path.join(common.WORK, "trials.log")
    print("Trials of %s; every run's messages in %s" % (common.BIN, common.LOG), flush=True)
    t0 = time.monotonic()
    make_template(common.WORK)
    chosen = [c for c in (args.only.split(",") if args.only else CATEGORIES) if c]
    for c in chosen:
        if c not in CATEGORIES:
            sys.exit("trials: unknown category '%s' (%s)" % (c, ", ".join(CATEGORIES)))
    for c in chosen:
        CATEGORIES[c](args)
    print()
    print("Summary (%.0f s):" % (time.monotonic() - t0))
    total = {}
    for c in dict.fromkeys(r[0] for r in RESULTS):
        counts = {}
        for r in RESULTS:
            if r[0] == c:
                counts[r[2]] = counts.get(r[2], 0) + 1
                total[r[2]] = total.get(r[2], 0) + 1
        n = sum(counts.values())
        print("  %-10s %3d trials: %s" % (c, n, ", ".join("%d %s" % (counts[o], o) for o in common.ORDER if o in counts)))
    n = sum(total.values())
    print("  %-10s %3d trials: %s" % ("all", n, ", ".join("%d %s" % (total[o], o) for o in common.ORDER if o in total)))
    return 0 if set(total) <= {"ok"} else 1


if __name__ == "__main__":
    sys.exit(main())
