#pragma once

#include "platform/result.h"

#include <QString>

// Checks a language-data file the way recognition will use it: the engine must load
// "<dir>/<code>.traineddata" as the language `code`. Fails (LanguageFileUnusable) with a short
// reason ("the recognition engine cannot load it") when it does not. The engine is started in a
// child process (langcheck::check), so a file it stops on never ends the caller. Costs one
// engine start (a few hundred milliseconds); any thread.
platform::Result<void> checkLangFile(const QString &dir, const QString &code);

// The language code of a language-data file name ("chi_sim.traineddata" -> "chi_sim"), or an
// empty string when the name does not end in ".traineddata".
QString langCodeOfFile(const QString &fileName);
