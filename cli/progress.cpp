/*
 * Follows the model's change signals and turns them into progress output, counting each page as it
 * leaves the running state. The set of reported pages is the shared state: report() adds to it and
 * ignores pages already in it, skipFinished() fills it beforehand, and expect() takes a page out
 * so that it can be reported again. Pages skipped are left out of the total, so the figures cover
 * this run's work only.
 */
#include "progress.h"

#include "cli/console.h"
#include "model/OcrImgModel.h"

#include <QUrl>

#include <algorithm>

namespace cli {
namespace {

// Gives hours only from 3600 seconds up: 42 becomes 0:42 and 3725 becomes 1:02:05.
QString clock(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

Progress::Progress(OcrImgModel &model, Console &console)
    : m_model(model)
    , m_console(console)
    , m_tty(console.errIsTerminal())
{
    m_clock.start();
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) {
                // One signal can cover a range of rows, both ends included.
                for (int r = a.row(); r <= b.row(); ++r)
                    report(r);
            });
    // A removed page's object goes; another may later be made at the same address.
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int r = first; r <= last; ++r)
                    m_reported.remove(m_model.item(r));
            });
}

void Progress::report(int row)
{
    OcrImgItem *item = m_model.item(row);
    // The model may signal a finished page more than once; the set keeps it from being counted
    // again.
    if (!item || item->isRunning() || m_reported.contains(item))
        return;
    m_reported.insert(item);
    ++m_done;
    if (!item->isSuc())
        ++m_failed;
    const QString name = QUrl(item->src()).fileName();
    if (!m_tty) {
        if (item->isSuc())
            m_console.line(QStringLiteral("page %1 (%2): done").arg(row + 1).arg(name));
        else
            m_console.line(
                QStringLiteral("page %1 (%2) failed: %3").arg(row + 1).arg(name, item->errStr()));
        return;
    }
    if (!item->isSuc())
        m_console.line(
            QStringLiteral("  page %1 (%2) failed: %3").arg(row + 1).arg(name, item->errStr()));
    // Removing rows lowers rowCount() but not m_done, so the maximum prevents a display such as
    // 5/4. With 40 rows and 10 skipped, the total is 30.
    const int total = std::max(m_done, m_model.rowCount() - m_skipped);
    QString line = QStringLiteral("%1/%2 pages").arg(m_done).arg(total);
    if (m_failed > 0)
        line += QStringLiteral(", %1 failed").arg(m_failed);
    if (m_done < total) {
        // Average time per finished page times the pages left: 12 of 40 done after 18000 ms gives
        // 18000 * 28 / 12 / 1000 = 42 seconds. m_done was raised above, so it is never zero here.
        const qint64 left = m_clock.elapsed() * (total - m_done) / m_done / 1000;
        line += QStringLiteral(", %1 left").arg(clock(left));
    }
    m_console.status(line);
}

void Progress::skipFinished()
{
    for (int r = 0; r < m_model.rowCount(); ++r) {
        const OcrImgItem *item = m_model.item(r);
        if (!item->isRunning() && !m_reported.contains(item)) {
            m_reported.insert(item);
            ++m_skipped;
        }
    }
}

void Progress::expect(OcrImgItem *item)
{
    // Only a page found in the set changes the count, so a second call for the same page does
    // nothing.
    if (m_reported.remove(item))
        --m_skipped;
}

void Progress::finish()
{
    m_console.endStatus();
}

} // namespace cli
