// A batch of pages through lexiro-cli against the tesseract command line, measured side by side
// in one run.
//
//   bench_batch [PAGES] [PDF_PAGES]      (defaults 12 and 12)
//   bench_batch --write DIR [PAGES]      only writes the pages and the PDF into DIR, for
//                                        profiling the converter by hand
//   bench_batch --workers N [PAGES]      the archive recipe's scaling (default 24 pages)
//
// With --workers, the PAGES pages are split, in order, over n = 1, 2, ... N processes
// `lexiro-cli convert --jobs 1 --from-list PART --project NAME-k` started side by side, as the
// README's GNU parallel recipe runs them; for each n it prints the wall time, pages per minute,
// the speed-up over one worker and the share of n times one worker's pages per minute (the
// goal: at least 0.9 up to the number of cores), the processor time per page (which stays the
// same when the workers cost nothing extra, whatever else the machine is doing), the machine's
// load average before the run (other processes on a shared machine take cores too), and the
// time `lexiro-cli merge` takes to put the n projects together.
//
// PAGES generated A4 pages of prose (12 pt at 300 dpi) go through
//  - `lexiro-cli convert --jobs C` (C = the number of processor cores), and `--jobs 1`;
//  - `tesseract PAGE stdout -l eng` with OMP_THREAD_LIMIT=1, C processes side by side (a new
//    one starts as soon as one ends), and one after another.
// Then the same pages as one scanned PDF of PDF_PAGES pages through `lexiro-cli convert`, with
// the share of processor time spent in the kernel.
//
// For every run it prints wall time, pages per minute, the ratio to the side-by-side tesseract
// processes, user and kernel processor time per page, minor page faults per page and the peak
// resident memory of the largest process (for the converter also per worker). Every process is
// measured with wait4(), so the figures include its own children (the PDF tool).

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

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

struct Child
{
    pid_t pid = -1;
};

// Starts argv with extra "NAME=value" entries added to this process's environment.
pid_t spawn(const QStringList &args, const QStringList &env)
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
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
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

void print(const char *name, const Usage &u, int pages, double peerPpm, int workers)
{
    const double ppm = u.wall > 0 ? pages * 60.0 / u.wall : 0;
    std::printf("%-40s %7.1f %9.1f %6.2f %8.2f %8.2f %8.0f %8ld", name, u.wall, ppm,
                peerPpm > 0 ? ppm / peerPpm : 0.0, u.user / pages, u.sys / pages,
                double(u.minflt) / pages, u.maxRssKiB / 1024);
    if (workers > 0)
        std::printf(" %8ld", u.maxRssKiB / 1024 / workers);
    if (u.failures)
        std::printf("  (%d failed)", u.failures);
    std::printf("\n");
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
    const int n = !args.isEmpty() ? std::max(1, args.at(0).toInt()) : 12;
    const int pdfPages = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 12;
    const int cores = std::max(1, QThread::idealThreadCount());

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
    for (int i = 0; i < std::max(n, pdfPages); ++i) {
        const QString p =
            work.filePath(QStringLiteral("page_%1.png").arg(i, 3, 10, QLatin1Char('0')));
        const QImage img = pagegen::drawProsePage(12, 300, unsigned(100 + i)).image;
        if (i < n) {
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

    QList<QStringList> tessRuns;
    for (const QString &p : pages)
        tessRuns << QStringList{tesseract, p, QStringLiteral("stdout"), QStringLiteral("-l"),
                                QStringLiteral("eng")};
    auto cliRun = [&](int jobs, const QStringList &inputs) {
        QStringList c{cli,
                      QStringLiteral("convert"),
                      QStringLiteral("--jobs"),
                      QString::number(jobs),
                      QStringLiteral("--out"),
                      out};
        return QList<QStringList>{c + inputs};
    };

    const Usage tessSide = runAll(tessRuns, tessEnv, cores);
    const Usage tessSerial = runAll(tessRuns, tessEnv, 1);
    const Usage ours = runAll(cliRun(cores, pages), cliEnv, 1);
    const Usage ours1 = runAll(cliRun(1, pages), cliEnv, 1);
    const Usage oursPdf = runAll(cliRun(cores, {pdf}), cliEnv, 1);
    const double peer = n * 60.0 / tessSide.wall;

    std::printf(
        "%d pages (A4, 12 pt prose, 300 dpi PNG); PDF of %d scanned pages; %d processor cores\n", n,
        pdfPages, cores);
    std::printf("%-40s %7s %9s %6s %8s %8s %8s %8s %8s\n", "", "seconds", "pages/min", "ratio",
                "user/pg", "sys/pg", "flt/pg", "peak MiB", "/worker");
    print(qPrintable(QStringLiteral("tesseract, %1 side by side").arg(cores)), tessSide, n, peer,
          0);
    print("tesseract, one after another", tessSerial, n, peer, 0);
    print(qPrintable(QStringLiteral("lexiro-cli --jobs %1").arg(cores)), ours, n, peer, cores);
    print("lexiro-cli --jobs 1", ours1, n, peer, 1);
    print(qPrintable(QStringLiteral("lexiro-cli --jobs %1, PDF").arg(cores)), oursPdf, pdfPages, 0,
          cores);
    std::printf("processor time per page against tesseract: %.2f (--jobs 1: %.2f); kernel share of "
                "the PDF run: "
                "%.0f%%\n",
                (ours.user + ours.sys) / (tessSerial.user + tessSerial.sys),
                (ours1.user + ours1.sys) / (tessSerial.user + tessSerial.sys),
                100.0 * oursPdf.sys / std::max(1e-9, oursPdf.user + oursPdf.sys));
    return 0;
}
