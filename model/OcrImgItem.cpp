/*
 * Keeps one page's record and recognized document, and tells listeners what changed when either is
 * replaced. Single-value setters copy the record, alter the copy and pass it to setRecord(), which
 * compares old and new and emits the matching signals. User edits of the text go through edit(),
 * which changes a copy of the document, installs it with setDocument() and has the parent model
 * save it. The parent also supplies the field spacing and starts runs; without an OcrImgModel as
 * parent, edits stay in memory and start() does nothing.
 */
#include "OcrImgItem.h"

#include "OcrImgModel.h"

#include "document/page_edit.h"
#include "document/page_text.h"

OcrImgItem::OcrImgItem(QObject *parent)
    : QObject(parent)
{
}

OcrImgItem::~OcrImgItem() = default;

void OcrImgItem::setRecord(const doc::PageRecord &r)
{
    if (m_record == r)
        return;
    // Everything the comparisons below need is taken before the assignment, because the derived
    // getters read the current members. Signals go out after it, so a handler sees the whole new
    // record.
    const doc::PageRecord old = m_record;
    const bool wasSuc = isSuc();
    const QString oldErr = errStr();
    const QString oldView = viewSrc();
    m_record = r;
    if (old.src != r.src)
        emit srcChanged();
    if (old.orgSrc != r.orgSrc)
        emit orgSrcChanged();
    if (old.busy() != r.busy())
        emit isRunningChanged();
    if (wasSuc != isSuc())
        emit isSucChanged();
    // The code is compared as well, so two errors with the same text but different codes still
    // notify.
    if (oldErr != errStr() || old.error.code != r.error.code)
        emit errStrChanged();
    if (old.options.flatten != r.options.flatten)
        emit pageDewarpChanged();
    if (old.options.tables != r.options.tables)
        emit detectTablesChanged();
    if (old.options.mainlang != r.options.mainlang)
        emit mainlangChanged();
    if (old.options.otherlangs != r.options.otherlangs)
        emit otherlangsChanged();
    if (oldView != viewSrc())
        emit viewSrcChanged();
    if ((old.state == doc::PageState::Stopped) != isWaiting())
        emit isWaitingChanged();
    if (old.state != r.state)
        emit stateChanged();
    if (old.notes != r.notes)
        emit notesChanged();
    emit recordChanged();
}

void OcrImgItem::setDocument(std::shared_ptr<const doc::PageDocument> d)
{
    // Equal contents count as no change even in another object; a null on one side alone counts as
    // a change.
    if (m_document == d || (m_document && d && *m_document == *d))
        return;
    const bool wasSuc = isSuc();
    // The error text depends on the document too: the first document hides a recorded error, and
    // removing the document shows it again.
    const QString oldErr = errStr();
    m_document = std::move(d);
    const QString html = m_document ? doc::pageHtml(*m_document) : QString();
    if (wasSuc != isSuc())
        emit isSucChanged();
    if (oldErr != errStr())
        emit errStrChanged();
    // The HTML is cached to signal only real differences; an edit that leaves it the same still
    // emits fieldsChanged and documentChanged below.
    if (html != m_html) {
        m_html = html;
        emit htmlResultChanged();
    }
    emit fieldsChanged();
    emit documentChanged();
}

// Changes the record in memory only; unlike setOption(), it does not ask the model to store it.
void OcrImgItem::setState(doc::PageState s)
{
    doc::PageRecord r = m_record;
    r.state = s;
    setRecord(r);
}

void OcrImgItem::setError(const platform::Error &e)
{
    doc::PageRecord r = m_record;
    r.error = e;
    setRecord(r);
}

QString OcrImgItem::errStr() const
{
    return m_document ? QString() : QString::fromStdString(m_record.error.text);
}

QVariantList OcrImgItem::otherlangs() const
{
    QVariantList out;
    for (const QString &l : m_record.options.otherlangs)
        out << l;
    return out;
}

QVariantList OcrImgItem::notesList() const
{
    QVariantList out;
    for (const ocr::PageNote &n : m_record.notes)
        out << QVariantMap{{QStringLiteral("code"), QLatin1String(ocr::noteCodeName(n.code))},
                           {QStringLiteral("text"), QString::fromStdString(n.text)},
                           {QStringLiteral("warning"), ocr::isWarning(n.code)}};
    return out;
}

// The note is given only while flattening is still requested; once the option is off, the result
// is empty even though the record keeps the note.
QString OcrImgItem::notFlattenedNote() const
{
    const ocr::PageNote *n = m_record.note(ocr::NoteCode::NotFlattened);
    return n && m_record.options.flatten ? QString::fromStdString(n->text) : QString();
}

void OcrImgItem::setSrc(const QString &v)
{
    doc::PageRecord r = m_record;
    r.src = v;
    setRecord(r);
}

void OcrImgItem::setOrgSrc(const QString &v)
{
    doc::PageRecord r = m_record;
    r.orgSrc = v;
    setRecord(r);
}

bool OcrImgItem::setOption(const QString &key, const QVariant &value)
{
    doc::PageRecord r = m_record;
    if (!r.options.setValue(key, value))
        return false;
    // A value already in force is a success, but is neither signalled nor stored again. False is
    // returned only when the options refuse the key or value.
    if (r == m_record)
        return true;
    setRecord(r);
    storeRecord();
    return true;
}

void OcrImgItem::setPageDewarp(bool v)
{
    setOption(QStringLiteral("flatten"), v);
}

void OcrImgItem::setDetectTables(bool v)
{
    setOption(QStringLiteral("tables"), v);
}

void OcrImgItem::setMainlang(const QString &v)
{
    setOption(QStringLiteral("mainlang"), v);
}

void OcrImgItem::setOtherlangs(const QVariantList &v)
{
    QStringList langs;
    for (const QVariant &l : v)
        langs << l.toString();
    setOption(QStringLiteral("otherlangs"), langs);
}

void OcrImgItem::storeRecord()
{
    if (auto *model = qobject_cast<OcrImgModel *>(parent()))
        model->saveRecord(this);
}

// The spacing decides how words group into fields, so a field index holds only for the spacing it
// was read with. The edits by index therefore pass the same value that fields() uses; without a
// model it is 3.
int OcrImgItem::fieldSpacing() const
{
    const auto *model = qobject_cast<const OcrImgModel *>(parent());
    return model ? model->fieldCspan() : 3;
}

QList<OcrImgItemField> OcrImgItem::fields() const
{
    return m_document ? doc::shownFields(*m_document, fieldSpacing()) : QList<OcrImgItemField>();
}

int OcrImgItem::fieldCount() const
{
    return m_document ? int(doc::fields(*m_document, fieldSpacing()).size()) : 0;
}

QVariant OcrImgItem::field(int i) const
{
    const QList<OcrImgItemField> f = fields();
    return QVariant::fromValue(i >= 0 && i < f.size() ? f.at(i) : OcrImgItemField());
}

template <typename F> bool OcrImgItem::edit(F &&change)
{
    // Only a page with a text, and not while a run is about to replace it.
    if (!m_document || isRunning())
        return false;
    // The current document is const and may be shared, so the change is made on a copy. If the
    // change is refused, the copy is dropped and nothing is signalled.
    auto changed = std::make_shared<doc::PageDocument>(*m_document);
    if (!change(*changed))
        return false;
    setDocument(changed);
    auto *model = qobject_cast<OcrImgModel *>(parent());
    // The new document is already in place here, so false can also mean that it was not saved.
    return !model || model->savePage(this);
}

bool OcrImgItem::applyText(const QString &markup)
{
    const doc::EditedText text = doc::readMarkup(markup);
    return edit([&](doc::PageDocument &d) { return doc::applyText(d, text); });
}

bool OcrImgItem::setFieldText(int i, const QString &text)
{
    const int spacing = fieldSpacing();
    return edit([&](doc::PageDocument &d) { return doc::setFieldText(d, spacing, i, text); });
}

bool OcrImgItem::removeField(int i)
{
    const int spacing = fieldSpacing();
    return edit([&](doc::PageDocument &d) { return doc::removeField(d, spacing, i); });
}

bool OcrImgItem::addField(const QString &text)
{
    return edit([&](doc::PageDocument &d) { return doc::addField(d, text); });
}

bool OcrImgItem::acceptWord(quint32 id)
{
    return edit([&](doc::PageDocument &d) { return doc::acceptWord(d, id); });
}

void OcrImgItem::cancelRun()
{
    // The old flag is set before it is replaced: a run holding that pointer sees the cancellation,
    // while a run started later gets a fresh flag and does not begin cancelled.
    m_runCancel->store(true);
    m_runCancel = std::make_shared<std::atomic_bool>(false);
    m_runPending = false;
}

void OcrImgItem::start()
{
    if (auto *model = qobject_cast<OcrImgModel *>(parent()))
        model->startItem(this);
}

bool OcrImgItem::hasCorrections() const
{
    return m_document && m_document->hasCorrections();
}

ExportPage OcrImgItem::exportPage() const
{
    ExportPage p;
    p.record = m_record;
    if (m_document)
        p.document = m_document;
    p.fieldSpacing = fieldSpacing();
    return p;
}

void OcrImgItem::markRunStarted()
{
    setState(doc::PageState::Running);
    emit statusUpdated(this);
}

void OcrImgItem::applyRun(const doc::PageRecord &after,
                          std::shared_ptr<const doc::PageDocument> document)
{
    // A run without a document keeps the page's earlier text, and errStr() then stays empty even
    // if the new record carries an error.
    setRecord(after);
    if (document)
        setDocument(std::move(document));
    // Cleared before statusUpdated, so its handlers find the run no longer pending; handlers of
    // the signals emitted above still find it as it was.
    m_runPending = false;
    emit statusUpdated(this);
}
