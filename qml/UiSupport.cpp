/*
 * Gives the interface its dialog folders, remembered choices, readable paths and error texts. The
 * settings methods each open the same ini file for the length of one call, and those that write
 * finish through saved(), which reports whether the file was really written. Paths and URLs are
 * reduced to local paths and tested with isDir(), so a remote URL never counts as a folder. For
 * errors, QML hands a number to explainError(), which turns it into an ErrorCode and lets
 * explain() pick the message from kRules.
 */
#include "UiSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Takes a QML url as it is and turns a string into one. A string starting with '/' is taken as a
// path and not parsed, so the '#' in "/scans/a#1.png" stays part of the name instead of starting a
// fragment. Other text is parsed as a URL.
QUrl urlOf(const QVariant &v)
{
    if (v.userType() == QMetaType::QUrl)
        return v.toUrl();
    const QString text = v.toString();
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return QUrl(text, QUrl::TolerantMode);
}

// Callers pass the result of toLocalFile() straight in. It is empty for a URL that is not local,
// and that counts as no folder.
bool isDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// What the person is told for each kind of failure; the technical text is shown as details.
struct Rule
{
    platform::ErrorCode code;
    // The untranslated source text. QT_TRANSLATE_NOOP only marks it for the catalogues; explain()
    // translates it when it is shown, and the context "UiSupport" must be the same in both places.
    const char *message;
};

// explain() searches this table for the code. Each code has one row, so the order of rows does not
// matter. ErrorCode::None and ErrorCode::Unknown have none, and their technical text is shown
// itself. A new code without a row is treated the same way.
const Rule kRules[] = {
    {platform::ErrorCode::DiskFull,
     QT_TRANSLATE_NOOP("UiSupport", "The disk is full. Free some space on it, or choose a folder "
                                    "on another disk, then try again.")},
    {platform::ErrorCode::NotAFile,
     QT_TRANSLATE_NOOP("UiSupport", "This is not an ordinary file (a named pipe or a device), so "
                                    "it cannot be read. Add the file itself.")},
    {platform::ErrorCode::PdfDamaged,
     QT_TRANSLATE_NOOP("UiSupport",
                       "This PDF is damaged or cut off: the PDF tool reported errors "
                       "on it, so its pages may be blank or incomplete. Open it in a PDF "
                       "viewer to check it, or get the whole file again. To read the "
                       "pages as they are, convert them again.")},
    {platform::ErrorCode::LanguageSetAside,
     QT_TRANSLATE_NOOP("UiSupport", "The language data of a chosen language is damaged, so it was "
                                    "set aside. Open Language Settings and install the language "
                                    "again.")},
    {platform::ErrorCode::NoReadRight,
     QT_TRANSLATE_NOOP("UiSupport", "You may not read this file or the folder it is in. Ask its "
                                    "owner for access, or copy it to a folder of your own and add "
                                    "it from there.")},
    {platform::ErrorCode::FileGone,
     QT_TRANSLATE_NOOP("UiSupport", "The file is no longer where it was added: it has been moved, "
                                    "renamed or deleted. Add it again from its new place.")},
    {platform::ErrorCode::ImageTooSmall,
     QT_TRANSLATE_NOOP("UiSupport", "The picture is too small to read text from. Scan or "
                                    "photograph the page at a higher resolution (300 dpi is "
                                    "good) and add it again.")},
    {platform::ErrorCode::ImageUnreadable,
     QT_TRANSLATE_NOOP("UiSupport", "This file could not be read as a picture. It may be "
                                    "damaged, empty or in a format the program does not know. "
                                    "Open it in an image viewer to check it, or save it again as "
                                    "PNG or JPEG and add it again.")},
    {platform::ErrorCode::PdfTooLong,
     QT_TRANSLATE_NOOP("UiSupport", "Turning this PDF into pages took too long and was stopped. "
                                    "Try splitting the PDF into smaller files.")},
    {platform::ErrorCode::PdfFailed,
     QT_TRANSLATE_NOOP("UiSupport", "The pages of this PDF could not be read. The file may be "
                                    "damaged or protected by a password. Open it in a PDF viewer "
                                    "to check it, or print it to a new PDF and add that.")},
    {platform::ErrorCode::EngineStart,
     QT_TRANSLATE_NOOP("UiSupport", "Text recognition could not start with the chosen "
                                    "languages: their language data is missing or damaged. Open "
                                    "Language Settings and install the languages again.")},
    {platform::ErrorCode::NoPrivateTemp,
     QT_TRANSLATE_NOOP("UiSupport", "The program could not use its temporary folder. Check that "
                                    "the disk is not full, then start the program again.")},
    {platform::ErrorCode::WorkCopyNotWritten,
     QT_TRANSLATE_NOOP("UiSupport", "A working copy of the page could not be written. Check that "
                                    "the disk is not full, then re-convert the page.")},
    {platform::ErrorCode::NetworkUnreachable,
     QT_TRANSLATE_NOOP("UiSupport", "The server could not be reached. Check that the computer "
                                    "is connected to the internet, then try again.")},
    {platform::ErrorCode::DownloadFailed,
     QT_TRANSLATE_NOOP("UiSupport", "The download did not succeed. Try again later; if it keeps "
                                    "failing, use Manual Download.")},
    {platform::ErrorCode::ChecksumMismatch,
     QT_TRANSLATE_NOOP("UiSupport", "The language file arrived damaged: it does not match the "
                                    "checksum the server gave for it. Try again; if it keeps "
                                    "failing, use Manual Download.")},
    {platform::ErrorCode::LanguageFileUnusable,
     QT_TRANSLATE_NOOP("UiSupport", "The downloaded file is not language data that text "
                                    "recognition can use. Try again later; if it keeps failing, "
                                    "use Manual Download.")},
    {platform::ErrorCode::DownloadCutOff,
     QT_TRANSLATE_NOOP("UiSupport", "The download was cut off before the whole file arrived. "
                                    "Try again; if it keeps failing, use Manual Download.")},
    {platform::ErrorCode::DownloadTooLarge,
     QT_TRANSLATE_NOOP("UiSupport", "The server sent a file far larger than any language file, "
                                    "so it was not kept. Try again later, or use Manual "
                                    "Download.")},
    {platform::ErrorCode::DownloadNotSaved,
     QT_TRANSLATE_NOOP("UiSupport", "The downloaded file could not be saved. Check that the disk "
                                    "is not full and that you may write to the language folder.")},
    {platform::ErrorCode::ExportNotWritten,
     QT_TRANSLATE_NOOP("UiSupport", "The export could not write its file. Check that the folder "
                                    "still exists, that you may write to it and that the disk is "
                                    "not full, or choose another folder.")},
    {platform::ErrorCode::ProjectBusy,
     QT_TRANSLATE_NOOP("UiSupport", "The project is in use by another window or a lexiro-cli run. "
                                    "Try again when it has been closed.")},
    {platform::ErrorCode::NoWriteRight,
     QT_TRANSLATE_NOOP("UiSupport", "You may not write to this folder, or a file is in the way of "
                                    "it. Choose a folder of your own, or ask its owner for "
                                    "access.")},
    {platform::ErrorCode::BadArgument,
     QT_TRANSLATE_NOOP("UiSupport", "The program was started with a setting it cannot use. "
                                    "Check the command that started it.")},
    {platform::ErrorCode::ProjectWrongKey,
     QT_TRANSLATE_NOOP("UiSupport", "The project file cannot be read with the project key in use: "
                                    "it was written with another key (setting "
                                    "LEXIRO_PROJECT_KEY), or it is not a project file.")},
    {platform::ErrorCode::ProjectDamaged,
     QT_TRANSLATE_NOOP("UiSupport", "The project file is damaged. What could be read of it was "
                                    "loaded; keep a copy of the file before changing it.")},
    {platform::ErrorCode::ProjectKeyInvalid,
     QT_TRANSLATE_NOOP("UiSupport", "The project key (setting LEXIRO_PROJECT_KEY) is not valid, so "
                                    "no project can be opened or saved. Correct the setting or "
                                    "remove it to use the built-in key.")},
    {platform::ErrorCode::ProjectTooNew,
     QT_TRANSLATE_NOOP("UiSupport", "The project was saved by a later version of the program. "
                                    "Open it with that version, or update this one.")},
    {platform::ErrorCode::ProjectNotFound,
     QT_TRANSLATE_NOOP("UiSupport", "There is no such project. It may have been removed, or "
                                    "removed to keep only the ten most recent projects.")},
    {platform::ErrorCode::InvalidName,
     QT_TRANSLATE_NOOP("UiSupport", "This name cannot be used: use letters, digits, '.', '_' and "
                                    "'-', starting with a letter or a digit.")},
    {platform::ErrorCode::NoProjectOpen,
     QT_TRANSLATE_NOOP("UiSupport", "No project is open, so the work cannot be saved. Start a "
                                    "new batch or load a project.")},
};

// Writes the interface settings out. A failure costs only a remembered folder or choice, so it
// is told in the log rather than in a box, and the caller gets false.
bool saved(QSettings &s)
{
    // QSettings otherwise puts off the writing, and status() would not yet know of a failure.
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    qWarning("The interface settings could not be written to %s.", qPrintable(s.fileName()));
    return false;
}

} // namespace

UiSupport::UiSupport(QObject *parent)
    : QObject(parent)
{
}

// The one place that names the file. Reading and remembering both go through it, so what one call
// stores a later one finds.
QString UiSupport::settingsPath() const
{
    return QDir::homePath() + QStringLiteral("/.config/lexiro/interface.ini");
}

// Picks where a dialog opens: the folder remembered for this kind, then the person's standard
// folders, then the home folder. `kind` becomes part of the settings key, so "export" reads
// "folders/export" and must be spelled the same in rememberFolder().
QUrl UiSupport::startFolder(const QString &kind) const
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    const QString remembered = s.value(QStringLiteral("folders/") + kind).toString();
    // The folder may have been deleted or unmounted since it was stored, so it is used only while
    // it exists.
    if (isDir(remembered))
        return QUrl::fromLocalFile(remembered);
    // The order is the preference: Documents then Desktop for "export", and Documents, Pictures,
    // Desktop for other kinds.
    QList<QStandardPaths::StandardLocation> places{QStandardPaths::DocumentsLocation};
    if (kind != QLatin1String("export"))
        places << QStandardPaths::PicturesLocation;
    places << QStandardPaths::DesktopLocation;
    for (QStandardPaths::StandardLocation place : places) {
        const QString dir = QStandardPaths::writableLocation(place);
        // QStandardPaths can answer with the home folder when a standard folder is not set up.
        // That answer is skipped so that the next place gets its chance; home itself is the last
        // resort below.
        if (isDir(dir) && QDir(dir) != QDir::home())
            return QUrl::fromLocalFile(dir);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

// Stores the folder of `url` for startFolder(). False means that nothing was stored, because the
// URL is not local or its folder does not exist, or that the settings could not be written.
bool UiSupport::rememberFolder(const QString &kind, const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return false;
    // A dialog may hand over a file, even one not yet created: "/work/out/a.pdf" is remembered as
    // "/work/out".
    const QString dir = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    if (!isDir(dir))
        return false;
    QSettings s(settingsPath(), QSettings::IniFormat);
    // Cleaned so that one folder is stored in one spelling: "/work/x/../out/" becomes "/work/out".
    s.setValue(QStringLiteral("folders/") + kind, QDir::cleanPath(dir));
    return saved(s);
}

QString UiSupport::lastChoice(const QString &key) const
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    // A key that was never stored gives an empty string, which is also what a stored empty value
    // gives.
    return s.value(QStringLiteral("choices/") + key).toString();
}

bool UiSupport::rememberChoice(const QString &key, const QString &value)
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("choices/") + key, value);
    return saved(s);
}

// Settles which folder a dialog means when it offers several answers. Typed text comes first, then
// `fileUrl`, then `folder`; the first that is an existing local folder wins. Typed text that names
// no such folder is passed over in favour of the others. An empty URL means that none of them
// would do.
QUrl UiSupport::chosenFolder(const QUrl &fileUrl, const QUrl &folder, const QString &typed) const
{
    QString t = typed.trimmed();
    if (!t.isEmpty()) {
        // mid(1) drops only the '~', so "~/Scans" becomes the home folder followed by "/Scans".
        // Another person's home, as in "~name/Scans", is not expanded and then fails the test for
        // an absolute path.
        if (t.startsWith(QLatin1String("~/")) || t == QLatin1String("~"))
            t = QDir::homePath() + t.mid(1);
        const QString path = t.startsWith(QLatin1String("file:")) ? QUrl(t).toLocalFile() : t;
        // A relative path would be resolved against the working folder of the process, which the
        // person cannot see, so it is not accepted.
        if (QDir::isAbsolutePath(path) && isDir(path))
            return QUrl::fromLocalFile(QDir::cleanPath(path));
    }
    // `fileUrl` counts only when it is itself a folder; a selected file is passed over. It is
    // returned as given, without cleaning.
    if (isDir(fileUrl.toLocalFile()))
        return fileUrl;
    if (isDir(folder.toLocalFile()))
        return folder;
    return QUrl();
}

bool UiSupport::folderExists(const QUrl &url) const
{
    return isDir(url.toLocalFile());
}

// Reads typed text by the same rules as chosenFolder(), but tells what is there instead of
// choosing. The three keys are present in each result, so QML can read them without a test. An
// absolute path where nothing exists yet still gives its URL, with isDir and isFile both false.
QVariantMap UiSupport::typedPath(const QString &typed) const
{
    QString t = typed.trimmed();
    if (t == QLatin1String("~") || t.startsWith(QLatin1String("~/")))
        t = QDir::homePath() + t.mid(1);
    const QString path = t.startsWith(QLatin1String("file:")) ? QUrl(t).toLocalFile() : t;
    // Text such as "a.pdf", with no folder in front, ends here with an empty URL.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {{QStringLiteral("url"), QUrl()},
                {QStringLiteral("isDir"), false},
                {QStringLiteral("isFile"), false}};
    // cleanPath() works on the text alone: "/a/link/../b" becomes "/a/b" before the disk is asked,
    // even when "link" is a symbolic link.
    const QFileInfo fi(QDir::cleanPath(path));
    return {{QStringLiteral("url"), QUrl::fromLocalFile(fi.absoluteFilePath())},
            {QStringLiteral("isDir"), fi.isDir()},
            {QStringLiteral("isFile"), fi.isFile()}};
}

bool UiSupport::isPlatformFileDialog(QObject *dialog) const
{
    // The setting is looked at before the dialog, so "builtin" gives false whatever object is
    // passed.
    if (qEnvironmentVariable("LEXIRO_FILE_DIALOG") == QLatin1String("builtin"))
        return false;
    // The class is recognised by name through Qt's meta-object system, without needing its header.
    // A null dialog gives false, and so would a Qt that names the class differently.
    return dialog && dialog->inherits("QQuickPlatformFileDialog1");
}

// Shortens a path or URL to its last part: "/scans/a.png" gives "a.png". One ending in '/' has no
// last part, so the whole URL is shown rather than nothing.
QString UiSupport::fileName(const QVariant &url) const
{
    const QUrl u = urlOf(url);
    const QString name = u.isLocalFile() ? QFileInfo(u.toLocalFile()).fileName() : u.fileName();
    return name.isEmpty() ? u.toString() : name;
}

QString UiSupport::displayPath(const QVariant &url) const
{
    const QUrl u = urlOf(url);
    return u.isLocalFile() ? QDir::toNativeSeparators(u.toLocalFile()) : u.toString();
}

// Splits a failure into the message for the person and the technical details. A code with a row in
// kRules gives the translated message and keeps the text as details. Other codes have only the
// text to show, so it becomes the message.
UiSupport::Explained UiSupport::explain(platform::ErrorCode code, const QString &technical)
{
    const QString text = technical.trimmed();
    // No code and no text means no failure, hence two empty strings. No code but some text goes on
    // and is shown like an unknown failure.
    if (code == platform::ErrorCode::None && text.isEmpty())
        return {};
    for (const Rule &rule : kRules) {
        if (rule.code == code)
            return {QCoreApplication::translate("UiSupport", rule.message), text};
    }
    // A failure of no known kind is shown as it is. The libraries start some texts with their
    // own "error:", which would follow the interface's "Error: ".
    static const QRegularExpression prefix(QStringLiteral("^error:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString shown = text;
    shown.remove(prefix);
    // Details are given only when they add something. "timed out" has no prefix and becomes the
    // message alone; "error: no route" becomes "No route" with the full text as details. A bare
    // "error:" would leave nothing to show, so it is kept whole.
    if (shown.isEmpty() || shown == text)
        return {text, QString()};
    // The test above has ruled out an empty string, so the first character exists.
    shown[0] = shown.at(0).toUpper();
    return {shown, text};
}

// Lets QML name a code instead of holding its number; the result can be passed on to
// explainError().
int UiSupport::errorCode(const QString &name) const
{
    return int(platform::errorCodeFromName(name.toStdString()));
}

QVariantMap UiSupport::explainError(int code, const QString &technical) const
{
    // QML can pass any integer, so it is cast only when it lies within the enum. kLastErrorCode
    // must stay the highest code: one added beyond it would be taken as Unknown and its row in
    // kRules would not be found.
    const bool known =
        code > int(platform::ErrorCode::None) && code <= int(platform::kLastErrorCode);
    // 0 stands for no error; a negative or too large number becomes Unknown, so that its text is
    // still shown.
    const Explained e = explain(known       ? platform::ErrorCode(code)
                                : code == 0 ? platform::ErrorCode::None
                                            : platform::ErrorCode::Unknown,
                                technical);
    return {{QStringLiteral("message"), e.message}, {QStringLiteral("details"), e.details}};
}
