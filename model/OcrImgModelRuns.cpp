// The page model's recognition runs: queueing, waiting, stopping and resuming them, and taking
// in what each run hands back.
#include "OcrImgModel.h"
#include "platform/error_qt.h"

#include "OcrItemRun.h"
#include "db/OcrProjectDb.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>

void OcrImgModel::runFinished(const QPointer<OcrImgItem> &item,
                              const std::shared_ptr<std::atomic_bool> &cancel,
                              const std::shared_ptr<const RunResult> &result)
{
    OcrImgItem *page = item.data();
    if (!page || !m_items.contains(page) || page->runCancel()->load())
        return;
    // A run stopped after it had recognised its page all the same: the work is kept, unless
    // the page has been queued again since.
    if (cancel && cancel->load() && (!result->recognised() || page->runPending()))
        return;
    const QString name = QFileInfo(page->src()).fileName();
    const PageAfterRun after = pageAfterRun(page->record(), page->isSuc(), *result);
    OcrProjectDb *db = store();
    if (result->recognised()) {
        // The page turned upright by an earlier run gives way to this run's.
        const QString turned = page->record().viewSrc;
        if (!turned.isEmpty() && turned != after.record.viewSrc)
            removeRenderedPage(turned, QString());
        if (db) {
            OcrStoredPage stored;
            stored.record = after.record;
            stored.document = after.document;
            checkStored(db->savePage(stored), tr("The recognised text of %1").arg(name));
        }
    } else {
        // The stored text stays as it is, including corrections made while the run waited.
        if (db)
            checkStored(db->saveRecord(after.record), tr("The state of %1").arg(name));
        if (page->isSuc())
            report(tr("%1 could not be converted again, so its current text is kept.\n\n"
                      "Details: %2")
                       .arg(name, platform::qText(result->error)),
                   result->error.code);
    }
    page->applyRun(after.record, after.document);
}

int OcrImgModel::poolSizeFor(int processors, qint64 memoryBytes)
{
    return platform::recognitionWorkersFor(processors, memoryBytes, true);
}

void OcrImgModel::startItem(OcrImgItem *item)
{
    if (!item || item->runPending())
        return;
    item->setRunPending(true);
    if (item->state() != doc::PageState::Running)
        item->setState(doc::PageState::Waiting);
    m_pool->start(new OcrItemRun(item));
}

int OcrImgModel::pendingRuns() const
{
    int n = 0;
    for (const OcrImgItem *item : m_items)
        n += item->runPending() ? 1 : 0;
    return n;
}

bool OcrImgModel::waitForRuns(int msecs)
{
    QElapsedTimer t;
    t.start();
    while (pendingRuns() > 0) {
        if (msecs >= 0 && t.elapsed() > msecs)
            return false;
        m_pool->waitForDone(20);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int OcrImgModel::stopRuns()
{
    // Runs not yet started leave the queue (the pool deletes them); executing ones see their
    // token cancelled. Pages queued again later get tokens of their own.
    m_pool->clear();
    int stopped = 0;
    for (OcrImgItem *item : qAsConst(m_items)) {
        if (!item->runPending())
            continue;
        item->cancelRun();
        // A page recognised (or failed) before goes back to that state; the stored one is
        // unchanged.
        item->setState(doc::stoppedState(item->isSuc(), item->record().error));
        ++stopped;
        const int row = m_items.indexOf(item);
        emit dataChanged(index(row, 0), index(row, 0));
    }
    updateTotal();
    return stopped;
}

int OcrImgModel::resumeRuns()
{
    int resumed = 0;
    for (OcrImgItem *item : qAsConst(m_items)) {
        if (!item->isWaiting() || item->runPending())
            continue;
        startItem(item);
        ++resumed;
        const int row = m_items.indexOf(item);
        emit dataChanged(index(row, 0), index(row, 0));
    }
    updateTotal();
    return resumed;
}
