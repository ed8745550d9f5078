// Crash safety of the project store: kills a batch while it recognises and saves.
//
//   crash_batch [rounds] [pages]
//
// Each round starts a child process (this program with --child) that recognises a batch of
// small drawn pages into a new project and prints "done <src>" for every page once the page's
// outcome reached it (its row was written before that). The round kills the child with SIGKILL
// at a random moment, then reloads the project in this process and checks that it opens, that
// every page reported done is stored finished, successful and with its text, and that pages
// cut short are recognised again and finish. Prints the counts of every round and in all;
// exits non-zero when any check failed.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <random>
#include <signal.h>

namespace {

int child(const QStringList &pages)
{
    OcrImgModel model;
    QList<ImgUrlInputItem> inputs;
    for (const QString &p : pages) {
        ImgUrlInputItem in;
        in.src = QUrl::fromLocalFile(p).toString();
        in.orgSrc = in.src;
        inputs << in;
    }
    QObject::connect(&model, &OcrImgModel::dataChanged, &model,
                     [&model](const QModelIndex &a, const QModelIndex &b) {
                         for (int r = a.row(); r <= b.row(); ++r) {
                             OcrImgItem *item = model.item(r);
                             if (item && !item->isRunning() &&
                                 !item->property("reported").toBool()) {
                                 item->setProperty("reported", true);
                                 std::printf("done %s\n", qPrintable(item->src()));
                                 std::fflush(stdout);
                             }
                         }
                     });
    model.addItems(inputs);
    std::printf("project %s\n", qPrintable(model.projectFile()));
    std::fflush(stdout);
    model.waitForRuns(-1);
    std::printf("finished\n");
    std::fflush(stdout);
    model.closeProject(true);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isChild = argc > 1 && QByteArray(argv[1]) == "--child";
    QTemporaryDir home;
    if (!isChild) // the child inherits the parent's private home
        qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QGuiApplication app(argc, argv);
    startup::installRequiredLangData(OcrLangDb::tdataDir());

    if (isChild)
        return child(app.arguments().mid(2));

    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    const int npages = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 12;
    const QString dir = platform::privateTempDir() + QStringLiteral("/crash_batch");
    QDir().mkpath(dir);
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> killAfterMs(300, 3000);

    int totalDone = 0, totalCut = 0, totalProblems = 0;
    for (int round = 0; round < rounds; ++round) {
        QStringList pages;
        for (int i = 0; i < npages; ++i) {
            const QString p = QStringLiteral("%1/r%2_p%3.png").arg(dir).arg(round).arg(i);
            pagegen::drawText({QStringLiteral("Round %1 page %2").arg(round).arg(i),
                               QStringLiteral("crash safety check")},
                              12, 300, 1400, 500)
                .image.save(p);
            pages << p;
        }
        QProcess proc;
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + pages);
        proc.waitForStarted();
        const int after = killAfterMs(rng);
        QThread::msleep(ulong(after));
        ::kill(pid_t(proc.processId()), SIGKILL);
        proc.waitForFinished(10000);

        QString project;
        QSet<QString> done;
        bool finished = false;
        for (const QByteArray &line : proc.readAllStandardOutput().split('\n')) {
            if (line.startsWith("project "))
                project = QString::fromUtf8(line.mid(8));
            else if (line.startsWith("done "))
                done.insert(QString::fromUtf8(line.mid(5)));
            else if (line == "finished")
                finished = true;
        }
        if (project.isEmpty()) {
            std::printf("round %2d: killed after %4d ms before the project was named\n", round,
                        after);
            continue;
        }

        OcrImgModel model;
        const QString err = model.loadProject(project);
        int problems = err.isEmpty() ? 0 : 1;
        int cut = 0;
        QSet<QString> stored;
        for (int r = 0; r < model.rowCount(); ++r) {
            OcrImgItem *item = model.item(r);
            stored.insert(item->src());
            if (item->runPending())
                ++cut;
            if (done.contains(item->src()) &&
                (item->isRunning() || !item->isSuc() || !item->htmlResult().contains("crash")))
                ++problems;
        }
        for (const QString &src : done)
            if (!stored.contains(src))
                ++problems; // a page whose save had returned is missing
        model.waitForRuns(120000);
        for (int r = 0; r < model.rowCount(); ++r)
            if (!model.item(r)->isSuc())
                ++problems;
        model.closeProject();

        std::printf("round %2d: killed after %4d ms%s: %2d pages stored, %2d done before the kill, "
                    "%2d recognised again on load, %d problems%s\n",
                    round, after, finished ? " (had finished)" : "", int(stored.size()),
                    int(done.size()), cut, problems, err.isEmpty() ? "" : qPrintable(" - " + err));
        totalDone += done.size();
        totalCut += cut;
        totalProblems += problems;
    }
    std::printf("%d rounds: %d pages done before a kill and found stored, %d pages recognised "
                "again after a kill, %d problems\n",
                rounds, totalDone, totalCut, totalProblems);
    QDir(dir).removeRecursively();
    return totalProblems == 0 ? 0 : 1;
}
