#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Whether a language-data file can be used, found out without risk to the caller: the
// recognition engine ends the process it runs in on some damaged files (an assertion), so the
// file is loaded by the helper program lexiro-langcheck in a child process first.
namespace langcheck {

struct Verdict
{
    QString problem;      // empty: the engine loads the file
    bool damaged = false; // the file is there but the engine cannot load it (or stops on it)
};

// The verdict on "<dir>/<code>.traineddata". Costs one engine start in a child process (a few
// hundred milliseconds). Any thread.
Verdict check(const QString &dir, const QString &code);

// The same, remembered as long as the file stays the same: for a check before every
// recognition. Any thread; a file is checked once even when many threads ask at the same time.
//
// A file found good is remembered twice: for the life of the process by its identity (device,
// inode, size, time of change), and across processes in the stamp file (stampPath()) by its
// size, modification time and a checksum of its contents, so that a run of the command line
// on a language file checked before starts no helper at all. A file whose stamp no longer
// matches is checked again. Verdicts other than good are never kept across processes.
Verdict checkOnce(const QString &dir, const QString &code);

// The verdicts on several files of `dir`, in the order of `codes`: the ones not remembered
// are checked side by side, one helper process each, instead of one after the other.
std::vector<Verdict> checkOnce(const QString &dir, const QStringList &codes);

// Where the helper program is: beside the running program (the build's bin folder, and the
// test programs' sibling folder), or in the installed layout's "../libexec/lexiro". Empty when
// it is nowhere.
QString helperPath();

// The stamp file of the files found good: "langcheck.stamps" in the application's data folder.
QString stampPath();

// The number of helper processes this process has started (for tests and benches).
int helpersStarted();

// Forgets the verdicts this process remembers and reads the stamp file again at the next
// check, as a new process would (for tests).
void forgetInProcess();

} // namespace langcheck
