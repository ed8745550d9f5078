#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace cli {

// The streams of one run of a command: standard output for its results (the written files'
// paths, lists, help, the summary), standard error for progress and messages, standard input
// for a list of files. A console either writes to the process's streams or keeps everything in
// memory, which is how the tests run commands in their own process.
//
// Messages of the converter's own (error(), warning()) start with "lexiro-cli: " and are also
// remembered, for the summary. Any thread: Qt's messages arrive from the worker threads.
class Console
{
public:
    // The process's streams: `out` for results, `err` for progress and messages (the standard
    // error the program was started with, see keepStandardErrorForOwnLines()).
    Console(FILE *out, FILE *err, bool verbose);
    // Everything kept in memory; `input` is what standard input holds.
    static Console inMemory(const QByteArray &input = QByteArray(), bool verbose = false);

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;
    Console(Console &&other) noexcept;

    // One line of results.
    void out(const QString &line);
    // Results as they stand (help texts end in their own line break).
    void outText(const QString &text);
    // One line of results already in UTF-8 (the JSON summary), written byte for byte.
    void outUtf8(const QByteArray &line);
    // One line of progress or information.
    void line(const QString &text);
    // Progress or information as it stands (the command overview ends in its own line break).
    void lineText(const QString &text);
    // A message of the converter's own: "lexiro-cli: <text>", remembered for the summary.
    void error(const QString &text);
    // The line that a terminal shows in place, rewritten by the next call ("\r", erase line).
    void status(const QString &text);
    // Ends the status line, when one is shown.
    void endStatus();

    // Whether standard error is a terminal (progress is then one line rewritten in place).
    bool errIsTerminal() const;
    void setErrIsTerminal(bool tty);
    // --verbose: the libraries' own diagnostics are shown too.
    bool verbose() const { return m_verbose; }

    // All of standard input.
    platform::Result<QByteArray> readInput();

    // The converter's own messages so far, without "lexiro-cli: ".
    QStringList messages() const;

    // What was written, for a console in memory.
    QString outText() const;
    QString errText() const;

    static const QString kOwnPrefix; // "lexiro-cli: "

private:
    Console() = default;
    void write(FILE *stream, QString *kept, const QString &text);
    void writeBytes(FILE *stream, QString *kept, const QByteArray &bytes);

    mutable QMutex m_mutex;
    FILE *m_out = nullptr; // nullptr: kept in memory
    FILE *m_err = nullptr;
    bool m_tty = false;
    bool m_verbose = false;
    bool m_statusShown = false;
    QString m_outText;
    QString m_errText;
    QByteArray m_input;
    QStringList m_messages;
};

} // namespace cli
