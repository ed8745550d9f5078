/*
 * Turns engine codes into language tags through ocr::language_tag; the overload with a list stops
 * at the first non-empty tag, so list order matters.
 */
#include "language_tag.h"

#include "ocr/language_codes.h"

namespace exportutil {

QString languageTag(const QString &engineCode)
{
    return QString::fromStdString(ocr::language_tag(engineCode.toStdString()));
}

QString languageTag(const QString &mainlang, const QStringList &otherlangs)
{
    QString tag = languageTag(mainlang);
    for (int i = 0; tag.isEmpty() && i < otherlangs.size(); ++i)
        tag = languageTag(otherlangs.at(i));
    return tag;
}

} // namespace exportutil
