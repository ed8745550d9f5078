#pragma once

#include <QDir>
#include <QRegExp>
#include <QString>

namespace pathutil {

// "Library/Application Support" inside the user's home folder. Not created here.
QDir sysDataDir();

// The application folder "lexiro_img2text_mac" inside sysDataDir(), as a path. Not created here.
QString appDataPath();

// Turns any text into a file name valid on every common desktop file system: the characters
// % \ / : * ? " < > | LF CR TAB become "%xx" (lower-case hex), and a reserved device name
// (CON, PRN, AUX, CLOCK$, NUL, COM1-COM9, LPT1, any case, whole name only) is encoded byte by
// byte. Everything else, non-ASCII letters included, stays as it is.
QString encodeFileNameWin(QString name);

// `name` shortened so that its form in the file system (QFile::encodeName) takes at most
// `maxBytes` bytes: characters are taken off the end of the part before the last dot, which
// stays with the extension, and never in the middle of a character or a surrogate pair. A
// name that fits is returned as it is.
QString fitFileName(const QString &name, int maxBytes);

// The longest file name, in bytes, that the file system of the folder `dir` takes (255 where
// it does not say).
int maxFileNameBytes(const QString &dir);

// Deletes the folder `path` with everything in it. Links are removed, never followed. Hidden
// entries are not listed, so a folder holding one stays (with that entry). Ignores failures;
// does nothing for a missing path or a file.
void rmpath(QString path);

} // namespace pathutil

// Returns `text` with every match of `rx` replaced by fn(rx) (fn reads the match through rx);
// the text between matches is copied unchanged. `rx` must not match empty text.
QString rx_replace(QString text, QRegExp rx, QString (*fn)(const QRegExp &));

// "%" and two lower-case hex digits of the first UTF-8 byte of the match's first group.
QString encodeFileNameWinHandler(const QRegExp &rx);

// Full path of the saved language choice "lang.qt"; creates the application folder if missing.
QString langSettingPath();

// The folder holding the project files. Not created here.
QDir projectsRootDir();
