#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

class OcrImgItem;
class OcrImgModel;

namespace cli {

class Console;

// Progress of a batch on standard error: on a terminal one line that updates ("12/40 pages,
// 0:42 left"), with failed pages on lines of their own above it; otherwise a line per
// finished page. Each page is reported once, when it finishes. GUI thread.
class Progress : public QObject
{
public:
    Progress(OcrImgModel &model, Console &console);

    // Reports the page of `row` when it has finished and was not reported yet.
    void report(int row);
    // Pages already finished (a loaded project) are not reported.
    void skipFinished();
    // A finished page that is recognised again (--retry-failed) is reported when it finishes.
    void expect(OcrImgItem *item);
    // The time left is estimated from when recognition started, after the intake.
    void restartClock() { m_clock.restart(); }
    // Ends the terminal's progress line.
    void finish();

private:
    OcrImgModel &m_model;
    Console &m_console;
    bool m_tty;
    QElapsedTimer m_clock;
    // The pages reported (or skipped); a page leaves the set when its row is removed.
    QSet<const OcrImgItem *> m_reported;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
};

} // namespace cli
