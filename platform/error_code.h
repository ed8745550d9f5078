#pragma once

// What kind of failure an error is, shared by every layer. The layer where a failure happens
// sets the code; the interface chooses its explanation by the code alone and shows the text
// as details, so a reworded message never changes what the person is told.
//
// Plain C++ (no Qt): the processing libraries report a code beside their text.

#include <cerrno>
#include <stdexcept>
#include <string>

namespace platform {

enum class ErrorCode {
    None,                 // no error
    Unknown,              // a failure of no known kind (and errors stored before codes were)
    Cancelled,            // stopped by the person
    RecognitionFailed,    // the engine failed on a page it had started to read
    DiskFull,             // the disk a file was being written to is full
    NotAFile,             // a named pipe, socket or device given in place of a file
    PdfDamaged,           // the PDF tool read the pages but reported errors on the file
    LanguageSetAside,     // a chosen language's data is damaged and was set aside
    NoReadRight,          // a file, or a folder on its path, may not be read
    FileGone,             // the file is no longer where it was added
    ImageTooSmall,        // too few pixels to read text from
    ImageTooLarge,        // more pixels than can be read
    ImageUnreadable,      // not a picture that can be decoded (damaged, empty, unknown format)
    PdfTooLong,           // turning a PDF into pages was stopped for taking too long
    PdfFailed,            // the pages of a PDF could not be made
    EngineStart,          // the recognition engine could not start with the chosen languages
    NoPrivateTemp,        // no private temporary folder
    WorkCopyNotWritten,   // a working copy of a page could not be written
    NetworkUnreachable,   // the server could not be reached
    DownloadFailed,       // the transfer failed (an HTTP error, a refused request)
    ChecksumMismatch,     // a download does not match its checksum
    LanguageFileUnusable, // a downloaded language file the engine cannot load
    DownloadCutOff,       // a download ended before the whole file arrived
    DownloadTooLarge,     // a download larger than any language file
    DownloadNotSaved,     // a downloaded file could not be put in place
    ExportNotWritten,     // an export could not write its file
    NoWriteRight,         // a folder may not be written (or a file is in the way of one)
    BadArgument,          // a command-line argument or option that cannot be used
    ProjectBusy,          // the project is open in another process (or SQLite's lock is held)
    ProjectWrongKey,      // the project file cannot be read with the key in use (or is none)
    ProjectDamaged,       // the project file (or a page stored in it) is damaged
    ProjectKeyInvalid,    // the project key setting is not usable
    ProjectTooNew,        // the project file was written by a later version of the program
    ProjectNotFound,      // no stored project of the name or path given
    InvalidName,          // a name that cannot name what it was given for
    NoProjectOpen,        // an operation on the project store while no project is open
};

// The last code; codes are numbered from None (0) to this.
constexpr ErrorCode kLastErrorCode = ErrorCode::NoProjectOpen;

// Stable names, kept in project files ("disk_full"); never reuse or rename one.
inline const char *errorCodeName(ErrorCode code)
{
    switch (code) {
    case ErrorCode::None:
        return "";
    case ErrorCode::Unknown:
        return "unknown";
    case ErrorCode::Cancelled:
        return "cancelled";
    case ErrorCode::RecognitionFailed:
        return "recognition_failed";
    case ErrorCode::DiskFull:
        return "disk_full";
    case ErrorCode::NotAFile:
        return "not_a_file";
    case ErrorCode::PdfDamaged:
        return "pdf_damaged";
    case ErrorCode::LanguageSetAside:
        return "language_set_aside";
    case ErrorCode::NoReadRight:
        return "no_read_right";
    case ErrorCode::FileGone:
        return "file_gone";
    case ErrorCode::ImageTooSmall:
        return "image_too_small";
    case ErrorCode::ImageTooLarge:
        return "image_too_large";
    case ErrorCode::ImageUnreadable:
        return "image_unreadable";
    case ErrorCode::PdfTooLong:
        return "pdf_too_long";
    case ErrorCode::PdfFailed:
        return "pdf_failed";
    case ErrorCode::EngineStart:
        return "engine_start";
    case ErrorCode::NoPrivateTemp:
        return "no_private_temp";
    case ErrorCode::WorkCopyNotWritten:
        return "work_copy_not_written";
    case ErrorCode::NetworkUnreachable:
        return "network_unreachable";
    case ErrorCode::DownloadFailed:
        return "download_failed";
    case ErrorCode::ChecksumMismatch:
        return "checksum_mismatch";
    case ErrorCode::LanguageFileUnusable:
        return "language_file_unusable";
    case ErrorCode::DownloadCutOff:
        return "download_cut_off";
    case ErrorCode::DownloadTooLarge:
        return "download_too_large";
    case ErrorCode::DownloadNotSaved:
        return "download_not_saved";
    case ErrorCode::ExportNotWritten:
        return "export_not_written";
    case ErrorCode::NoWriteRight:
        return "no_write_right";
    case ErrorCode::BadArgument:
        return "bad_argument";
    case ErrorCode::ProjectBusy:
        return "project_busy";
    case ErrorCode::ProjectWrongKey:
        return "project_wrong_key";
    case ErrorCode::ProjectDamaged:
        return "project_damaged";
    case ErrorCode::ProjectKeyInvalid:
        return "project_key_invalid";
    case ErrorCode::ProjectTooNew:
        return "project_too_new";
    case ErrorCode::ProjectNotFound:
        return "project_not_found";
    case ErrorCode::InvalidName:
        return "invalid_name";
    case ErrorCode::NoProjectOpen:
        return "no_project_open";
    }
    return "unknown";
}

// The code named `name`; an empty name is None, a name not known (from a later version) is
// Unknown.
inline ErrorCode errorCodeFromName(const std::string &name)
{
    if (name.empty())
        return ErrorCode::None;
    for (int i = int(ErrorCode::Unknown); i <= int(kLastErrorCode); ++i)
        if (name == errorCodeName(ErrorCode(i)))
            return ErrorCode(i);
    return ErrorCode::Unknown;
}

// The code of a failed write for the system's error number: a full disk (or quota) is
// DiskFull, anything else `otherwise`.
inline ErrorCode writeErrorCode(int errnum, ErrorCode otherwise)
{
    return errnum == ENOSPC || errnum == EDQUOT ? ErrorCode::DiskFull : otherwise;
}

// A failure of a known kind, thrown by code that reports with exceptions (the processing
// functions, transfers); whoever catches it reports code() beside the text.
class Failure : public std::runtime_error
{
public:
    Failure(ErrorCode code, const std::string &text)
        : std::runtime_error(text)
        , m_code(code)
    {
    }
    ErrorCode code() const { return m_code; }

private:
    ErrorCode m_code;
};

} // namespace platform
