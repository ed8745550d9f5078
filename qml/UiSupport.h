#pragma once

#include "platform/error_code.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

// Helpers the interface calls from QML (published as `uiSupport`): where the file and export
// dialogs start, file names for display, and plain-language explanations of error texts.
class UiSupport : public QObject
{
    Q_OBJECT
public:
    explicit UiSupport(QObject *parent = nullptr);

    // The folder a dialog of `kind` ("images", "export") starts in: the folder last chosen in
    // it when that still exists, else the first existing of Documents, Pictures, Desktop (the
    // export dialog: Documents, Desktop), else the home folder.
    Q_INVOKABLE QUrl startFolder(const QString &kind) const;
    // Remembers the folder of `url` for the dialog `kind`: the URL itself when it is a folder,
    // else the folder holding it. Returns false when the setting could not be written.
    Q_INVOKABLE bool rememberFolder(const QString &kind, const QUrl &url);
    // The URL of the folder a dialog reported: a folder dialog's chosen folder (fileUrl), else
    // the folder it shows. A typed text that names an existing folder wins over both.
    Q_INVOKABLE QUrl chosenFolder(const QUrl &fileUrl, const QUrl &folder,
                                  const QString &typed) const;
    Q_INVOKABLE bool folderExists(const QUrl &url) const;
    // What a path typed into a file dialog names: {"url": its file URL (empty when the text is
    // not an absolute path, "~/" and "file:" URLs understood), "isDir", "isFile"}.
    Q_INVOKABLE QVariantMap typedPath(const QString &typed) const;
    // Whether `dialog`, a FileDialog of QtQuick.Dialogs, is the desktop's own dialog (the
    // platform theme offers one: GNOME's, KDE's, a portal's) rather than the toolkit's QML
    // fallback. LEXIRO_FILE_DIALOG=builtin makes it false, for the product's own dialog.
    Q_INVOKABLE bool isPlatformFileDialog(QObject *dialog) const;
    // A choice a dialog remembers from one use to the next (the export type of each mode):
    // the value last remembered under `key`, empty when none was.
    Q_INVOKABLE QString lastChoice(const QString &key) const;
    // Returns false when the setting could not be written.
    Q_INVOKABLE bool rememberChoice(const QString &key, const QString &value);

    // The file name of a URL or path, for display.
    Q_INVOKABLE QString fileName(const QVariant &url) const;
    // A local path for display (URL decoded, "file://" removed).
    Q_INVOKABLE QString displayPath(const QVariant &url) const;

    // A plain-language explanation of an error of kind `code` (a platform::ErrorCode):
    // {"message": what went wrong and what to do, "details": the technical text}. The
    // explanation depends on the code alone; an error of no known kind (0: none, 1: unknown,
    // as errors stored before codes were) is shown as its text, with no details.
    Q_INVOKABLE QVariantMap explainError(int code, const QString &technical) const;
    // The number of the error code of stable name `name` ("disk_full"), for QML and tests.
    Q_INVOKABLE int errorCode(const QString &name) const;

    // The same, for code and tests.
    struct Explained
    {
        QString message;
        QString details;
    };
    static Explained explain(platform::ErrorCode code, const QString &technical);

private:
    QString settingsPath() const;
};
