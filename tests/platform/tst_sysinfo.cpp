// The cores a process may use and the default number of recognition workers.
#include "platform/sysinfo.h"

#include <QtTest>

#include <sched.h>

// Checks on real affinity change the mask of the running process, while the worker arithmetic is
// tested with plain numbers and does not depend on the machine.
class TstSysinfo : public QObject
{
    Q_OBJECT

private slots:
    // taskset (or a container's cpuset) limits the cores, whatever the machine has.
    void coresFollowTheAffinity()
    {
        cpu_set_t was;
        CPU_ZERO(&was);
        QVERIFY(sched_getaffinity(0, sizeof was, &was) == 0);
        const int all = CPU_COUNT(&was);
        QCOMPARE(platform::usableCores() <= all, true);
        if (all < 2)
            QSKIP("needs two cores");
        cpu_set_t two;
        CPU_ZERO(&two);
        // Takes the first two cores from the current mask, not simply 0 and 1, which a cpuset may
        // exclude: a mask of {3, 5, 6} gives {3, 5}.
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
            if (CPU_ISSET(c, &was)) {
                CPU_SET(c, &two);
                ++taken;
            }
        QVERIFY(sched_setaffinity(0, sizeof two, &two) == 0);
        // Both results go into locals so the old mask is back before any check: a failing QVERIFY
        // returns at once and would leave later cases on two cores.
        const int cores = platform::usableCores();
        const int workers = platform::defaultRecognitionWorkers(false);
        QVERIFY(sched_setaffinity(0, sizeof was, &was) == 0);
        QVERIFY(cores >= 1 && cores <= 2); // a quota may allow less
        QVERIFY(workers >= 1 && workers <= cores);
    }

    void workers_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("workers");
        QTest::addRow("command_line_one_per_core") << 8 << (qint64(16) << 30) << false << 8;
        QTest::addRow("window_leaves_one_core") << 8 << (qint64(16) << 30) << true << 7;
        QTest::addRow("two_cores_command_line") << 2 << (qint64(24) << 30) << false << 2;
        QTest::addRow("two_cores_window") << 2 << (qint64(24) << 30) << true << 1;
        // Memory is the smaller bound here: 8 workers in 4 GiB is 512 MiB each, far below 64
        // cores.
        QTest::addRow("memory_bounds_many_cores") << 64 << (qint64(4) << 30) << false << 8;
        QTest::addRow("tiny_memory_still_one") << 4 << (qint64(100) << 20) << false << 1;
        // Zero memory means unknown, not none, so the cores alone decide.
        QTest::addRow("memory_unknown") << 4 << qint64(0) << false << 4;
        // Leaving a core for the window would give 0; the result stays at 1.
        QTest::addRow("one_core_window") << 1 << (qint64(8) << 30) << true << 1;
    }

    void workers()
    {
        QFETCH(int, cores);
        QFETCH(qint64, memory);
        QFETCH(bool, window);
        QFETCH(int, workers);
        QCOMPARE(platform::recognitionWorkersFor(cores, memory, window), workers);
    }
};

QTEST_GUILESS_MAIN(TstSysinfo)
#include "tst_sysinfo.moc"
