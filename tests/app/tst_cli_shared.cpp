// lexiro-cli where others are at work too, or where a stored project is damaged: two
// conversions of the same sources at once both finish every page, and a damaged project is
// never exported in part with a success status.

#include "tests/common/pagegen.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

QString tool() { return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli"; }

QString projectsDir()
{
    return QDir::homePath() + "/Library/Application Support/lexiro_img2text_mac/projects";
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run finish(QProcess &p)
{
    p.waitForFinished(600000);
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run cli(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(tool(), args);
    return finish(p);
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestCliShared : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // Two terminals converting the same PDF and the same pictures at the same moment: neither
    // run touches the other's working files, and both recognise every page.
    void twoConversionsOfTheSameSources()
    {
        const QString pdf = m_tmp.filePath("report.pdf");
        QVERIFY(pagegen::writeTwoPagePdf(pdf));
        QStringList pictures;
        for (int i = 0; i < 3; ++i) {
            const QString p = m_tmp.filePath(QString("memo%1.png").arg(i));
            QVERIFY(pagegen::writeMemoPage(p));
            pictures << p;
        }
        QList<QProcess *> runs;
        for (int k = 0; k < 2; ++k) {
            const QString out = m_tmp.filePath(QString("out%1").arg(k));
            QDir().mkpath(out);
            auto *p = new QProcess(this);
            p->setWorkingDirectory(m_tmp.path());
            p->start(tool(), QStringList{"convert", "--format", "txt", "--out", out, pdf} + pictures);
            runs << p;
        }
        for (QProcess *p : runs) {
            const Run r = finish(*p);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QString text = readAll(r.out.trimmed());
            QCOMPARE(text.count("Budget"), 3);
            QVERIFY2(text.contains("First") && text.contains("Second"), qPrintable(text));
        }
    }

    // One bit flipped in each database page of a stored project: every export either has
    // every page (one CSV row each) or ends with a non-zero status and says why.
    void damagedProjectNeverExportedAsWhole()
    {
        QStringList pictures;
        for (int i = 0; i < 6; ++i) {
            const QString p = m_tmp.filePath(QString("page%1.png").arg(i));
            QVERIFY(pagegen::writeMemoPage(p));
            pictures << p;
        }
        const QString out = m_tmp.filePath("damaged_out");
        QDir().mkpath(out);
        Run r = cli(QStringList{"convert", "--format", "csv", "--out", out} + pictures, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        auto rows = [](const Run &run) {
            int n = 0;
            for (const QString &file : run.out.split('\n', Qt::SkipEmptyParts))
                n += readAll(file).count("Budget");
            return n;
        };
        QCOMPARE(rows(r), 6);
        QDir projects(projectsDir());
        const QFileInfoList files = projects.entryInfoList({"*.lxi2tpro"}, QDir::Files, QDir::Time);
        QVERIFY(!files.isEmpty());
        const QString path = files.first().absoluteFilePath();
        const QString fn = files.first().fileName();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        const int pageSize = 1024; // the smallest page size the file can have
        QVERIFY(good.size() % pageSize == 0);

        int whole = 0, failed = 0;
        for (int at = 0; at < good.size(); at += pageSize) {
            QByteArray bad = good;
            const int pos = at + pageSize / 2;
            bad[pos] = char(bad[pos] ^ 0x10);
            QFile::remove(path + "-wal");
            QFile::remove(path + "-shm");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bad);
            f.close();
            const QString dir = m_tmp.filePath(QString("flip%1").arg(at));
            QDir().mkpath(dir);
            r = cli({"export", fn, "--format", "csv", "--out", dir}, m_tmp.path());
            if (r.code == 0) {
                QVERIFY2(rows(r) == 6, qPrintable(QString("exit 0 with %1 of 6 pages").arg(rows(r))));
                ++whole;
            } else {
                QVERIFY2(!r.err.trimmed().isEmpty(), "a failed export must say why");
                ++failed;
            }
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
        f.close();
        qInfo("%d bit flips: %d exported whole, %d failed with a message", whole + failed, whole, failed);
        QVERIFY(failed > 0);
    }
};

QTEST_MAIN(TestCliShared)
#include "tst_cli_shared.moc"
