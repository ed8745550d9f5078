/*
 * Sends results to one stream and messages with the status line to another, or keeps both as text
 * when m_out is null. The public writers take m_mutex and then call write or writeBytes, which
 * rely on that lock and take none. m_statusShown links status, line, lineText and endStatus: it
 * tells whether a status is still to be erased or ended.
 */
#include "console.h"

#include <QFile>

#include <unistd.h>

namespace cli {

const QString Console::kOwnPrefix = QStringLiteral("lexiro-cli: ");

namespace {
// Back to the first column, then the terminal's code to clear to the end of the line.
const char kEraseLine[] = "\r\033[K";
}

Console::Console(FILE *out, FILE *err, bool verbose)
    : m_out(out)
    , m_err(err)
    , m_tty(::isatty(fileno(err)) != 0)
    , m_verbose(verbose)
{
}

Console Console::inMemory(const QByteArray &input, bool verbose)
{
    // readInput hands back m_input only while m_out is null, so a Console made without arguments
    // must have no stream.
    Console c;
    c.m_input = input;
    c.m_verbose = verbose;
    return c;
}

// A mutex cannot be moved, so the new object has its own. `other` is read without its lock: no
// other thread may use it meanwhile.
Console::Console(Console &&other) noexcept
    : m_out(other.m_out)
    , m_err(other.m_err)
    , m_tty(other.m_tty)
    , m_verbose(other.m_verbose)
    , m_statusShown(other.m_statusShown)
    , m_outText(std::move(other.m_outText))
    , m_errText(std::move(other.m_errText))
    , m_input(std::move(other.m_input))
    , m_messages(std::move(other.m_messages))
{
}

void Console::write(FILE *stream, QString *kept, const QString &text)
{
    if (m_out)
        writeBytes(stream, kept, text.toLocal8Bit());
    else
        kept->append(text);
}

void Console::writeBytes(FILE *stream, QString *kept, const QByteArray &bytes)
{
    if (m_out) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        // A status has no newline, so without the flush it could stay in the stream's buffer.
        std::fflush(stream);
    } else {
        kept->append(QString::fromUtf8(bytes));
    }
}

void Console::out(const QString &line)
{
    outText(line + QLatin1Char('\n'));
}

void Console::outText(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    write(m_out, &m_outText, text);
}

void Console::outUtf8(const QByteArray &line)
{
    QMutexLocker lock(&m_mutex);
    writeBytes(m_out, &m_outText, line + '\n');
}

void Console::line(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    // A line of its own above the status line, which the next status() shows again.
    const QString erase = m_statusShown ? QLatin1String(kEraseLine) : QString();
    m_statusShown = false;
    write(m_err, &m_errText, erase + text + QLatin1Char('\n'));
}

void Console::lineText(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    const QString erase = m_statusShown ? QLatin1String(kEraseLine) : QString();
    m_statusShown = false;
    write(m_err, &m_errText, erase + text);
}

void Console::error(const QString &text)
{
    {
        // line() takes the same mutex, so this lock must end with the block; a plain QMutex still
        // held would deadlock.
        QMutexLocker lock(&m_mutex);
        m_messages << text;
    }
    line(kOwnPrefix + text);
}

void Console::status(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_statusShown = true;
    write(m_err, &m_errText, QLatin1String(kEraseLine) + text);
}

void Console::endStatus()
{
    QMutexLocker lock(&m_mutex);
    // A second call, or one with no status up, adds no stray newline.
    if (!m_statusShown)
        return;
    m_statusShown = false;
    write(m_err, &m_errText, QStringLiteral("\n"));
}

bool Console::errIsTerminal() const
{
    QMutexLocker lock(&m_mutex);
    return m_tty;
}

void Console::setErrIsTerminal(bool tty)
{
    QMutexLocker lock(&m_mutex);
    m_tty = tty;
}

platform::Result<QByteArray> Console::readInput()
{
    if (!m_out)
        return m_input;
    QFile f;
    if (!f.open(stdin, QIODevice::ReadOnly))
        return platform::Error::of(platform::ErrorCode::NoReadRight, f.errorString());
    const QByteArray data = f.readAll();
    // readAll returns what it had even when a read fails, so input cut short shows only here.
    // Empty input is a success.
    if (f.error() != QFileDevice::NoError)
        return platform::Error::of(platform::ErrorCode::NoReadRight, f.errorString());
    return data;
}

QStringList Console::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QString Console::outText() const
{
    QMutexLocker lock(&m_mutex);
    return m_outText;
}

QString Console::errText() const
{
    QMutexLocker lock(&m_mutex);
    return m_errText;
}

} // namespace cli
