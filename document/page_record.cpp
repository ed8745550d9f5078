/*
 * Turns a page's options, state and notes into keys, names and JSON and back. The on/off options
 * go through one table of keys and member pointers, which listing, lookup, storing and comparing
 * all loop over; the two language options are handled by name beside it. Reading JSON is lenient,
 * with unusable option values leaving the defaults, while setValue reports a refusal to its
 * caller.
 */
#include "page_record.h"

namespace doc {

namespace {

// The switches of a page: key, member, default. A new per-page switch is one line here and
// its member in PageOptions.
struct Switch
{
    const char *key;
    // Says which bool of a PageOptions the key stands for, used as `this->*s.member`. The default
    // is the member's initialiser in PageOptions.
    bool PageOptions::*member;
};

// The order here is the one switchKeys() returns. The keys are also the JSON names, so a renamed
// key no longer finds values stored under the old one.
const Switch kSwitches[] = {
    {"flatten", &PageOptions::flatten},
    {"tables", &PageOptions::tables},
    {"rotate", &PageOptions::rotate},
};

const char kMainlang[] = "mainlang";
const char kOtherlangs[] = "otherlangs";

} // namespace

QString PageOptions::languages() const
{
    QStringList codes;
    if (!mainlang.isEmpty())
        codes << mainlang;
    codes << otherlangs;
    // Empty codes would leave a doubled "+": "eng" with "deu", "" and "fra" gives "eng+deu+fra".
    codes.removeAll(QString());
    const QString lang = codes.join(QLatin1Char('+'));
    return lang.isEmpty() ? QStringLiteral("eng") : lang;
}

QStringList PageOptions::switchKeys()
{
    QStringList keys;
    for (const Switch &s : kSwitches)
        keys << QLatin1String(s.key);
    return keys;
}

// A QVariantMap sorts by key, so the order of the table is lost; switchKeys() has it.
QVariantMap PageOptions::switchValues() const
{
    QVariantMap out;
    for (const Switch &s : kSwitches)
        out.insert(QLatin1String(s.key), this->*s.member);
    return out;
}

// Answers for the two language keys as well as for the switches.
QVariant PageOptions::value(const QString &key) const
{
    if (key == QLatin1String(kMainlang))
        return mainlang;
    if (key == QLatin1String(kOtherlangs))
        return otherlangs;
    for (const Switch &s : kSwitches)
        if (key == QLatin1String(s.key))
            return this->*s.member;
    return QVariant();
}

// Each value is tested before anything is assigned, so a false result leaves the options as they
// were.
bool PageOptions::setValue(const QString &key, const QVariant &v)
{
    if (key == QLatin1String(kMainlang)) {
        if (!v.canConvert<QString>())
            return false;
        mainlang = v.toString();
        return true;
    }
    if (key == QLatin1String(kOtherlangs)) {
        if (!v.canConvert<QStringList>())
            return false;
        otherlangs = v.toStringList();
        otherlangs.removeAll(QString());
        return true;
    }
    for (const Switch &s : kSwitches) {
        if (key != QLatin1String(s.key))
            continue;
        // Anything convertible is accepted, such as the number 1 or a string from a command line;
        // QVariant reads "false", "0" and the empty string as false.
        if (v.userType() != QMetaType::Bool && !v.canConvert<bool>())
            return false;
        this->*s.member = v.toBool();
        return true;
    }
    return false;
}

// Writes every option, defaults included, so a stored page keeps its choices even if a default
// changes later.
QJsonObject PageOptions::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String(kMainlang), mainlang);
    o.insert(QLatin1String(kOtherlangs), QJsonArray::fromStringList(otherlangs));
    for (const Switch &s : kSwitches)
        o.insert(QLatin1String(s.key), this->*s.member);
    return o;
}

// Stricter about types than setValue: {"tables": 1} is no JSON bool, so `tables` keeps its
// default.
PageOptions PageOptions::fromJson(const QJsonObject &o)
{
    PageOptions p;
    if (o.value(QLatin1String(kMainlang)).isString())
        p.mainlang = o.value(QLatin1String(kMainlang)).toString();
    if (o.value(QLatin1String(kOtherlangs)).isArray())
        for (const QJsonValue &v : o.value(QLatin1String(kOtherlangs)).toArray())
            if (v.isString() && !v.toString().isEmpty())
                p.otherlangs << v.toString();
    for (const Switch &s : kSwitches)
        if (o.value(QLatin1String(s.key)).isBool())
            p.*s.member = o.value(QLatin1String(s.key)).toBool();
    return p;
}

bool PageOptions::operator==(const PageOptions &o) const
{
    // The order of the other languages counts: "deu", "fra" differs from "fra", "deu".
    if (mainlang != o.mainlang || otherlangs != o.otherlangs)
        return false;
    for (const Switch &s : kSwitches)
        if (this->*s.member != o.*s.member)
            return false;
    return true;
}

const char *pageStateName(PageState s)
{
    switch (s) {
    case PageState::Waiting:
        return "waiting";
    case PageState::Running:
        return "running";
    case PageState::Done:
        return "done";
    case PageState::Failed:
        return "failed";
    case PageState::Stopped:
        return "stopped";
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a new state lacks a name.
    return "waiting";
}

PageState pageStateFromName(const QString &name)
{
    // A new state must be added to this list too, or its stored name reads back as Waiting.
    for (PageState s : {PageState::Waiting, PageState::Running, PageState::Done, PageState::Failed,
                        PageState::Stopped})
        if (name == QLatin1String(pageStateName(s)))
            return s;
    return PageState::Waiting;
}

QString PageRecord::warningText() const
{
    QStringList parts;
    for (const ocr::PageNote &n : notes)
        if (ocr::isWarning(n.code) && !n.text.empty())
            parts << QString::fromStdString(n.text);
    return parts.join(QLatin1Char(' '));
}

// The first match wins. The pointer leads into `notes` and is good only until that list changes.
const ocr::PageNote *PageRecord::note(ocr::NoteCode code) const
{
    for (const ocr::PageNote &n : notes)
        if (n.code == code)
            return &n;
    return nullptr;
}

// Compares every member; a new one has to be added here, or changes to it go unnoticed.
bool PageRecord::operator==(const PageRecord &o) const
{
    return src == o.src && orgSrc == o.orgSrc && viewSrc == o.viewSrc && state == o.state &&
           options == o.options && notes == o.notes && error == o.error;
}

QJsonArray notesToJson(const ocr::PageNotes &notes)
{
    QJsonArray a;
    for (const ocr::PageNote &n : notes)
        a.append(QJsonObject{{QStringLiteral("code"), QLatin1String(ocr::noteCodeName(n.code))},
                             {QStringLiteral("text"), QString::fromStdString(n.text)}});
    return a;
}

ocr::PageNotes notesFromJson(const QJsonArray &a)
{
    ocr::PageNotes out;
    for (const QJsonValue &v : a) {
        // An entry that is no object reads as an empty one, so it still yields a note, with an
        // empty text.
        const QJsonObject o = v.toObject();
        ocr::PageNote n;
        n.code = ocr::noteCodeFromName(o.value(QStringLiteral("code")).toString().toStdString());
        n.text = o.value(QStringLiteral("text")).toString().toStdString();
        out.push_back(std::move(n));
    }
    return out;
}

PageState stoppedState(bool hasText, const platform::Error &before)
{
    // The text is asked about first, because a page whose later run failed holds both a text and
    // an error and must return to Done.
    if (hasText)
        return PageState::Done;
    return before.failed() ? PageState::Failed : PageState::Stopped;
}

} // namespace doc
