#include "pagegen.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <random>
#include <vector>

namespace pagegen {

QStringList prose(int words, int lineChars, unsigned seed)
{
    static const char *vocabulary[] = {
        "the", "quarterly", "report", "shows", "that", "revenue", "grew", "by", "twelve",
        "percent", "while", "costs", "remained", "stable", "across", "all", "regions", "our",
        "customers", "asked", "for", "faster", "delivery", "and", "clearer", "invoices", "which",
        "we", "introduced", "in", "March", "after", "a", "long", "review", "of", "the", "process",
        "meeting", "notes", "were", "shared", "with", "every", "department", "before", "Friday",
        "please", "send", "your", "comments", "to", "office", "manager", "budget", "planning",
        "begins", "next", "week", "with", "figures", "from", "sales", "marketing", "research",
        "numbers", "like", "2024", "and", "15.7", "appear", "too", "library", "window",
        "question", "mountain", "river", "garden", "student", "teacher", "history", "science"};
    const int n = int(sizeof vocabulary / sizeof vocabulary[0]);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);

    QStringList lines;
    QString line;
    for (int i = 0; i < words; ++i) {
        QString w = QString::fromLatin1(vocabulary[pick(rng)]);
        if (line.isEmpty() && !w.isEmpty())
            w[0] = w[0].toUpper();
        if (!line.isEmpty() && line.size() + 1 + w.size() > lineChars) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += w;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

DrawnPage drawText(const QStringList &lines, int pointSize, int dpi, int widthPx, int heightPx,
                   const QString &family)
{
    DrawnPage page;
    page.image = QImage(widthPx, heightPx, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    page.text = lines.join(QLatin1Char('\n'));

    QFont font(family);
    font.setPixelSize(pointSize * dpi / 72);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    const int lineStep = fm.height() * 3 / 2;
    int y = dpi + fm.ascent();
    for (const QString &line : lines) {
        const int x = dpi;
        p.drawText(x, y, line);
        // Word boxes from the advance of the text before each word.
        int pos = 0;
        for (const QString &w : line.split(QLatin1Char(' '))) {
            if (!w.isEmpty()) {
                const int left = x + fm.horizontalAdvance(line.left(pos));
                const QRect ink = fm.tightBoundingRect(w);
                page.words.push_back({w, QRect(left + ink.left(), y + ink.top(), ink.width(),
                                               ink.height())});
            }
            pos += w.size() + 1;
        }
        y += lineStep;
    }
    return page;
}

DrawnPage drawProsePage(int pointSize, int dpi, unsigned seed)
{
    const int w = dpi * 827 / 100; // A4: 8.27 x 11.69 inches
    const int h = dpi * 1169 / 100;
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(pointSize * dpi / 72);
    const QFontMetrics fm(font);
    const int usable = w - 2 * dpi;
    const int lineChars = std::max(10, usable / std::max(1, fm.averageCharWidth()) * 9 / 10);
    const int lineCount = (h - 2 * dpi) / (fm.height() * 3 / 2);
    QStringList lines = prose(lineChars * lineCount / 5, lineChars, seed);
    while (lines.size() > lineCount)
        lines.removeLast();
    return drawText(lines, pointSize, dpi, w, h);
}

double charErrorRate(const QString &reference, const QString &recognised)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    const QString a = QString(reference).replace(ws, QStringLiteral(" ")).trimmed();
    const QString b = QString(recognised).replace(ws, QStringLiteral(" ")).trimmed();
    if (a.isEmpty())
        return b.isEmpty() ? 0.0 : 100.0;
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int sub = prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return 100.0 * prev[size_t(b.size())] / a.size();
}

} // namespace pagegen
