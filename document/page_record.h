#pragma once

// What the program knows of a page besides its text: where it comes from, how it is to be
// read (its options), how far it got (its state), and what the person should know about how
// it was read (notes with codes) or why it could not be (an error with its code). Views, the
// store and the command line tell states and notes apart by their values, never by words.

#include "ocr/page_note.h"
#include "platform/error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace doc {

// A page's options, as one value: what the convert settings chose for it when it was added.
// Every option has a stable key (kept in project files, used by the interface and the command
// line); options are kept, compared and stored through that key list, so a new option is a
// member here and a line in the list (page_record.cpp).
struct PageOptions
{
    QString mainlang = QStringLiteral("eng"); // the engine's language codes
    QStringList otherlangs;
    bool flatten = false; // "flatten": flatten a curved page before reading it
    bool tables = false;  // "tables": find ruled tables and read them cell by cell
    bool rotate = true;   // "rotate": turn a page lying sideways or upside down upright

    // The engine's language string: the main language, then the others, joined by "+";
    // "eng" when there is none.
    QString languages() const;

    // The keys of the switches (flatten, tables, rotate, ...), in the order the list has them.
    static QStringList switchKeys();
    // Every switch by its key: {"flatten": false, "tables": true, ...}.
    QVariantMap switchValues() const;
    // A switch's value; an unknown key reads as an invalid QVariant.
    QVariant value(const QString &key) const;
    // Sets a switch or "mainlang" / "otherlangs"; false for an unknown key or a value of the
    // wrong type.
    bool setValue(const QString &key, const QVariant &value);

    // {"mainlang": "eng", "otherlangs": ["deu"], "flatten": false, ...}
    QJsonObject toJson() const;
    // Keys missing from `o` keep their defaults; unknown ones (a later version's) are ignored.
    static PageOptions fromJson(const QJsonObject &o);

    bool operator==(const PageOptions &o) const;
    bool operator!=(const PageOptions &o) const { return !(*this == o); }
};

enum class PageState : quint8 {
    Waiting, // added or queued again, waiting for its run
    Running, // its run is executing
    Done,    // read: its document holds the text (possibly none, with a note saying so)
    Failed,  // could not be read (or not even added): `error` says why
    Stopped, // its run was stopped before the page was read; it waits for Start
};

// Stable names, kept in project files ("waiting"); never reuse or rename one.
const char *pageStateName(PageState s);
// The state named `name`; an unknown name (a later version's) is Waiting, so the page is
// read again rather than lost.
PageState pageStateFromName(const QString &name);

struct PageRecord
{
    QString src;     // URL text of the picture that is read (a PDF's rendered page)
    QString orgSrc;  // URL text of the file the person added (the PDF for each of its pages)
    QString viewSrc; // URL text of the picture shown when it is not src (turned, flattened)
    PageState state = PageState::Waiting;
    PageOptions options;
    ocr::PageNotes notes; // told by the page's last recognition
    // A Failed page: why. A page whose later run failed keeps its earlier text and state, and
    // the run's error stays here until the next run.
    platform::Error error;

    // Waiting for or undergoing a run.
    bool busy() const { return state == PageState::Waiting || state == PageState::Running; }
    // The notes that ask for the person's attention (ocr::isWarning), joined by blanks.
    QString warningText() const;
    // The note of that code, or null.
    const ocr::PageNote *note(ocr::NoteCode code) const;

    bool operator==(const PageRecord &o) const;
    bool operator!=(const PageRecord &o) const { return !(*this == o); }
};

// [{"code": "not_flattened", "text": "..."}, ...]; an unknown code reads as Other.
QJsonArray notesToJson(const ocr::PageNotes &notes);
ocr::PageNotes notesFromJson(const QJsonArray &a);

// The state a page returns to when its run is stopped: Done when it holds a text, Failed when
// it had failed before, else Stopped.
PageState stoppedState(bool hasText, const platform::Error &before);

} // namespace doc

Q_DECLARE_METATYPE(doc::PageOptions)
