#pragma once

#include "OcrImgItem.h"
#include "page_run.h"

#include <QPointer>
#include <QRunnable>

// Recognises one page on a worker thread: normalise, flatten (optional), find tables
// (optional), recognise, make the HTML. The run works on a snapshot of the page's settings
// taken when it was queued and never touches the page, the model or the project store from
// the worker: the page is marked running, and the outcome is handed to the page model, through
// queued calls on their own thread. The model stores the outcome before it applies it to the
// page, so a page whose outcome has been seen is always stored.
//
// Working files live in the process's own working folder under names no other run shares,
// and are removed when the run ends.
class OcrItemRun : public QRunnable
{
public:
    // The run reads the page as its options say (doc::PageOptions), as they are now.
    explicit OcrItemRun(OcrImgItem *item);
    void run() override;

    // The pipeline on the snapshot. A run that fails or is cancelled leaves no working file
    // and no new picture behind.
    RunResult process();

    // The engine's language string: main language, then the others, joined by "+"; "eng"
    // when there is none.
    static QString langString(const QString &mainlang, const QVariantList &otherlangs);

    // After the engine failed to start with `lang` ("eng+deu"): every language of it whose data
    // file in `tdataDir` the engine cannot load on its own (tried in a child process) is moved
    // aside to
    // "<code>.traineddata.damaged", so that the language counts as not installed and can be
    // installed again. Returns what was found and done, for the page's status, with its kind:
    // LanguageSetAside, EngineStart (a file that cannot be used, left where it is) or DiskFull;
    // no error when no file is to blame (a missing or unreadable file is left where it is and
    // named).
    static platform::Error setAsideDamagedLanguages(const QString &tdataDir, const QString &lang);

    // Before the engine first loads the languages of `lang` (and, with `orientation`, the
    // orientation data "osd"): each installed file is loaded in a child process once per
    // process and file (langcheck::checkOnce), since the engine ends the process it runs in on
    // some damaged files. A damaged file is set aside as setAsideDamagedLanguages() does.
    // Tells why the page cannot be read (a language set aside or unusable: LanguageSetAside or
    // EngineStart), or no error; and what was done with the orientation data (the page is then
    // read unturned).
    struct LanguageCheck
    {
        platform::Error problem;
        QString orientationNote;
    };
    static LanguageCheck checkLanguagesBeforeUse(const QString &tdataDir, const QString &lang,
                                                 bool orientation);

private:
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    QPointer<OcrImgItem> m_item;
    QPointer<QObject> m_model;
    std::shared_ptr<std::atomic_bool> m_cancel;
    doc::PageRecord m_snapshot; // options and stored state at queue time
    bool m_rotateUpright = true;
    QString m_viewDir; // where a page turned upright is kept for showing; empty: not kept
};
