/*
 * Builds pages and PDFs whose text is known beforehand, and measures how well a reading of them,
 * or a straightening, turned out. Seeded word lists become wrapped lines, the page painters size
 * and place those lines from font metrics, and the result carries image, text and, for several of
 * them, word boxes. The bending, turning and skewing steps take a finished image and return just
 * an image, so boxes recorded earlier apply to the page before that step. The scoring functions
 * work on plain strings or images and keep nothing between calls. Transcribed pictures from a
 * directory can supply the reference text instead of drawn pages.
 */
#include "pagegen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace pagegen {

namespace {

// Words drawn at random from `vocabulary` (UTF-8), wrapped into lines of at most `lineChars`
// characters, each line starting with a capital.
QStringList proseOf(const std::vector<const char *> &vocabulary, int words, int lineChars,
                    unsigned seed)
{
    // The generator is local, so equal arguments give equal text within one build. The standard
    // fixes the sequence of mt19937 but not how uniform_int_distribution maps it, so another
    // standard library may pick other words for the same seed.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, int(vocabulary.size()) - 1);

    QStringList lines;
    QString line;
    for (int i = 0; i < words; ++i) {
        QString w = QString::fromUtf8(vocabulary[size_t(pick(rng))]);
        if (line.isEmpty() && !w.isEmpty())
            w[0] = w[0].toUpper();
        // The 1 stands for the blank that would join the word to the line. A word longer than
        // lineChars is not split but gets a line to itself; with lineChars 1 every word does,
        // which drawRuledTablePage uses to get a list of single words.
        if (!line.isEmpty() && line.size() + 1 + w.size() > lineChars) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += w;
    }
    // The last, partly filled line is still pending here. With no words asked for, the list stays
    // empty.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

// Words listed twice, such as "the", "and" and "with", are drawn twice as often. Changing, adding
// or reordering entries changes the text for every seed, and with it each page drawn from this
// list.
QStringList prose(int words, int lineChars, unsigned seed)
{
    static const std::vector<const char *> vocabulary = {
        "the",        "quarterly", "report",     "shows",   "that",      "revenue",  "grew",
        "by",         "twelve",    "percent",    "while",   "costs",     "remained", "stable",
        "across",     "all",       "regions",    "our",     "customers", "asked",    "for",
        "faster",     "delivery",  "and",        "clearer", "invoices",  "which",    "we",
        "introduced", "in",        "March",      "after",   "a",         "long",     "review",
        "of",         "the",       "process",    "meeting", "notes",     "were",     "shared",
        "with",       "every",     "department", "before",  "Friday",    "please",   "send",
        "your",       "comments",  "to",         "office",  "manager",   "budget",   "planning",
        "begins",     "next",      "week",       "with",    "figures",   "from",     "sales",
        "marketing",  "research",  "numbers",    "like",    "2024",      "and",      "15.7",
        "appear",     "too",       "library",    "window",  "question",  "mountain", "river",
        "garden",     "student",   "teacher",    "history", "science"};
    return proseOf(vocabulary, words, lineChars, seed);
}

// Has the same signature as prose so that either can be passed to drawProsePageOf as wordsOf.
QStringList germanProse(int words, int lineChars, unsigned seed)
{
    static const std::vector<const char *> vocabulary = {
        "der",       "die",      "das",        "und",       "für",      "über",     "größere",
        "Prüfung",   "Straße",   "Bücher",     "schön",     "Grüße",    "Mädchen",  "König",
        "hören",     "fährt",    "Äpfel",      "Öffnung",   "Übung",    "müssen",   "können",
        "während",   "Gebäude",  "Brücke",     "Küche",     "Frühling", "Sonne",    "Haus",
        "Garten",    "Bericht",  "Umsatz",     "stieg",     "um",       "zwölf",    "Prozent",
        "Kosten",    "blieben",  "gleich",     "in",        "allen",    "Regionen", "unsere",
        "Kunden",    "wünschen", "schnellere", "Lieferung", "nach",     "März",     "Sitzung",
        "Abteilung", "Büro",     "groß",       "weiß",      "heißt",    "Fluss",    "Gefäß",
        "draußen",   "Süden",    "Nähe",       "ähnlich",   "Lösung",   "Größe",    "mit",
        "einer",     "neuen",    "Woche",      "ist",       "nicht",    "auch",     "noch",
        "Jahr",      "2024",     "15,7"};
    return proseOf(vocabulary, words, lineChars, seed);
}

// Pages say their resolution, as a scanner's files do (fonts are sized in pixels, so the
// drawing does not depend on it).
static void setResolution(QImage &img, int dpi)
{
    // QImage stores dots per metre, and an inch is 0.0254 m: 300 dpi gives 11811.02, rounded to
    // 11811.
    const int dpm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
}

DrawnPage drawText(const QStringList &lines, int pointSize, int dpi, int widthPx, int heightPx,
                   const QString &family)
{
    DrawnPage page;
    page.image = QImage(widthPx, heightPx, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    setResolution(page.image, dpi);
    page.text = lines.join(QLatin1Char('\n'));

    QFont font(family);
    // A point is 1/72 inch, so 12 points at 300 dpi are 50 pixels. The division truncates.
    font.setPixelSize(pointSize * dpi / 72);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    const int lineStep = fm.height() * 3 / 2;
    // drawText places the baseline, so the ascent is added to put the top of the first line, not
    // its baseline, one inch down. The loop does not check the page height: callers must pass no
    // more lines than fit.
    int y = dpi + fm.ascent();
    for (const QString &line : lines) {
        const int x = dpi;
        p.drawText(x, y, line);
        // Word boxes from the advance of the text before each word.
        int pos = 0;
        for (const QString &w : line.split(QLatin1Char(' '))) {
            if (!w.isEmpty()) {
                // The advance of everything before the word, blanks included, gives its pen
                // position. The tight rectangle is relative to that point on the baseline, so its
                // top is normally negative: baseline 350 and top -30 put the box at 320.
                const int left = x + fm.horizontalAdvance(line.left(pos));
                const QRect ink = fm.tightBoundingRect(w);
                page.words.push_back(
                    {w, QRect(left + ink.left(), y + ink.top(), ink.width(), ink.height())});
            }
            // Empty pieces from repeated blanks must be counted too, or later boxes would slide
            // left. For "a  b" the pieces are "a", "" and "b", and pos runs 0, 2, 3, which is
            // where "b" stands in the line.
            pos += w.size() + 1;
        }
        y += lineStep;
    }
    return page;
}

DrawnPage drawProsePage(int pointSize, int dpi, unsigned seed)
{
    return drawProsePageOf(prose, pointSize, dpi, seed);
}

DrawnPage drawProsePageOf(QStringList (*wordsOf)(int, int, unsigned), int pointSize, int dpi,
                          unsigned seed)
{
    const int w = dpi * 827 / 100; // A4: 8.27 x 11.69 inches
    const int h = dpi * 1169 / 100;
    // Only used for measuring. Family and pixel size must match what drawText uses by default,
    // since the characters per line and the line count below are worked out from these metrics.
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(pointSize * dpi / 72);
    const QFontMetrics fm(font);
    const int usable = w - 2 * dpi;
    // Wrapping counts characters, not pixels, so a tenth is held back for lines with many wide
    // letters. At 300 dpi the usable width is 1881 pixels; with an average character of 20 pixels
    // that gives 94, then 84 characters.
    const int lineChars = std::max(10, usable / std::max(1, fm.averageCharWidth()) * 9 / 10);
    const int lineCount = (h - 2 * dpi) / (fm.height() * 3 / 2);
    // One word is requested per five characters of page. The vocabulary words with their blank
    // average more than that, so the text tends to come out too long and the loop below cuts it to
    // the lines that fit.
    QStringList lines = wordsOf(lineChars * lineCount / 5, lineChars, seed);
    while (lines.size() > lineCount)
        lines.removeLast();
    return drawText(lines, pointSize, dpi, w, h);
}

DrawnPage drawLinesPage(int lines, int widthPx, int heightPx, unsigned seed)
{
    // Book-like text: the size follows the page width, the lines spread over the page.
    const int margin = widthPx / 12;
    const int pixelSize = std::max(8, widthPx / 45);
    // Lines are spread evenly but never closer than one and a half font sizes. A 1200 x 1800 page
    // with 30 lines has margin 100 and font size 26, so the step is max(39, 1600 / 30) = 53.
    const int step = std::max(pixelSize * 3 / 2, (heightPx - 2 * margin) / std::max(1, lines));
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(pixelSize);
    const QFontMetrics fm(font);
    const int lineChars =
        std::max(10, (widthPx - 2 * margin) / std::max(1, fm.averageCharWidth()) * 9 / 10);
    // The 20 extra words are a reserve, so that pages of few lines also get enough text; surplus
    // lines are dropped next.
    QStringList text = prose(lines * lineChars / 5 + 20, lineChars, seed);
    while (text.size() > lines)
        text.removeLast();

    // This page gets image and text, but words stays empty, so firstLineOfBlock returns -1 for it.
    DrawnPage page;
    page.image = QImage(widthPx, heightPx, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    page.text = text.join(QLatin1Char('\n'));
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(Qt::black);
    int y = margin + fm.ascent();
    for (const QString &line : text) {
        p.drawText(margin, y, line);
        y += step;
    }
    return page;
}

QImage photographPage(const QImage &flat, double alpha, double beta, const double rvec[3],
                      const double tvec[3], QSize out)
{
    const QImage src = flat.convertToFormat(QImage::Format_Grayscale8);
    QImage img(out, QImage::Format_Grayscale8);
    img.fill(255);
    // Normalised units per pixel. It comes from the output size, not from the flat page, and
    // scales both axes alike, so the page keeps its proportions.
    const double s = 2.0 / std::max(out.width(), out.height());
    const double f = 1.2;

    // Rotation matrix from the rotation vector (Rodrigues).
    const double th = std::sqrt(rvec[0] * rvec[0] + rvec[1] * rvec[1] + rvec[2] * rvec[2]);
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A zero vector has no axis to divide by; R then stays the identity set above.
    if (th > 0) {
        const double kx = rvec[0] / th, ky = rvec[1] / th, kz = rvec[2] / th;
        const double c = std::cos(th), sn = std::sin(th), v = 1 - c;
        const double r[9] = {c + kx * kx * v,       kx * ky * v - kz * sn, kx * kz * v + ky * sn,
                             ky * kx * v + kz * sn, c + ky * ky * v,       ky * kz * v - kx * sn,
                             kz * kx * v - ky * sn, kz * ky * v + kx * sn, c + kz * kz * v};
        std::copy(r, r + 9, R);
    }
    const double ox = out.width() * 0.5, oy = out.height() * 0.5;
    const double half = std::max(out.width(), out.height()) * 0.5;
    // Steps of half a source pixel: v2 / 2 selects the row to read while v2 * 0.5 is the position.
    // Splatting forward leaves holes where the sheet is magnified, and the denser samples close
    // them up to about twofold enlargement.
    for (int v2 = 0; v2 < 2 * src.height(); ++v2) {
        const uchar *row = src.constScanLine(v2 / 2);
        const double y = (v2 * 0.5) * s;
        for (int u2 = 0; u2 < 2 * src.width(); ++u2) {
            const uchar ink = row[u2 / 2];
            // Near-white pixels are paper and need no work, because the output starts out white.
            // The limit of 200 lets the grey rims of antialiased letters through.
            if (ink > 200)
                continue;
            const double x = (u2 * 0.5) * s;
            // The cubic in Horner form. It is zero at x = 0 and x = 1, with slope alpha at the
            // first and beta at the second; x is in normalised units, not a fraction of the page
            // width.
            const double z = ((x * (alpha + beta) - 2 * alpha - beta) * x + alpha) * x;
            const double X = R[0] * x + R[1] * y + R[2] * z + tvec[0];
            const double Y = R[3] * x + R[4] * y + R[5] * z + tvec[1];
            const double Z = R[6] * x + R[7] * y + R[8] * z + tvec[2];
            // Such points lie in or behind the camera plane, where the division by Z would fail or
            // mirror them into the picture.
            if (Z <= 0)
                continue;
            // f * X / Z is normalised, half turns it into pixels and ox moves the origin to the
            // image centre. floor matters for values just outside: a cast alone would turn -0.4
            // into 0 and pile outside ink onto the first column.
            const int px = int(std::floor(f * X / Z * half + ox));
            const int py = int(std::floor(f * Y / Z * half + oy));
            if (px < 0 || py < 0 || px >= out.width() || py >= out.height())
                continue;
            // Several samples can land on one pixel. Keeping the darkest makes the result
            // independent of their order; there is no depth test, so overlapping parts of a sheet
            // both show.
            uchar *dst = img.scanLine(py) + px;
            *dst = std::min(*dst, ink);
        }
    }
    return img;
}

double lineCurvature(const QImage &page)
{
    const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
    const int w = g.width(), h = g.height();
    // Ink per row segment, smeared horizontally so that each text line becomes one band.
    std::vector<uchar> ink(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = 0; x < w; ++x)
            ink[size_t(y) * size_t(w) + size_t(x)] = row[x] < 128;
    }
    // Wide enough to bridge the gaps between letters and words, and scaled with the page: 20
    // pixels at a width of 1200, at least 3.
    const int smear = std::max(3, w / 60);
    std::vector<uchar> band(ink.size(), 0);
    for (int y = 0; y < h; ++y) {
        int last = -1000000;
        for (int x = 0; x < w; ++x) {
            if (ink[size_t(y) * size_t(w) + size_t(x)]) {
                for (int k = std::max(last + 1, x - smear); k <= x; ++k)
                    band[size_t(y) * size_t(w) + size_t(k)] = 1;
                if (x - last <= smear)
                    for (int k = last + 1; k < x; ++k)
                        band[size_t(y) * size_t(w) + size_t(k)] = 1;
                last = x;
            }
        }
    }
    // Label the bands by flood fill and measure each wide one.
    std::vector<int> label(band.size(), 0);
    std::vector<double> scores;
    int next = 0;
    std::vector<size_t> stack;
    for (size_t start = 0; start < band.size(); ++start) {
        if (!band[start] || label[start])
            continue;
        ++next;
        label[start] = next;
        stack.assign(1, start);
        int xmin = w, xmax = -1;
        // Row sum and pixel count for every column of this component; their quotient is the height
        // of the band's centre there.
        std::vector<double> colSum(size_t(w), 0), colCount(size_t(w), 0);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const int x = int(i % size_t(w)), y = int(i / size_t(w));
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            colSum[size_t(x)] += y;
            colCount[size_t(x)] += 1;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                    continue;
                const size_t j = size_t(ny[k]) * size_t(w) + size_t(nx[k]);
                // Labelling when pushing, not when popping, ensures that each pixel enters the
                // stack once. Diagonal neighbours are not followed, so bands that merely touch at
                // a corner stay apart.
                if (band[j] && !label[j]) {
                    label[j] = next;
                    stack.push_back(j);
                }
            }
        }
        // Short pieces such as headings, last lines or specks say little about curvature and would
        // distort the mean.
        if (xmax - xmin < w / 3)
            continue;
        // Least-squares line through the column centres; heights from the column counts.
        double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
        std::vector<double> heights;
        for (int x = xmin; x <= xmax; ++x) {
            if (colCount[size_t(x)] == 0)
                continue;
            const double cy = colSum[size_t(x)] / colCount[size_t(x)];
            sx += x;
            sy += cy;
            sxx += double(x) * x;
            sxy += x * cy;
            n += 1;
            heights.push_back(colCount[size_t(x)]);
        }
        // A fit through a handful of columns means nothing. With at least ten different x values,
        // the denominator of the slope cannot be zero either.
        if (n < 10)
            continue;
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double icpt = (sy - slope * sx) / n;
        double rss = 0;
        for (int x = xmin; x <= xmax; ++x) {
            if (colCount[size_t(x)] == 0)
                continue;
            const double d = colSum[size_t(x)] / colCount[size_t(x)] - (slope * x + icpt);
            rss += d * d;
        }
        // Finds the median thickness of the band without a full sort. The median is little
        // affected by columns with tall letters or descenders. It reorders heights, which is fine
        // because their column order is no longer needed.
        std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2),
                         heights.end());
        const double lineHeight = std::max(1.0, heights[heights.size() / 2]);
        // Dividing by the line height makes pages of different resolution comparable: a deviation
        // of 3 pixels on a band 30 high scores 0.1. A tilted but straight line scores near 0,
        // since the fit takes out the slope.
        scores.push_back(std::sqrt(rss / n) / lineHeight);
    }
    if (scores.empty())
        return -1;
    double sum = 0;
    for (double v : scores)
        sum += v;
    return sum / scores.size();
}

namespace {

// Draws `lines` from (x, baseline of the first line y) one `step` apart and records the word
// boxes in `page` under `block`. Returns the baseline after the last line.
int drawLinesAt(QPainter &p, const QFontMetrics &fm, const QStringList &lines, int x, int y,
                int step, int block, DrawnPage &page)
{
    // The caller must have set on the painter the very font that fm measures, otherwise the boxes
    // do not match the ink. Callers drawing a single line pass step 0 and ignore the returned
    // baseline.
    for (const QString &line : lines) {
        p.drawText(x, y, line);
        int pos = 0;
        for (const QString &w : line.split(QLatin1Char(' '))) {
            if (!w.isEmpty()) {
                const int left = x + fm.horizontalAdvance(line.left(pos));
                const QRect ink = fm.tightBoundingRect(w);
                page.words.push_back(
                    {w, QRect(left + ink.left(), y + ink.top(), ink.width(), ink.height()), block});
            }
            pos += w.size() + 1;
        }
        y += step;
    }
    return y;
}

// Returns what is left after trimming, and callers must use these same lines for both the drawing
// and page.text. A single word wider than widthPx is kept, as there is no blank left to cut at.
QStringList proseFitting(int widthPx, const QFontMetrics &fm, int lineCount, unsigned seed)
{
    const int lineChars = std::max(10, widthPx / std::max(1, fm.averageCharWidth()) * 9 / 10);
    QStringList lines = prose(lineChars * lineCount / 4 + 10, lineChars, seed);
    while (lines.size() > lineCount)
        lines.removeLast();
    // The prose wraps by character count; drop words from lines the font makes too wide.
    for (QString &line : lines)
        while (fm.horizontalAdvance(line) > widthPx && line.contains(QLatin1Char(' ')))
            line.truncate(line.lastIndexOf(QLatin1Char(' ')));
    return lines;
}

} // namespace

DrawnPage drawColumnsPage(int columns, bool heading, int pointSize, int dpi, unsigned seed)
{
    // Guards the division by columns below.
    columns = std::max(1, columns);
    const int w = dpi * 827 / 100;
    const int h = dpi * 1169 / 100;
    const int margin = dpi * 3 / 4;
    const int gutter = dpi * 2 / 5;
    DrawnPage page;
    page.image = QImage(w, h, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    setResolution(page.image, dpi);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(Qt::black);

    QStringList text;
    int top = margin;
    int block = 0;
    if (heading) {
        QFont hf(QStringLiteral("Liberation Sans"));
        hf.setBold(true);
        hf.setPixelSize(pointSize * 2 * dpi / 72);
        hf.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(hf);
        const QFontMetrics hfm(hf);
        const QString title = QStringLiteral("Annual Report of the River Garden Library");
        // Taking block 0 here is what shifts the columns to 1 and up; without a heading the
        // counter is still 0 when the first column is drawn.
        drawLinesAt(p, hfm, {title}, margin, top + hfm.ascent(), 0, block++, page);
        text << title;
        top += hfm.height() * 2;
    }

    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(pointSize * dpi / 72);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int step = fm.height() * 3 / 2;
    // At 300 dpi with two columns: (2481 - 450 - 120) / 2 = 955 pixels each, so the second column
    // starts at 225 + 955 + 120 = 1300.
    const int colW = (w - 2 * margin - (columns - 1) * gutter) / columns;
    const int lineCount = (h - margin - top) / step;
    for (int c = 0; c < columns; ++c) {
        // A different seed per column keeps the columns from repeating the same text, which would
        // hide columns read in the wrong order.
        const QStringList lines = proseFitting(colW, fm, lineCount, seed + unsigned(c) * 101u);
        drawLinesAt(p, fm, lines, margin + c * (colW + gutter), top + fm.ascent(), step, block++,
                    page);
        text << lines;
    }
    page.text = text.join(QLatin1Char('\n'));
    return page;
}

DrawnPage drawRuledTablePage(int rows, int cols, int dpi, unsigned seed)
{
    const int w = dpi * 827 / 100;
    const int h = dpi * 1169 / 100;
    const int margin = dpi;
    DrawnPage page;
    page.image = QImage(w, h, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    setResolution(page.image, dpi);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(12 * dpi / 72);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    const int step = fm.height() * 3 / 2;
    const int usable = w - 2 * margin;

    QStringList text;
    const QStringList above = proseFitting(usable, fm, 4, seed);
    int y = drawLinesAt(p, fm, above, margin, margin + fm.ascent(), step, 0, page);
    text << above;

    // The table: one or two words per cell, centred, on a grid of 4-pixel lines.
    const int cellW = usable / std::max(1, cols);
    const int cellH = fm.height() * 2;
    // y is the baseline where a next line would go. Taking off the ascent gives the top of that
    // line, and one more step leaves an empty line above the table.
    const int tableTop = y - fm.ascent() + step;
    // A limit of one character puts each word on its own line, so this is a list of single words,
    // two for every cell, which is the most the loop can use.
    const QStringList cellWords = prose(rows * cols * 2, 1, seed + 7u);
    std::mt19937 rng(seed);
    int wi = 0;
    for (int r = 0; r < rows; ++r) {
        QStringList rowText;
        for (int c = 0; c < cols; ++c) {
            QString cell = cellWords[wi++ % cellWords.size()];
            // About one cell in three gets a second word. If the pair does not fit the cell with
            // 20 pixels to spare, the second word is dropped again before anything is drawn or
            // recorded.
            if (rng() % 3 == 0)
                cell += QLatin1Char(' ') + cellWords[wi++ % cellWords.size()];
            while (fm.horizontalAdvance(cell) > cellW - 20 && cell.contains(QLatin1Char(' ')))
                cell.truncate(cell.lastIndexOf(QLatin1Char(' ')));
            const int x = margin + c * cellW + (cellW - fm.horizontalAdvance(cell)) / 2;
            // Centres the font's full height in the cell. With a height of 114, ascent 45 and
            // descent 12 the baseline is 73 down, so the text spans 28 to 85.
            const int base = tableTop + r * cellH + (cellH + fm.ascent() - fm.descent()) / 2;
            drawLinesAt(p, fm, {cell}, x, base, 0, 1, page);
            rowText << cell;
        }
        // A table row becomes one line of the text, without any mark between cells; every cell's
        // words carry block 1.
        text << rowText.join(QLatin1Char(' '));
    }
    p.setPen(QPen(Qt::black, 4));
    // One more line than there are rows or columns closes the grid. The right edge is cols *
    // cellW, not the usable width, because cellW was rounded down.
    for (int r = 0; r <= rows; ++r)
        p.drawLine(margin, tableTop + r * cellH, margin + cols * cellW, tableTop + r * cellH);
    for (int c = 0; c <= cols; ++c)
        p.drawLine(margin + c * cellW, tableTop, margin + c * cellW, tableTop + rows * cellH);
    p.setPen(Qt::black);

    const int belowTop = tableTop + rows * cellH + step;
    // Between one and six lines, so that block 2 exists even when the table leaves no room for it.
    const QStringList below = proseFitting(
        usable, fm, std::max(1, std::min(6, (h - margin - belowTop) / step)), seed + 3u);
    drawLinesAt(p, fm, below, margin, belowTop + fm.ascent(), step, 2, page);
    text << below;
    page.text = text.join(QLatin1Char('\n'));
    return page;
}

QImage turnPage(const QImage &page, int clockwiseDegrees)
{
    // In C++ the remainder keeps the sign of the dividend, hence the added 360: -90 becomes 270,
    // and 450 becomes 90.
    const int d = ((clockwiseDegrees % 360) + 360) % 360;
    if (d != 90 && d != 180 && d != 270)
        return page;
    return page.transformed(QTransform().rotate(d));
}

QImage skewPage(const QImage &page, double clockwiseDegrees)
{
    const QTransform rot = QTransform().rotate(clockwiseDegrees);
    // The rectangle around the turned page gives the canvas size, so no corner is cut off.
    const QRect bounds = rot.mapRect(QRect(QPoint(0, 0), page.size()));
    QImage out(bounds.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    // A new image has a default resolution, so the page's own has to be carried over.
    out.setDotsPerMeterX(page.dotsPerMeterX());
    out.setDotsPerMeterY(page.dotsPerMeterY());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Painter transformations apply to the drawing in reverse order: the image is centred on the
    // origin, turned there, then moved to the middle of the canvas. Other orders would turn it
    // about a corner.
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(clockwiseDegrees);
    p.drawImage(QPointF(-page.width() / 2.0, -page.height() / 2.0), page);
    return out;
}

int firstLineOfBlock(const DrawnPage &page, int block)
{
    int before = 0;
    bool found = false;
    for (const DrawnWord &w : page.words) {
        // Counts the words of all lower-numbered blocks, which relies on blocks being numbered in
        // reading order.
        before += w.block < block ? 1 : 0;
        found = found || w.block == block;
    }
    if (!found)
        return -1;
    const QStringList lines = page.text.split(QLatin1Char('\n'));
    int line = 0;
    for (int words = 0; line < lines.size() && words < before; ++line)
        words += lines[line].split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    return line < lines.size() ? line : -1;
}

WordMatch wordMatch(const QString &reference, const QString &recognised, bool foldCase)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    auto words = [foldCase](const QString &text) {
        QHash<QString, int> counts;
        int n = 0;
        for (const QString &w : text.split(ws, Qt::SkipEmptyParts)) {
            ++counts[foldCase ? w.toCaseFolded() : w];
            ++n;
        }
        return std::make_pair(counts, n);
    };
    const auto ref = words(reference);
    const auto rec = words(recognised);
    WordMatch m;
    m.referenceWords = ref.second;
    m.recognisedWords = rec.second;
    for (auto it = ref.first.cbegin(); it != ref.first.cend(); ++it)
        m.common += std::min(it.value(), rec.first.value(it.key()));
    return m;
}

double charErrorRate(const QString &reference, const QString &recognised)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    const QString a = QString(reference).replace(ws, QStringLiteral(" ")).trimmed();
    const QString b = QString(recognised).replace(ws, QStringLiteral(" ")).trimmed();
    // Avoids dividing by zero: with an empty reference, any recognised text counts as fully wrong.
    if (a.isEmpty())
        return b.isEmpty() ? 0.0 : 100.0;
    // Two rows of the edit distance table are enough, as each row depends on the one before.
    // prev[j] starts as the cost of inserting the first j characters.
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
    // The swap after each row leaves the finished one in prev. Surplus text can push the rate
    // above 100: "ab" read as "abcdef" takes 4 insertions for 2 characters, or 200.
    return 100.0 * prev[size_t(b.size())] / a.size();
}

bool writeMemoPage(const QString &path)
{
    QImage img(1400, 500, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&img);
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(48);
        p.setFont(f);
        p.drawText(80, 150, QStringLiteral("Budget meeting, Friday"));
        p.drawText(80, 300, QStringLiteral("Revenue grew 12 percent"));
    }
    return img.save(path);
}

bool writeTwoPagePdf(const QString &path)
{
    QPdfWriter w(path);
    w.setResolution(150);
    w.setPageSize(QPageSize(QPageSize::A6));
    QPainter p(&w);
    // The painter does not become active when the writer cannot open the path, which is how a bad
    // path is reported.
    if (!p.isActive())
        return false;
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(40);
    p.setFont(f);
    p.drawText(60, 200, QStringLiteral("First page text"));
    w.newPage();
    p.drawText(60, 200, QStringLiteral("Second page text"));
    return p.end();
}

bool writeVectorAndPicturePdf(const QString &path, const QStringList &lines, const QImage &picture,
                              bool sideways)
{
    QPdfWriter w(path);
    w.setResolution(300);
    w.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the corner of the sheet, so 300 units at 300 dpi are
    // one inch, and the picture on the second page can reach the edges.
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    if (!p.isActive())
        return false;
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(50); // 12 points at 300 dpi
    p.setFont(f);
    int y = 300;
    for (const QString &line : lines) {
        p.drawText(300, y, line);
        y += 75;
    }
    // A layout change takes effect with the next page, so it has to come before newPage(); the
    // text page stays portrait.
    if (sideways)
        w.setPageOrientation(QPageLayout::Landscape);
    w.newPage();
    if (sideways) {
        // Its top along the page's left edge: upright once the page is turned a quarter
        // clockwise.
        p.translate(0, w.height());
        // Together with the shift this maps (x, y) to (y, height - x). The picture's width
        // therefore runs along the page's height, which is why the target rectangle swaps the two.
        p.rotate(-90);
        p.drawImage(QRect(0, 0, w.height(), w.width()), picture);
    } else {
        p.drawImage(QRect(0, 0, w.width(), w.height()), picture);
    }
    return p.end();
}

QVector<RealPicture> realPictures(const QString &dir, const QStringList &only)
{
    QVector<RealPicture> out;
    const QStringList images = QDir(dir).entryList(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
         QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.bmp")},
        QDir::Files, QDir::Name);
    for (const QString &image : images) {
        RealPicture pic;
        // Cuts at the last dot only: "scan.01.jpg" is named "scan.01" and looks for "scan.01.csv".
        pic.name = QFileInfo(image).completeBaseName();
        if (!only.isEmpty() && !only.contains(pic.name))
            continue;
        pic.path = dir + QLatin1Char('/') + image;
        QFile csv(dir + QLatin1Char('/') + pic.name + QStringLiteral(".csv"));
        QFile txt(dir + QLatin1Char('/') + pic.name + QStringLiteral(".txt"));
        // The boxes win when both files exist. A picture with neither file that can be opened is
        // left out of the result.
        if (csv.open(QIODevice::ReadOnly)) {
            QStringList lines;
            for (const QByteArray &raw : csv.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                int commas = 0, at = -1;
                // Stops at the eighth comma, so that commas in the text survive:
                // "1,2,3,4,5,6,7,8,Total, net" yields "Total, net". Lines with fewer commas, such
                // as an empty last one, are skipped.
                for (int i = 0; i < line.size() && commas < 8; ++i)
                    if (line[i] == QLatin1Char(',') && ++commas == 8)
                        at = i;
                if (at >= 0)
                    lines << line.mid(at + 1);
            }
            pic.reference = lines.join(QLatin1Char('\n'));
        } else if (txt.open(QIODevice::ReadOnly)) {
            pic.reference = QString::fromUtf8(txt.readAll());
            pic.ordered = true;
        } else {
            continue;
        }
        out.push_back(pic);
    }
    return out;
}

} // namespace pagegen
