#pragma once

#include "OcrImgItem.h"

#include <QPointer>
#include <QRunnable>

// Recognises one page on a worker thread: normalise, flatten (optional), find tables
// (optional), recognise, make the HTML, store. The run works on a snapshot of the page's
// settings taken when it was queued and never touches the page from the worker: the page is
// marked running, and later given the outcome, through queued calls on its own thread. The
// project row is written from the worker before the outcome is handed over, so a page whose
// outcome has been seen is always stored.
class OcrItemRun : public QRunnable
{
public:
    // rotateUpright: turn a page lying sideways or upside down upright before recognition.
    explicit OcrItemRun(OcrImgItem *item, bool rotateUpright = true);
    void run() override;

    // The pipeline on the snapshot; fills `outcome`. True when recognised without error text.
    bool process(OcrRunOutcome &outcome);

    // The engine's language string: main language, then the others, joined by "+"; "eng"
    // when there is none.
    static QString langString(const QString &mainlang, const QVariantList &otherlangs);

private:
    QPointer<OcrImgItem> m_item;
    OcrImgItemRecord m_snapshot; // settings and stored state at queue time
    bool m_rotateUpright = true;
};
