"""What every trial shares: a private box (HOME, TMPDIR, input and output folders), running
lexiro-cli with a time limit, and the verdict.

Outcomes: ok, LOST (a page or project that was there before is gone or unreadable),
ABORT (ended by a signal or an internal error), HANG (passed its time limit),
WRONG MESSAGE (wrong exit status, or the message does not say what is wrong), LEFTOVER
(a hidden part file or a project with no page left behind).
"""
import os
import re
import shutil
import signal
import subprocess
import time

BIN = None          # the folder holding lexiro-cli
WORK = None         # the trials' own folder; every box lives under it
TEMPLATE = None     # a HOME holding the project "keeper" (one page: KEEPER_WORD)
KEEPER_WORD = "Keeper"
DEAD_URL = "http://127.0.0.1:9/"   # the discard port: nothing listens there
LOG = None          # every run's command, exit status and standard error go here

ORDER = ["ok", "WRONG MESSAGE", "LEFTOVER", "LOST", "HANG", "ABORT"]
ABORT_SIGNS = ("AddressSanitizer", "runtime error:", "terminate called", "Assertion `", "Segmentation fault",
               "Aborted", "core dumped", "QFATAL", "ASSERT:")


class Run:
    def __init__(self, args, code, out, err, hung, seconds):
        self.args, self.code, self.out, self.err, self.hung, self.seconds = args, code, out, err, hung, seconds

    @property
    def aborted(self):
        return (not self.hung and self.code is not None and (self.code < 0 or self.code in (134, 136, 139))) \
            or any(s in self.err for s in ABORT_SIGNS)

    def leaks_internals(self):
        """A library's internal message passed on as the user's."""
        return any(s in self.err for s in ("OpenCV(", "(-215", "CV_IO_", "std::bad_alloc", "what():"))

    def brief(self):
        err = " | ".join(l.strip() for l in self.err.strip().splitlines()[-3:])
        return "exit %s%s: %s" % (self.code, " (hung)" if self.hung else "", err[:300])


class Box:
    """A private HOME, TMPDIR, input and output folder."""

    def __init__(self, name, keeper=True):
        self.root = os.path.join(WORK, name)
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        os.makedirs(self.root)
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.inp = os.path.join(self.root, "in")
        self.out = os.path.join(self.root, "out")
        if keeper:
            shutil.copytree(TEMPLATE, self.home, symlinks=True)
        else:
            os.makedirs(self.home)
        for d in (self.tmp, self.inp, self.out):
            os.makedirs(d)
        os.chmod(self.tmp, 0o700)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": self.home,
            "TMPDIR": self.tmp,
            "XDG_RUNTIME_DIR": self.tmp,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
            "OMP_THREAD_LIMIT": "1",
            "LEXIRO_LANGDATA_URL": DEAD_URL,
            "LEXIRO_UPDATE_URL": DEAD_URL,
            "LEXIRO_WEB_URL": DEAD_URL,
        }

    @property
    def data(self):
        return os.path.join(self.home, "Library/Application Support/lexiro_img2text_mac")

    @property
    def projects_dir(self):
        return os.path.join(self.data, "projects")

    @property
    def tdata(self):
        return os.path.join(self.data, "tdata")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def cli(self, args, timeout=120, env=None, prefix=(), cwd=None):
        return run(list(prefix) + [os.path.join(BIN, "lexiro-cli")] + list(args), self.env if env is None else env,
                   timeout, cwd or self.root)

    def start(self, args, env=None):
        """lexiro-cli in the background, in a process group of its own."""
        return subprocess.Popen([os.path.join(BIN, "lexiro-cli")] + list(args), env=env or self.env, cwd=self.root,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def listed(self):
        """{project file name: pages} as `lexiro-cli projects` lists them, and the run."""
        r = self.cli(["projects"], timeout=60)
        rows = {}
        for line in r.out.splitlines()[1:]:
            f = line.split()
            if len(f) >= 2 and f[-1].isdigit():
                rows[f[0]] = int(f[-1])
        return rows, r

    def part_files(self, *folders):
        found = []
        for folder in folders or (self.out,):
            for dirpath, _, files in os.walk(folder):
                found += [os.path.join(dirpath, f) for f in files if f.endswith(".part")]
        return found

    def exported_text(self, r):
        text = ""
        for line in r.out.splitlines():
            p = line.strip()
            if p and os.path.isfile(p):
                with open(p, "rb") as f:
                    text += f.read().decode("utf-8", "replace")
        return text

    def keeper_problem(self, export=True):
        """Why the project "keeper" is not as it was, or ""."""
        rows, r = self.listed()
        if r.hung or r.aborted:
            return "projects: " + r.brief()
        if rows.get("keeper.lxi2tpro") != 1:
            return "keeper not listed with its page (%s)" % r.out.strip().replace("\n", " / ")[:200]
        if export:
            out = self.path("keeper-check")
            os.makedirs(out, exist_ok=True)
            e = self.cli(["export", "keeper", "--format", "txt", "--out", out], timeout=90)
            if e.code != 0 or KEEPER_WORD.lower() not in self.exported_text(e).lower():
                return "keeper export: " + e.brief()
        return ""


def log(r):
    if LOG is None:
        return
    with open(LOG, "a", encoding="utf-8", errors="backslashreplace") as f:
        f.write("$ %s\n  exit %s%s in %.1f s\n" % (" ".join(os.fsdecode(a) for a in r.args), r.code, " (HUNG)" if r.hung else "", r.seconds))
        for line in r.err.splitlines()[-12:]:
            f.write("  | " + line + "\n")


def run(argv, env, timeout, cwd):
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True)
    hung = False
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        kill_group(p)
        out, err = p.communicate()
    r = Run(argv, p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), hung,
            time.monotonic() - t0)
    log(r)
    return r


def kill_group(p):
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def finish(p, timeout):
    """Waits for a process started with Box.start; a Run."""
    t0 = time.monotonic()
    hung = False
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        kill_group(p)
        out, err = p.communicate()
    r = Run(p.args, p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), hung,
            time.monotonic() - t0)
    log(r)
    return r


class Verdict:
    """Collects what went wrong in one trial; the worst outcome wins."""

    def __init__(self):
        self.outcome = "ok"
        self.notes = []

    def bad(self, outcome, note):
        if ORDER.index(outcome) > ORDER.index(self.outcome):
            self.outcome = outcome
        self.notes.append("%s: %s" % (outcome, note))

    def runs(self, *runs):
        """Every run ended by itself, without a signal."""
        for r in runs:
            if r is None:
                continue
            if r.hung:
                self.bad("HANG", "%s after %.0f s" % (" ".join(os.path.basename(os.fsdecode(a)) for a in r.args[-4:]), r.seconds))
            elif r.aborted:
                self.bad("ABORT", r.brief())
        return self

    def expect(self, cond, outcome, note):
        if not cond:
            self.bad(outcome, note)
        return cond


def said(r, *words):
    """Standard error says one of `words` (case folded)."""
    low = r.err.lower()
    return any(w.lower() in low for w in words)


def repeated_lines(r):
    lines = [l.strip() for l in r.err.splitlines() if l.strip() and "%" not in l]
    return sorted({l for l in lines if lines.count(l) > 1})


def clean_name(s):
    return re.sub(r"\s+", " ", s)[:110]
