#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>

// Putting projects together: the pieces of an archive converted by several workers (lexiro-cli
// convert --project part-N on one or many machines) become one project to review and export.

struct ProjectMerge
{
    QString into;       // file name of the project made
    int pages = 0;      // pages in it
    int duplicates = 0; // pages found in more than one source, taken once
    // What the person should know: pages taken once, sources converted with other settings,
    // pictures that were not found, pages still to be recognised. One line each.
    QStringList notes;
};

// Makes the new named project `intoFn` (a file name in the projects folder, as
// OcrProjectDb::namedProjectFile gives it) of the project files at `sources` (paths), in that
// order: every page of the first source in its order, then those of the second, and so on.
// Each page keeps everything stored with it (state, text and corrections, results, list-mode
// fields, its languages and options); the batch settings are those of the first source.
//
// A page found in more than one source (the same picture, or the same page of the same PDF or
// TIFF) is taken once, at its first place, with the first source's content, unless it failed
// there and was recognised in a later source, whose content is then taken; each such page is
// named in the notes.
//
// Pictures kept in a source's pages folder (pages rendered from PDFs, split from TIFFs or
// turned upright) are linked, or copied where linking is not possible, into the new project's
// pages folder, so the new project does not depend on its sources staying; the person's own
// pictures are referred to where they are.
//
// Nothing of the sources is changed: they are read only, and each is locked while it is read,
// so a source still being written by a run is refused (ProjectBusy). Nothing is left behind on
// failure, whose error says why nothing was made, in plain words.
platform::Result<ProjectMerge> mergeProjects(const QString &intoFn, const QStringList &sources);
