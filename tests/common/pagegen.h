#pragma once

// Pages drawn for tests and benchmarks, with the text and word boxes that were drawn.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace pagegen {

struct DrawnWord
{
    QString text;
    QRect box; // ink box in page pixels
};

struct DrawnPage
{
    QImage image;       // white page, black text, RGB32
    QString text;       // the lines joined with '\n'
    QVector<DrawnWord> words;
};

// Deterministic English-like prose of about `words` words, wrapped into lines of at most
// `lineChars` characters.
QStringList prose(int words, int lineChars, unsigned seed);

// Draws `lines` in a serif font of `pointSize` points on a page `widthPx` x `heightPx` at `dpi`,
// starting at a one-inch margin, line spacing 1.5.
DrawnPage drawText(const QStringList &lines, int pointSize, int dpi, int widthPx, int heightPx,
                   const QString &family = QStringLiteral("Liberation Serif"));

// An A4 page at `dpi` with as many prose lines at `pointSize` as fit.
DrawnPage drawProsePage(int pointSize, int dpi, unsigned seed);

// Character error rate in percent: edit distance between the texts after collapsing runs of
// white space to one blank, divided by the reference length.
double charErrorRate(const QString &reference, const QString &recognised);

} // namespace pagegen
