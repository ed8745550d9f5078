#pragma once

// The list-mode view of a page document: its fields, runs of words on one line, and the edits
// list mode makes through them. A field is no copy of the text: it names the words it is made
// of, and editing it edits those words in the document.

#include "page_document.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <vector>

// One list-mode field as the interface shows it.
struct OcrImgItemField
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    // 0..100; below 90 the interface highlights the field.
    Q_PROPERTY(int conf MEMBER conf)
public:
    QString text;
    int conf = 100;

    bool operator==(const OcrImgItemField &o) const { return text == o.text && conf == o.conf; }
    bool operator!=(const OcrImgItemField &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(OcrImgItemField)

namespace doc {

struct Field
{
    QString text;   // the words' texts joined by single blanks
    int conf = 100; // the lowest shown confidence of its words (Word::shownConf)
    std::vector<WordId> words;

    OcrImgItemField shown() const { return {text, conf}; }
};

// The fields of every line in reading order (text blocks, then each table's cells in grid
// order). On a line, a word joins the field before it when the gap from that field's last
// word is less than `spacing` times the line's running height (the height of its first word,
// then the mean of the running height and each next word's, integer), else it starts a field.
// A word without a place (typed by the person) joins the field before it.
std::vector<Field> fields(const PageDocument &d, int spacing);
QList<OcrImgItemField> shownFields(const PageDocument &d, int spacing);

// Field `index` of `fields(d, spacing)` replaced by `text` (split at blanks). Words whose text
// stays keep everything; changed ones keep or share the boxes of the words they replace
// (word_boxes.h) and count as corrected; every word of the new field counts as accepted (the
// person has looked at it). An empty text removes the field. False when `index` is outside
// the fields or nothing changed.
bool setFieldText(PageDocument &d, int spacing, int index, const QString &text);
// The words `ids` replaced by `text` as setFieldText does (kept words get `keptFlags`): the
// run from the first to the last of them on the line of the first takes the new words, those
// of them on other lines go. Identities not in the document are passed over; false when none
// is, or nothing changed.
bool setWordsText(PageDocument &d, const std::vector<WordId> &ids, const QString &text,
                  quint8 keptFlags = Word::Accepted);
// Removes the words of field `index`; false when there is no such field.
bool removeField(PageDocument &d, int spacing, int index);
// Appends a line holding `text` at the end of the page's text (a field of its own), as typed
// words without a place. A text without words adds nothing: false.
bool addField(PageDocument &d, const QString &text);

// Marks the word `id` as confirmed by the person (no longer unsure); false when there is no
// such word or it was already.
bool acceptWord(PageDocument &d, WordId id);

} // namespace doc
