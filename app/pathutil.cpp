/*
 * Works out where the program keeps its per-user files, and encodes, shortens and deletes file
 * names and folders. The paths build on one another: the home folder leads to the application
 * folder, under which the language setting and the projects lie. Of the path functions only
 * langSettingPath() creates a folder; the others just compose text.
 */
#include "pathutil.h"

#include "prodinfo.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace pathutil {

QDir sysDataDir()
{
    return QDir(QDir::homePath() + QStringLiteral("/Library/Application Support"));
}

QString appDataPath()
{
    return sysDataDir().path() + QLatin1Char('/') + QLatin1String(prodinfo::PROD_UID);
}

QString encodeFileNameWin(QString name)
{
    static const QRegExp reserved(
        QStringLiteral("^((?:CON)|(?:PRN)|(?:AUX)|(?:CLOCK\\$)|(?:NUL)|(?:COM1)|(?:COM2)|"
                       "(?:COM3)|(?:COM4)|(?:COM5)|(?:COM6)|(?:COM7)|(?:COM8)|(?:COM9)|"
                       "(?:LPT1))$"),
        Qt::CaseInsensitive);
    // The whole name has to match, so "con" becomes "%63%6f%6e", while "con.txt" goes on to the
    // character replacement below.
    if (reserved.exactMatch(name)) {
        QString out;
        const QByteArray utf8 = name.toUtf8();
        for (const char c : utf8)
            out += QStringLiteral("%%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
        return out;
    }
    static const QRegExp forbidden(QStringLiteral("([%\\\\/:*\\?\"<>|\\n\\r\\t])"),
                                   Qt::CaseSensitive);
    return rx_replace(name, forbidden, encodeFileNameWinHandler);
}

QString fitFileName(const QString &name, int maxBytes)
{
    if (QFile::encodeName(name).size() <= maxBytes)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension of a sensible length stays; a name without one is cut at its end.
    const QString ext = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString base = name.left(name.size() - ext.size());
    // With "abcdef.txt" and a limit of 8, the extension takes 4 bytes, which leaves room for 4,
    // and the result is "abcd.txt".
    const int room = maxBytes - QFile::encodeName(ext).size();
    while (!base.isEmpty() && QFile::encodeName(base).size() > room) {
        base.chop(1);
        // Taking off a low surrogate leaves its high half at the end, so that goes too.
        if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate())
            base.chop(1);
    }
    return base + ext;
}

int maxFileNameBytes(const QString &dir)
{
    const long n = ::pathconf(QFile::encodeName(dir).constData(), _PC_NAME_MAX);
    // pathconf() gives -1 both on an error and where there is no limit.
    return n > 0 && n < 100000 ? int(n) : 255;
}

void rmpath(QString path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &fi : entries) {
        // isDir() follows links, so without the second test the contents of a linked folder would
        // be deleted.
        if (fi.isDir() && !fi.isSymLink())
            rmpath(fi.absoluteFilePath());
        else
            dir.remove(fi.fileName());
    }
    dir.rmdir(dir.absolutePath());
}

} // namespace pathutil

QString rx_replace(QString text, QRegExp rx, QString (*fn)(const QRegExp &))
{
    QString out;
    int from = 0;
    int pos;
    while ((pos = rx.indexIn(text, from)) != -1) {
        const int len = rx.matchedLength();
        if (len <= 0)
            break; // an empty match would never advance
        out += text.midRef(from, pos - from);
        out += fn(rx);
        from = pos + len;
    }
    out += text.midRef(from);
    return out;
}

QString encodeFileNameWinHandler(const QRegExp &rx)
{
    // The characters captured by the forbidden pattern are ASCII, so the first byte is the whole
    // character: ':' gives "%3a".
    const QByteArray utf8 = rx.cap(1).toUtf8();
    const uchar first = utf8.isEmpty() ? 0 : static_cast<uchar>(utf8.at(0));
    return QStringLiteral("%%1").arg(first, 2, 16, QLatin1Char('0'));
}

QString langSettingPath()
{
    const QString dir = pathutil::appDataPath();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/lang.qt");
}

QDir projectsRootDir()
{
    return QDir(pathutil::appDataPath() + QStringLiteral("/projects"));
}
