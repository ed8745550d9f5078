#pragma once

#include <QString>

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

// The same, remembered for the life of the process as long as the file stays the same (its
// identity, size and time): for a check before every recognition. Any thread; a file is
// checked once even when many threads ask at the same time.
Verdict checkOnce(const QString &dir, const QString &code);

// Where the helper program is: beside the running program (the build's bin folder, and the
// test programs' sibling folder), or in the installed layout's "../libexec/lexiro". Empty when
// it is nowhere.
QString helperPath();

} // namespace langcheck
