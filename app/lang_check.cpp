#include "lang_check.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <mutex>
#include <sys/stat.h>

namespace langcheck {
namespace {

const char kHelper[] = "lexiro-langcheck";
// Loading the largest language files takes a few seconds; a check that takes far longer is
// given up.
constexpr int kCheckMillis = 120000;

struct Remembered
{
    QByteArray identity;
    Verdict verdict;
};

QByteArray identityOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' +
           QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

} // namespace

QString helperPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &candidate :
         {here + QLatin1Char('/') + QLatin1String(kHelper),
          here + QStringLiteral("/../libexec/lexiro/") + QLatin1String(kHelper),
          here + QStringLiteral("/../bin/") + QLatin1String(kHelper)}) {
        const QFileInfo fi(candidate);
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

Verdict check(const QString &dir, const QString &code)
{
    Verdict v;
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        v.problem =
            QStringLiteral("it cannot be checked: the program %1 is not installed beside %2")
                .arg(QLatin1String(kHelper), QCoreApplication::applicationFilePath());
        return v;
    }
    QProcess child;
    child.setProgram(helper);
    child.setArguments({dir, code});
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start();
    if (!child.waitForStarted(10000)) {
        v.problem = QStringLiteral("it cannot be checked: %1").arg(child.errorString());
        return v;
    }
    if (!child.waitForFinished(kCheckMillis)) {
        child.kill();
        child.waitForFinished(5000);
        v.problem = QStringLiteral("it cannot be checked: loading it took more than %1 seconds")
                        .arg(kCheckMillis / 1000);
        return v;
    }
    // The verdict line counts, not the exit status (a sanitizer's report may change that).
    const QString line =
        QString::fromUtf8(child.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line == QLatin1String("ok"))
        return v;
    if (line.startsWith(QLatin1String("missing: "))) {
        v.problem = line.mid(9);
        return v;
    }
    v.damaged = true;
    if (line.startsWith(QLatin1String("damaged: ")))
        v.problem = line.mid(9);
    else if (child.exitStatus() == QProcess::CrashExit)
        v.problem = QStringLiteral("the recognition engine stops on it");
    else
        v.problem = QStringLiteral("the recognition engine cannot load it");
    return v;
}

Verdict checkOnce(const QString &dir, const QString &code)
{
    static std::mutex mutex;
    static QHash<QString, Remembered> remembered;
    const QString path = dir + QLatin1Char('/') + code + QStringLiteral(".traineddata");
    // One check at a time: the pages a batch starts together wait for the first one's verdict.
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray identity = identityOf(path);
    const auto it = remembered.constFind(path);
    if (!identity.isEmpty() && it != remembered.constEnd() && it->identity == identity)
        return it->verdict;
    const Verdict v = check(dir, code);
    // Only a file that stayed the same during the check is remembered.
    if (!identity.isEmpty() && identityOf(path) == identity)
        remembered.insert(path, {identity, v});
    return v;
}

} // namespace langcheck
