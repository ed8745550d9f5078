#pragma once

// The project files in the projects folder, for the parts of the store: their names, their
// order by last write, their manifests and side files, and the kinds of failure of SQLite and
// the file system as error codes.

#include "platform/error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>

namespace projectfiles {

constexpr const char kSuffix[] = ".lxi2tpro";
// Automatic projects kept by the ten-recent rule.
constexpr int kKeepProjects = 10;

// The time of a project's last write: its file's or its journal's, whichever is later. A long
// run writes through the journal ("-wal"); its main file changes only at checkpoints and may
// look hours old while the run goes on.
QDateTime lastWrite(const QFileInfo &fi);
// The project files of the folder, newest last write first.
QFileInfoList projectFiles(const QDir &dir);
// A new automatic file name: an MD5 digest in hex of the time and 64 random bits, so that
// runs started in the same millisecond never choose the same one.
QString newProjectName();

// Why the project file at `path`, or one of SQLite's side files beside it, cannot be opened
// as a file (a named pipe, a device); empty when nothing is in the way.
QString sideFileProblem(const QString &path);
// A project's manifest, read only when it is a regular file; false when there is none that
// can be read as a JSON object.
bool readManifest(const QString &projectPath, QJsonObject *out);
// Whether a manifest says its project holds no page.
bool saysEmpty(const QJsonObject &manifest);
// A project as a person can recognise it in a message: its file name, when it was made and
// its first pages ("“3f…e1.lxi2tpro” (created 16/12/2026 14:02; memo.png, invoice.png and 3
// more)").
QString describeProject(const QFileInfo &fi);

// The projects folder, made when missing and closed to other users; a failed error when it
// cannot be.
platform::Error makePrivateFolder(const QDir &root);
// Creates an empty file readable by its owner only; SQLite takes it as a new database and
// gives its "-wal" and "-shm" files the same mode.
platform::Error createPrivateFile(const QString &path);
// Takes group and other rights away from a file of ours.
void tightenMode(const QString &path);

// The kind of a failed SQLite call (its extended result code) or system call (errno).
platform::ErrorCode codeOfSqlite(int code);
platform::ErrorCode codeOfErrno(int e);

} // namespace projectfiles
