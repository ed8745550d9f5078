// A batch of pages through lexiro-cli against the tesseract command line, measured side by side
// in one run, on the processor cores it is given.
//
//   bench_batch [--cores LIST] [--rounds N] [--images DIR] [--pdf-pages N] [PAGES]
//       LIST: cores as taskset takes them ("10-14", "0,2,4"); default: the cores this process
//       may run on. Every process runs pinned to the first c of them.
//       DIR: the pictures to use (JPEG, PNG), e.g. ../shared/data/receipts; default: PAGES
//       generated A4 pages of prose (12 pt, 300 dpi; 24 by default).
//   bench_batch --write DIR [PAGES]      only writes the pages and the PDF into DIR, for
//                                        profiling the converter by hand
//   bench_batch --workers N [PAGES]      the archive recipe's scaling (default 24 pages)
//
// For c = 1, 2, 4 and all the given cores (each at most the number given), in rounds that
// alternate the two programs, the median of N rounds (3 by default) of:
//  - `tesseract PAGE stdout -l eng` with OMP_THREAD_LIMIT=1, c processes side by side (a new one
//    starts as soon as one ends);
//  - `lexiro-cli convert --jobs c PAGES...`.
// It prints the seconds, pages per minute, the efficiency of each (pages per minute over c
// times its own one-core figure), our time over tesseract's (the goal: at most 0.85), and the
// peak resident memory of the largest process.
//
// Then, on one core, single pages: each of the first ten pictures alone through both programs
// (the sum of the times, and the ratio; the goal: at most 1.2), and a blank 50 x 50 page (the
// fixed cost of a run).
//
// Then a scanned PDF of PDF_PAGES drawn A4 pages (100 by default) through `lexiro-cli convert
// --jobs C` on all C cores: the time until the first page is reported done (the goal: 2 s),
// the whole time, and its peak memory; beside it the same pages rendered by `mutool draw` and
// read by `tesseract`, C page pipelines side by side.
//
// Every process is measured with wait4(), so the figures include its own children (the PDF
// tool). The machine may be shared: the two programs always run in the same rounds, on the
// same cores, one right after the other.

#include "platform/private_temp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Usage
{
    double wall = 0;    // seconds
    double user = 0;    // seconds, summed over processes
    double sys = 0;     // seconds, summed over processes
    long maxRssKiB = 0; // of the largest process
    long minflt = 0;    // summed
    int failures = 0;   // processes that did not exit 0
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The cores every process started from here runs on; empty: wherever it may.
QVector<int> g_pin;

// Starts argv with extra "NAME=value" entries added to this process's environment. With
// `errPipe`, its standard error goes to a pipe whose reading end is returned there.
pid_t spawn(const QStringList &args, const QStringList &env, int *errPipe = nullptr)
{
    std::vector<QByteArray> store;
    std::vector<char *> argv, envp;
    for (const QString &a : args)
        store.push_back(QFile::encodeName(a));
    for (QByteArray &b : store)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &e : env)
        envStore.push_back(e.toLocal8Bit());
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        bool replaced = false;
        for (const QByteArray &mine : envStore)
            replaced = replaced || entry.startsWith(mine.left(mine.indexOf('=') + 1));
        if (!replaced)
            envp.push_back(*e);
    }
    for (QByteArray &b : envStore)
        envp.push_back(b.data());
    envp.push_back(nullptr);
    // fork() rather than posix_spawn(): a child started with vfork semantics shares this
    // process's memory until its exec, and the kernel then counts this process's peak memory
    // as the child's (ru_maxrss), hiding the child's own.
    int fds[2] = {-1, -1};
    if (errPipe && pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!g_pin.isEmpty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : qAsConst(g_pin))
                CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        if (errPipe) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (errPipe) {
        close(fds[1]);
        *errPipe = fds[0];
    }
    return pid;
}

// Waits for one of the running processes; adds its usage.
void reap(Usage &u, int *running)
{
    int status = 0;
    struct rusage ru
    {
    };
    const pid_t pid = wait4(-1, &status, 0, &ru);
    if (pid < 0)
        return;
    --*running;
    u.user += seconds(ru.ru_utime);
    u.sys += seconds(ru.ru_stime);
    u.minflt += ru.ru_minflt;
    u.maxRssKiB = std::max(u.maxRssKiB, long(ru.ru_maxrss));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++u.failures;
}

// Runs the commands with at most `parallel` of them at a time.
Usage runAll(const QList<QStringList> &commands, const QStringList &env, int parallel)
{
    Usage u;
    QElapsedTimer t;
    t.start();
    int running = 0;
    for (const QStringList &c : commands) {
        while (running >= parallel)
            reap(u, &running);
        if (spawn(c, env) > 0)
            ++running;
        else
            ++u.failures;
    }
    while (running > 0)
        reap(u, &running);
    u.wall = t.elapsed() / 1000.0;
    return u;
}

// The archive recipe's scaling: the pages split over n = 1 ... maxWorkers single-job processes.
int benchWorkers(const QString &cli, const QStringList &pages, const QDir &work,
                 const QStringList &env, int maxWorkers)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    std::printf("%lld pages (A4, 12 pt prose, 300 dpi PNG) split over 1 to %d lexiro-cli --jobs 1 "
                "processes; %d "
                "processor cores\n",
                static_cast<long long>(pages.size()), maxWorkers, cores);
    std::printf("%8s %8s %10s %9s %11s %9s %7s %8s %9s\n", "workers", "seconds", "pages/min",
                "speed-up", "of n x one", "cpu s/pg", "load", "merge s", "peak MiB");
    double onePpm = 0;
    for (int n = 1; n <= maxWorkers; ++n) {
        QList<QStringList> commands;
        QStringList projects;
        for (int k = 0; k < n; ++k) {
            const int from = int(qint64(k) * pages.size() / n),
                      to = int(qint64(k + 1) * pages.size() / n);
            const QString list = work.filePath(QStringLiteral("part-%1-%2.txt").arg(n).arg(k));
            QFile f(list);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(pages.mid(from, to - from).join(QLatin1Char('\n')).toUtf8() + '\n');
            f.close();
            const QString project =
                QStringLiteral("bench-%1-%2").arg(n).arg(k, 3, 10, QLatin1Char('0'));
            projects << project;
            commands << QStringList{cli,
                                    QStringLiteral("convert"),
                                    QStringLiteral("--jobs"),
                                    QStringLiteral("1"),
                                    QStringLiteral("--from-list"),
                                    list,
                                    QStringLiteral("--project"),
                                    project,
                                    QStringLiteral("--out"),
                                    work.filePath(QStringLiteral("out-%1").arg(n))};
        }
        double load = 0;
        if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
        const Usage u = runAll(commands, env, n);
        const Usage merge =
            runAll({QStringList{cli, QStringLiteral("merge"), QStringLiteral("--into"),
                                QStringLiteral("bench-%1-all").arg(n)} +
                    projects},
                   env, 1);
        const double ppm = u.wall > 0 ? pages.size() * 60.0 / u.wall : 0;
        if (n == 1)
            onePpm = ppm;
        std::printf("%8d %8.1f %10.1f %9.2f %11.2f %9.2f %7.2f %8.2f %9ld", n, u.wall, ppm,
                    onePpm > 0 ? ppm / onePpm : 0, onePpm > 0 ? ppm / (n * onePpm) : 0,
                    (u.user + u.sys) / pages.size(), load, merge.wall, u.maxRssKiB / 1024);
        if (u.failures || merge.failures)
            std::printf("  (%d failed)", u.failures + merge.failures);
        std::printf("%s\n", n > cores ? "  (more workers than cores)" : "");
        std::fflush(stdout);
    }
    return 0;
}

// "10-14", "0,2,4-6": the cores; empty on a bad list.
QVector<int> parseCores(const QString &text)
{
    QVector<int> cores;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int from = ends.value(0).toInt(&ok1);
        const int to = ends.size() > 1 ? ends.value(1).toInt(&ok2) : from;
        if (!ok1 || !ok2 || ends.size() > 2 || from < 0 || to < from || to >= CPU_SETSIZE)
            return {};
        for (int c = from; c <= to; ++c)
            if (!cores.contains(c))
                cores << c;
    }
    return cores;
}

QVector<int> affinityCores()
{
    QVector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores << c;
    return cores;
}

QString coreList(const QVector<int> &cores)
{
    QStringList parts;
    for (int c : cores)
        parts << QString::number(c);
    return parts.join(QLatin1Char(','));
}

Usage median(QList<Usage> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const Usage &a, const Usage &b) { return a.wall < b.wall; });
    Usage m = runs.at(runs.size() / 2);
    for (const Usage &u : runs) {
        m.maxRssKiB = std::max(m.maxRssKiB, u.maxRssKiB);
        m.failures = std::max(m.failures, u.failures);
    }
    return m;
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// One run of `cmd` whose standard error is read for the first "page N (...): done" line: the
// seconds to it (`first`), and the usage of the whole run.
Usage runWatched(const QStringList &cmd, const QStringList &env, double *first)
{
    Usage u;
    *first = -1;
    QElapsedTimer t;
    t.start();
    int fd = -1;
    const pid_t pid = spawn(cmd, env, &fd);
    if (pid <= 0) {
        u.failures = 1;
        return u;
    }
    QByteArray seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, int(n));
        if (*first < 0 && seen.contains("): done"))
            *first = t.elapsed() / 1000.0;
        if (seen.size() > (1 << 16))
            seen = seen.right(256);
    }
    close(fd);
    int status = 0;
    struct rusage ru
    {
    };
    wait4(pid, &status, 0, &ru);
    u.wall = t.elapsed() / 1000.0;
    u.user = seconds(ru.ru_utime);
    u.sys = seconds(ru.ru_stime);
    u.maxRssKiB = ru.ru_maxrss;
    u.minflt = ru.ru_minflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        u.failures = 1;
    return u;
}

int benchScaling(const QString &cli, const QString &tesseract, const QString &mutool,
                 const QStringList &pages, const QString &pdf, int pdfPages, const QDir &work,
                 const QStringList &cliEnv, const QStringList &tessEnv, const QVector<int> &cores,
                 int rounds)
{
    const QString out = work.filePath(QStringLiteral("out"));
    QList<int> counts;
    for (int c : {1, 2, 4, int(cores.size())})
        if (c <= cores.size() && !counts.contains(c))
            counts << c;
    auto tessOf = [&tesseract](const QString &p) {
        return QStringList{tesseract, p, QStringLiteral("stdout"), QStringLiteral("-l"),
                           QStringLiteral("eng")};
    };
    QList<QStringList> tessRuns;
    for (const QString &p : pages)
        tessRuns << tessOf(p);
    auto cliRun = [&](int jobs, const QStringList &inputs) {
        return QStringList{cli,
                           QStringLiteral("convert"),
                           QStringLiteral("--jobs"),
                           QString::number(jobs),
                           QStringLiteral("--out"),
                           out} +
               inputs;
    };
    const int n = int(pages.size());
    std::printf("%d pages; cores %s; medians of %d rounds, tesseract and lexiro-cli one after the "
                "other in each round\n\n",
                n, qPrintable(coreList(cores)), rounds);
    std::printf("%5s | %9s %9s %6s %8s | %9s %9s %6s %8s | %11s\n", "cores", "tess s", "pages/min",
                "eff", "peak MiB", "lexiro s", "pages/min", "eff", "peak MiB", "lexiro/tess");
    auto ppm = [n](const Usage &u) { return u.wall > 0 ? n * 60.0 / u.wall : 0.0; };
    double oneT = 0, oneO = 0;
    for (int c : counts) {
        g_pin = cores.mid(0, c);
        QList<Usage> t, o;
        for (int r = 0; r < rounds; ++r) {
            t << runAll(tessRuns, tessEnv, c);
            o << runAll({cliRun(c, pages)}, cliEnv, 1);
        }
        const Usage tess = median(t), ours = median(o);
        if (c == 1) {
            oneT = ppm(tess);
            oneO = ppm(ours);
        }
        std::printf("%5d | %9.2f %9.1f %6.2f %8ld | %9.2f %9.1f %6.2f %8ld | %11.2f%s\n", c,
                    tess.wall, ppm(tess), oneT > 0 ? ppm(tess) / (c * oneT) : 0.0,
                    tess.maxRssKiB / 1024, ours.wall, ppm(ours),
                    oneO > 0 ? ppm(ours) / (c * oneO) : 0.0, ours.maxRssKiB / 1024,
                    ours.wall / tess.wall, ours.failures || tess.failures ? "  (some failed)" : "");
        std::fflush(stdout);
    }

    // Single pages on one core.
    g_pin = cores.mid(0, 1);
    const QStringList singles = pages.mid(0, 10);
    QList<double> tSum, oSum;
    for (int r = 0; r < rounds; ++r) {
        double ts = 0, os = 0;
        for (const QString &p : singles) {
            ts += runAll({tessOf(p)}, tessEnv, 1).wall;
            os += runAll({cliRun(1, {p})}, cliEnv, 1).wall;
        }
        tSum << ts;
        oSum << os;
    }
    const QString blank = work.filePath(QStringLiteral("blank.png"));
    {
        QImage b(50, 50, QImage::Format_Grayscale8);
        b.fill(255);
        b.save(blank);
    }
    QList<Usage> bt, bo;
    for (int r = 0; r < rounds; ++r) {
        bt << runAll({tessOf(blank)}, tessEnv, 1);
        bo << runAll({cliRun(1, {blank})}, cliEnv, 1);
    }
    const Usage blankT = median(bt), blankO = median(bo);
    std::printf("\none core (%d), one process per page, %lld pages: tesseract %.2f s, lexiro-cli "
                "%.2f s, ratio %.2f\n",
                cores.first(), static_cast<long long>(singles.size()), medianOf(tSum),
                medianOf(oSum), medianOf(oSum) / medianOf(tSum));
    std::printf("blank 50 x 50 page: tesseract %.3f s (%ld MiB), lexiro-cli %.3f s (%ld MiB), "
                "ratio %.2f\n",
                blankT.wall, blankT.maxRssKiB / 1024, blankO.wall, blankO.maxRssKiB / 1024,
                blankO.wall / blankT.wall);
    std::fflush(stdout);

    // The PDF on all the cores.
    if (pdf.isEmpty() || pdfPages <= 0)
        return 0;
    const int all = int(cores.size());
    g_pin = cores;
    QList<QStringList> pipes;
    for (int k = 1; k <= pdfPages; ++k) {
        const QString png = work.filePath(QStringLiteral("peer-%1.png").arg(k));
        pipes << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("'%1' draw -q -r 300 -o '%2' '%3' %4 && '%5' '%2' "
                                            "stdout -l eng; rm -f '%2'")
                                 .arg(mutool, png, pdf)
                                 .arg(k)
                                 .arg(tesseract)};
    }
    QList<Usage> pt, po;
    QList<double> firsts;
    for (int r = 0; r < rounds; ++r) {
        pt << runAll(pipes, tessEnv, all);
        double first = -1;
        po << runWatched(cliRun(all, {pdf}), cliEnv, &first);
        firsts << first;
    }
    const Usage pdfT = median(pt), pdfO = median(po);
    std::printf("\nscanned PDF of %d A4 pages (300 dpi) on %d cores:\n", pdfPages, all);
    std::printf("  mutool draw + tesseract, %d side by side: %.2f s, peak %ld MiB (largest "
                "process)\n",
                all, pdfT.wall, pdfT.maxRssKiB / 1024);
    std::printf("  lexiro-cli --jobs %d: first page done after %.2f s, all after %.2f s (ratio "
                "%.2f), peak %ld MiB, %.0f MiB per worker%s\n",
                all, medianOf(firsts), pdfO.wall, pdfO.wall / pdfT.wall, pdfO.maxRssKiB / 1024,
                pdfO.maxRssKiB / 1024.0 / all, pdfO.failures ? "  (failed)" : "");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    const QString eng = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    // LEXIRO_BENCH_CLI names another build of the converter, for figures before a change.
    const QString cli =
        qEnvironmentVariableIsSet("LEXIRO_BENCH_CLI")
            ? qEnvironmentVariable("LEXIRO_BENCH_CLI")
            : QCoreApplication::applicationDirPath() + QStringLiteral("/lexiro-cli");
    if (tesseract.isEmpty() || eng.isEmpty() || !QFileInfo(cli).isExecutable()) {
        std::fprintf(
            stderr,
            "needs the tesseract command line, English data and lexiro-cli beside this program\n");
        return 1;
    }
    QStringList args = app.arguments().mid(1);
    auto takeValue = [&args](const QString &name) {
        const int at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString v = args.at(at + 1);
        args.erase(args.begin() + at, args.begin() + at + 2);
        return v;
    };
    const QString coresArg = takeValue(QStringLiteral("--cores"));
    const QVector<int> cores = coresArg.isEmpty() ? affinityCores() : parseCores(coresArg);
    if (cores.isEmpty()) {
        std::fprintf(stderr, "--cores needs a list such as 10-14 or 0,2,4\n");
        return 1;
    }
    const QString roundsArg = takeValue(QStringLiteral("--rounds"));
    const int rounds = roundsArg.isEmpty() ? 3 : std::max(1, roundsArg.toInt());
    const QString imagesDir = takeValue(QStringLiteral("--images"));
    const QString pdfPagesArg = takeValue(QStringLiteral("--pdf-pages"));
    int workers = 0;
    if (const int at = args.indexOf(QStringLiteral("--workers")); at >= 0) {
        workers = args.value(at + 1).toInt();
        if (workers < 1 || workers > 64) {
            std::fprintf(stderr, "--workers needs a number from 1 to 64\n");
            return 1;
        }
        args.erase(args.begin() + at, args.begin() + at + 2);
        if (args.isEmpty())
            args << QStringLiteral("24");
        args.insert(1, QStringLiteral("1")); // the PDF is not used
    }
    QString writeOnly;
    if (args.value(0) == QLatin1String("--write") && args.size() >= 2) {
        writeOnly = args.at(1);
        args = args.mid(2);
        args.insert(1, args.value(0));
    }
    const int n = !args.isEmpty() ? std::max(1, args.at(0).toInt()) : 24;
    const int pdfPages = args.size() > 1          ? std::max(1, args.at(1).toInt())
                         : !pdfPagesArg.isEmpty() ? std::max(0, pdfPagesArg.toInt())
                                                  : 100;

    // The converter gets a home of its own: its projects and language data never touch the
    // user's.
    QTemporaryDir tmp(platform::privateTempDir() + QStringLiteral("/bench_batch-XXXXXX"));
    if (writeOnly.isEmpty() && !tmp.isValid())
        return 1;
    const QDir work(writeOnly.isEmpty() ? tmp.path() : writeOnly);
    if (!QDir().mkpath(work.path()))
        return 1;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(home);
    QStringList pages;
    QList<QImage> images;
    if (!imagesDir.isEmpty()) {
        const QDir d(imagesDir);
        for (const QString &f : d.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")},
                                            QDir::Files, QDir::Name))
            pages << d.absoluteFilePath(f);
        if (pages.isEmpty()) {
            std::fprintf(stderr, "no JPEG or PNG pictures in %s\n", qPrintable(imagesDir));
            return 1;
        }
    }
    for (int i = 0; i < std::max(imagesDir.isEmpty() ? n : 0, pdfPages); ++i) {
        const QString p =
            work.filePath(QStringLiteral("page_%1.png").arg(i, 3, 10, QLatin1Char('0')));
        const QImage img = pagegen::drawProsePage(12, 300, unsigned(100 + i)).image;
        if (i < n && imagesDir.isEmpty()) {
            img.save(p);
            pages << p;
        }
        if (i < pdfPages)
            images << img;
    }
    // A scanned PDF: the page pictures, one per A4 page.
    const QString pdf = work.filePath(QStringLiteral("scan.pdf"));
    {
        QPdfWriter w(pdf);
        w.setResolution(300);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&w);
        for (int i = 0; i < images.size(); ++i) {
            if (i > 0)
                w.newPage();
            p.drawImage(QRect(0, 0, w.width(), w.height()), images[i]);
        }
    }
    images.clear();
    if (!writeOnly.isEmpty()) {
        std::printf("%s\n%s\n", qPrintable(pages.join(QLatin1Char(' '))), qPrintable(pdf));
        return 0;
    }

    const QStringList cliEnv{QStringLiteral("HOME=") + home};
    if (workers > 0) {
        runAll({{cli, QStringLiteral("langs")}}, cliEnv, 1);
        return benchWorkers(cli, pages, work, cliEnv, workers);
    }
    const QStringList tessEnv{QStringLiteral("OMP_THREAD_LIMIT=1"),
                              QStringLiteral("TESSDATA_PREFIX=") + QFileInfo(eng).absolutePath()};
    // Install the language data and create the store once, outside the measurements.
    runAll({{cli, QStringLiteral("langs")}}, cliEnv, 1);

    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        std::fprintf(stderr, "needs mutool\n");
        return 1;
    }
    return benchScaling(cli, tesseract, mutool, pages, pdfPages > 0 ? pdf : QString(), pdfPages,
                        work, cliEnv, tessEnv, cores, rounds);
}
