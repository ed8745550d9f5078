#pragma once

// Running lexiro-cli commands from a test: in the test's own process through the library
// (cli::run with a console in memory), or as the program for what needs a process of its own
// (signals, a kill, standard error at the level of file descriptors, other users, mounts).

#include "cli/run.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace clitest {

struct Run
{
    int code = -1; // -1: the program was killed by a signal (an abort) or hung
    QString out;
    QString err;
};

// Sets environment variables for its lifetime and puts the old values back.
class ScopedEnv
{
public:
    explicit ScopedEnv(const QHash<QString, QString> &values)
    {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const QByteArray name = it.key().toLocal8Bit();
            m_old.insert(name, qEnvironmentVariableIsSet(name.constData())
                                   ? std::optional<QByteArray>(qgetenv(name.constData()))
                                   : std::nullopt);
            qputenv(name.constData(), QFile::encodeName(it.value()));
        }
    }
    ~ScopedEnv()
    {
        for (auto it = m_old.constBegin(); it != m_old.constEnd(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QHash<QByteArray, std::optional<QByteArray>> m_old;
};

// `args` run in this process as a fresh lexiro-cli would run them: in the folder `dir`, with
// the start-up steps of every run, `env` set for the run and `input` as standard input.
// `stop`, when given, is polled as the stop signal.
inline Run inProcess(const QStringList &args, const QString &dir,
                     const QHash<QString, QString> &env = {}, const QByteArray &input = {},
                     std::function<int()> stop = {})
{
    const ScopedEnv scoped(env);
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir);
    cli::Console console = cli::Console::inMemory(input);
    cli::Context ctx{console, cli::startUp(), std::move(stop)};
    Run r;
    r.code = cli::run(QStringList{QStringLiteral("lexiro-cli")} + args, ctx);
    QDir::setCurrent(before);
    r.out = console.outText();
    r.err = console.errText();
    return r;
}

// The built program, as the person starts it.
inline QString program()
{
    return QString::fromLocal8Bit(qgetenv("LEXIRO_BIN_DIR")) + QStringLiteral("/lexiro-cli");
}

// `args` run by `executable` (lexiro-cli by default) in a process of its own, waited for up
// to `timeoutMs` (then killed: code -1).
inline Run asProcess(const QStringList &args, const QString &dir,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                     const QString &executable = program(), int timeoutMs = 300000,
                     const QByteArray &input = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(executable, args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace clitest
