/*
 * Turns the report of a run into the JSON object of the summary. Optional fields that were never
 * set are left out, while a count set to zero is written, so a reader can tell "none" from "does
 * not apply".
 */
#include "report.h"

#include <QJsonArray>

namespace cli {
namespace {

// Both page lists share this form; `textKey` names the field that holds the text, "reason" for
// failures and "warning" for warnings.
QJsonArray notes(const QList<PageNote> &list, const QString &textKey)
{
    QJsonArray out;
    for (const PageNote &n : list) {
        QJsonObject page{{QStringLiteral("page"), n.page}, {QStringLiteral("file"), n.file}};
        if (!n.source.isEmpty())
            page.insert(QStringLiteral("source"), n.source);
        page.insert(textKey, n.text);
        out.append(page);
    }
    return out;
}

void insertCount(QJsonObject &o, const char *key, const std::optional<int> &n)
{
    if (n)
        o.insert(QLatin1String(key), *n);
}

} // namespace

QJsonObject RunReport::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("command"), command);
    if (project)
        o.insert(QStringLiteral("project"), *project);
    QJsonObject pages;
    insertCount(pages, "added", added);
    insertCount(pages, "retried", retried);
    insertCount(pages, "total", total);
    insertCount(pages, "done", done);
    insertCount(pages, "failed", failed);
    insertCount(pages, "stopped", stopped); // left by a stop, not recognised
    insertCount(pages, "duplicates", duplicates);
    // A command that set no count gets no "pages" object at all, rather than an empty one.
    if (!pages.isEmpty())
        o.insert(QStringLiteral("pages"), pages);
    if (pagesListed) {
        // This top-level "failed" is the list of pages, while "failed" inside "pages" is their
        // number. Empty arrays here mean that the pages were looked at and none was found.
        o.insert(QStringLiteral("failed"), notes(failedPages, QStringLiteral("reason")));
        o.insert(QStringLiteral("warnings"), notes(warnings, QStringLiteral("warning")));
    }
    if (written)
        o.insert(QStringLiteral("written"), QJsonArray::fromStringList(*written));
    if (sources)
        o.insert(QStringLiteral("sources"), QJsonArray::fromStringList(*sources));
    // Written only when true, so a missing key means the run wasn't interrupted.
    if (interrupted)
        o.insert(QStringLiteral("interrupted"), true);
    o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messages));
    o.insert(QStringLiteral("exitStatus"), exitStatus);
    return o;
}

} // namespace cli
