// The GNU parallel recipe of the README's "Large archives", run as the README gives it: a list
// of pages split over local workers, one named project each, merged into one project and
// exported. Every page must be in the merged project once, in the list's order.
//
// LEXIRO_RECIPE_PAGES sets the number of pages (12 in the suite; the slow check runs 200).

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "tests/common/pagegen.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shell lines of the README block marked as the tested recipe.
QString recipeFromReadme(QString *why)
{
    const QString readme =
        QString::fromUtf8(readFile(QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/README.md"));
    const int marker = readme.indexOf("<!-- tested: tst_archive_recipe -->");
    const int open = readme.indexOf("```sh\n", marker);
    const int close = readme.indexOf("\n```", open + 6);
    if (marker < 0 || open < 0 || close < 0) {
        *why = "the README has no block marked <!-- tested: tst_archive_recipe -->";
        return QString();
    }
    return readme.mid(open + 6, close - open - 6) + "\n";
}

QList<int> sheets(const QString &text)
{
    static const QRegularExpression rx("Sheet (\\d+) of");
    QList<int> out;
    for (auto it = rx.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

} // namespace

class TestArchiveRecipe : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void parallelRecipeConvertsAndMerges()
    {
        QVERIFY(m_tmp.isValid());
        QString why;
        const QString recipe = recipeFromReadme(&why);
        QVERIFY2(!recipe.isEmpty(), qPrintable(why));
        const int pages = qEnvironmentVariableIsSet("LEXIRO_RECIPE_PAGES")
                              ? qEnvironmentVariableIntValue("LEXIRO_RECIPE_PAGES")
                              : 12;
        QVERIFY(pages >= 4);

        // Pages named so that no sorting of names gives the list's order.
        const QDir work(m_tmp.path());
        QVERIFY(work.mkpath("scans"));
        QStringList list;
        for (int i = 1; i <= pages; ++i) {
            const QString name = QString::fromLatin1(
                QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Md5)
                    .toHex()
                    .left(10));
            const QString path = work.filePath("scans/" + name + ".png");
            QVERIFY(
                pagegen::drawText({QString("Sheet %1 of the archive").arg(i)}, 28, 300, 1800, 500)
                    .image.save(path));
            list << path;
        }
        QFile listFile(work.filePath("archive.txt"));
        QVERIFY(listFile.open(QIODevice::WriteOnly));
        listFile.write(list.join('\n').toUtf8() + '\n');
        listFile.close();

        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QString(qgetenv("LEXIRO_BIN_DIR")) + ":" + env.value("PATH"));
        shell.setProcessEnvironment(env);
        shell.setWorkingDirectory(work.path());
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("/bin/bash", {"-c", "set -e\n" + recipe});
        QVERIFY(shell.waitForFinished(-1));
        const QString output = QString::fromUtf8(shell.readAll());
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                 qPrintable(recipe + "\n" + output));

        // Each worker's summary: its pages, all recognised.
        int done = 0;
        const QStringList summaries = work.entryList({"part-*.json"}, QDir::Files, QDir::Name);
        QVERIFY2(summaries.size() >= 2, qPrintable(summaries.join(' ')));
        for (const QString &s : summaries) {
            const QJsonObject o = QJsonDocument::fromJson(readFile(work.filePath(s))).object();
            QCOMPARE(o.value("exitStatus").toInt(), 0);
            QVERIFY(o.value("project").toString().startsWith("archive-part-"));
            done += o.value("pages").toObject().value("done").toInt();
        }
        QCOMPARE(done, pages);

        // The merged project: every page once, in the list's order, and kept for good.
        QVERIFY(QFileInfo::exists(projectsRootDir().absoluteFilePath("archive.lxi2tpro")));
        QVERIFY(!OcrProjectDb::isAutomaticName("archive.lxi2tpro"));
        QProcess exportTxt;
        exportTxt.setWorkingDirectory(work.path());
        exportTxt.start(QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli",
                        {"export", "archive", "--format", "txt", "--out", work.filePath("check")});
        QVERIFY(exportTxt.waitForFinished(600000));
        QCOMPARE(exportTxt.exitCode(), 0);
        QList<int> expected;
        for (int i = 1; i <= pages; ++i)
            expected << i;
        QCOMPARE(sheets(QString::fromUtf8(
                     readFile(QString::fromUtf8(exportTxt.readAllStandardOutput()).trimmed()))),
                 expected);
        // The recipe's own export.
        QVERIFY2(!QDir(work.filePath("archive-docx")).entryList({"*.docx"}, QDir::Files).isEmpty(),
                 qPrintable(output));
    }
};

QTEST_MAIN(TestArchiveRecipe)
#include "tst_archive_recipe.moc"
