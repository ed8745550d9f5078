// A batch of pages through the page model against the tesseract command line.
//
// 20 generated A4 pages of prose (12 pt at 300 dpi) go through OcrImgModel::addItems until
// every page has finished - with the pool the model sizes for this machine, and with two
// workers - and the same pages through `tesseract` (OMP_THREAD_LIMIT=1) one after another.
// Prints pages per minute for each, the ratios, and the peak resident memory of this process
// and of the command line.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "platform/private_temp.h"
#include "platform/sysinfo.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <sys/resource.h>

namespace {

double runModel(const QStringList &pages, int workers, int *failed)
{
    OcrImgModel model;
    if (workers > 0)
        model.pool()->setMaxThreadCount(workers);
    QList<ImgUrlInputItem> inputs;
    for (const QString &p : pages) {
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(p).toString();
        in.orgSrc = in.src;
        inputs << in;
    }
    QElapsedTimer t;
    t.start();
    model.addItems(inputs);
    model.waitForRuns(-1);
    const double secs = t.elapsed() / 1000.0;
    *failed = model.totalErr();
    model.closeProject();
    return secs;
}

long maxRssKiB(int who)
{
    struct rusage ru {};
    getrusage(who, &ru);
    return ru.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    // A private home: the benchmark's projects and language data never touch the user's.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    startup::installRequiredLangData(OcrLangDb::tdataDir());
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    const QString eng = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    if (tesseract.isEmpty() || eng.isEmpty()) {
        std::fprintf(stderr, "needs the tesseract command line and English data\n");
        return 1;
    }

    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    const QString dir = platform::privateTempDir() + QStringLiteral("/bench_batch");
    QDir().mkpath(dir);
    QStringList pages;
    for (int i = 0; i < n; ++i) {
        const QString p = QStringLiteral("%1/page_%2.png").arg(dir).arg(i, 2, 10, QLatin1Char('0'));
        pagegen::drawProsePage(12, 300, unsigned(100 + i)).image.save(p);
        pages << p;
    }

    int failed = 0;
    const int formula = OcrImgModel::poolSizeFor(QThread::idealThreadCount(),
                                                 platform::physicalMemoryBytes());
    const double ours = runModel(pages, 0, &failed);
    const long rssOurs = maxRssKiB(RUSAGE_SELF);
    int failed2 = 0;
    const double ours2 = runModel(pages, 2, &failed2);
    const long rssOurs2 = maxRssKiB(RUSAGE_SELF);

    QElapsedTimer t;
    t.start();
    for (const QString &p : pages) {
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        env.insert(QStringLiteral("TESSDATA_PREFIX"), QFileInfo(eng).absolutePath());
        proc.setProcessEnvironment(env);
        proc.start(tesseract, {p, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
        proc.waitForFinished(-1);
    }
    const double cli = t.elapsed() / 1000.0;
    const long rssCli = maxRssKiB(RUSAGE_CHILDREN);

    auto ppm = [n](double secs) { return secs > 0 ? n * 60.0 / secs : 0.0; };
    std::printf("%d pages (A4, 12 pt, 300 dpi)\n", n);
    std::printf("pool formula on this machine: %d worker(s) (%d processors, %lld MiB)\n", formula,
                QThread::idealThreadCount(), platform::physicalMemoryBytes() >> 20);
    std::printf("%-34s %8s %10s %8s\n", "", "seconds", "pages/min", "ratio");
    std::printf("%-34s %8.1f %10.1f %8.2f  (%d failed)\n", "model, formula's pool", ours, ppm(ours),
                ppm(ours) / ppm(cli), failed);
    std::printf("%-34s %8.1f %10.1f %8.2f  (%d failed)\n", "model, two workers", ours2, ppm(ours2),
                ppm(ours2) / ppm(cli), failed2);
    std::printf("%-34s %8.1f %10.1f %8.2f\n", "tesseract CLI, one after another", cli, ppm(cli), 1.0);
    std::printf("peak resident memory: this process %ld MiB after one worker, %ld MiB after two;"
                " tesseract CLI %ld MiB\n",
                rssOurs / 1024, rssOurs2 / 1024, rssCli / 1024);
    QDir(dir).removeRecursively();
    return 0;
}
