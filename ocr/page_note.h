#pragma once

// What a person should know about how a page was read: a kind, by which views, the command
// line and the store tell notes apart (never by their words), and the sentence shown.
//
// Plain C++ (no Qt): the processing functions hand notes up as they are.

#include <string>
#include <vector>

namespace ocr {

enum class NoteCode {
    Other,                  // a note of no known kind (and notes stored before codes were)
    PageFound,              // the page was cut from its background, its perspective undone
    PageNotFound,           // no page outline on a background: the picture was read as it is
    Turned,                 // the page was turned upright
    OrientationUnsure,      // left as it lies: the evidence for turning it was too weak
    OrientationUnavailable, // the orientation data cannot be used: read as it lies
    Flattened,              // Page Dewarp flattened the page
    NotFlattened,           // Page Dewarp was on, and the page was read unflattened; says why
    PictureIncomplete,      // the picture is cut short: only its readable part was read
    NoText,                 // nothing could be read on the page
};

constexpr NoteCode kLastNoteCode = NoteCode::NoText;

struct PageNote
{
    NoteCode code = NoteCode::Other;
    std::string text; // UTF-8, a whole sentence for the person

    bool operator==(const PageNote &o) const { return code == o.code && text == o.text; }
    bool operator!=(const PageNote &o) const { return !(*this == o); }
};

using PageNotes = std::vector<PageNote>;

// Whether a note asks for the person's attention (shown as a warning beside the page), rather
// than telling what was done.
inline bool isWarning(NoteCode code)
{
    switch (code) {
    case NoteCode::PageFound:
    case NoteCode::Turned:
    case NoteCode::Flattened:
        return false;
    default:
        return true;
    }
}

// Stable names, kept in project files ("not_flattened"); never reuse or rename one.
inline const char *noteCodeName(NoteCode code)
{
    switch (code) {
    case NoteCode::Other:
        return "other";
    case NoteCode::PageFound:
        return "page_found";
    case NoteCode::PageNotFound:
        return "page_not_found";
    case NoteCode::Turned:
        return "turned";
    case NoteCode::OrientationUnsure:
        return "orientation_unsure";
    case NoteCode::OrientationUnavailable:
        return "orientation_unavailable";
    case NoteCode::Flattened:
        return "flattened";
    case NoteCode::NotFlattened:
        return "not_flattened";
    case NoteCode::PictureIncomplete:
        return "picture_incomplete";
    case NoteCode::NoText:
        return "no_text";
    }
    return "other";
}

// The code named `name`; a name not known (from a later version) is Other.
inline NoteCode noteCodeFromName(const std::string &name)
{
    for (int i = 0; i <= int(kLastNoteCode); ++i)
        if (name == noteCodeName(NoteCode(i)))
            return NoteCode(i);
    return NoteCode::Other;
}

} // namespace ocr
