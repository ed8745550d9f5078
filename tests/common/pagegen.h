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
    QRect box;     // ink box in page pixels
    int block = 0; // the text block it was drawn in, numbered in reading order
};

struct DrawnPage
{
    QImage image; // white page, black text, RGB32
    QString text; // the lines joined with '\n'
    QVector<DrawnWord> words;
};

// Deterministic English-like prose of about `words` words, wrapped into lines of at most
// `lineChars` characters.
QStringList prose(int words, int lineChars, unsigned seed);

// The same in German: umlauts, sharp s and a decimal comma.
QStringList germanProse(int words, int lineChars, unsigned seed);

// Draws `lines` in a serif font of `pointSize` points on a page `widthPx` x `heightPx` at `dpi`,
// starting at a one-inch margin, line spacing 1.5.
DrawnPage drawText(const QStringList &lines, int pointSize, int dpi, int widthPx, int heightPx,
                   const QString &family = QStringLiteral("Liberation Serif"));

// An A4 page at `dpi` with as many prose lines at `pointSize` as fit.
DrawnPage drawProsePage(int pointSize, int dpi, unsigned seed);

// The same with the lines of `wordsOf` (prose or germanProse).
DrawnPage drawProsePageOf(QStringList (*wordsOf)(int, int, unsigned), int pointSize, int dpi,
                          unsigned seed);

// A page of `lines` prose lines drawn at a size that fills a widthPx x heightPx sheet, for
// dewarping: large margins-free text like a photographed book page.
DrawnPage drawLinesPage(int lines, int widthPx, int heightPx, unsigned seed);

// Photographs a flat page as a sheet bent along the cubic z(x) = (a + b) x^3 - (2a + b) x^2 + a x
// (a, b the slopes at the left and right edge), posed by the rotation vector rvec and the
// translation tvec before a pinhole camera of focal length 1.2, into an image of `out` pixels.
// Page and image use normalised units (the image's longer side spans 2); the flat page's
// pixels are scaled by the same factor, so tvec = (-w/2, -h/2, 1.2) with no rotation and no
// bend reproduces the page. Ink is splatted forward at twice the page resolution.
QImage photographPage(const QImage &flat, double alpha, double beta, const double rvec[3],
                      const double tvec[3], QSize out);

// Straightness of the text lines of a page: the mean, over the lines at least a third of the
// page wide, of the RMS distance of each line's centre from its least-squares straight line,
// in units of the line's height. -1 when no such line is found.
double lineCurvature(const QImage &page);

// A short memo (1400 x 500, two lines: "Budget meeting, Friday", "Revenue grew 12 percent")
// saved as an image at `path`.
bool writeMemoPage(const QString &path);

// A two-page A6 PDF at `path`, its pages reading "First page text" and "Second page text".
bool writeTwoPagePdf(const QString &path);

// A two-page A4 PDF at `path`, written with QPdfWriter: `lines` as vector text (Liberation
// Serif, 12 points, one inch from the top left corner) on the first page, `picture` filling
// the second. With `sideways` the second page is landscape with the picture drawn a quarter
// turn counter-clockwise (as a scanner may store a page, to be shown with /Rotate 90).
bool writeVectorAndPicturePdf(const QString &path, const QStringList &lines, const QImage &picture,
                              bool sideways = false);

// An A4 page at `dpi` with prose at `pointSize` in `columns` columns (gutter 0.4 inch), read
// column after column. With `heading`, a bold heading line runs across all columns first
// (block 0) and the columns are blocks 1..columns; without it they are blocks 0..columns-1.
// `text` holds the heading and then every column's lines, in reading order.
DrawnPage drawColumnsPage(int columns, bool heading, int pointSize, int dpi, unsigned seed);

// The index, among the lines of page.text, of the line on which block `block` begins (the
// blocks of drawColumnsPage are whole lines); -1 when the page has no such block.
int firstLineOfBlock(const DrawnPage &page, int block);

// An A4 page at `dpi`: a paragraph, a ruled table of rows x cols cells with one or two words
// each (lines 4 pixels wide), and another paragraph. Blocks: 0 above, 1 the table, 2 below.
DrawnPage drawRuledTablePage(int rows, int cols, int dpi, unsigned seed);

// The page turned clockwise by 90, 180 or 270 degrees (other angles: unchanged).
QImage turnPage(const QImage &page, int clockwiseDegrees);

// The page rotated clockwise by `degrees` (any angle) about its centre on a white canvas large
// enough to hold all of it, like a sheet laid crookedly on a scanner.
QImage skewPage(const QImage &page, double clockwiseDegrees);

// Words of a text compared with a reference as multisets (words are what lies between white
// space; each word counts once per occurrence): how many of each there are and how many they
// share. Recall = common / referenceWords, precision = common / recognisedWords. With
// `foldCase`, words are compared without regard to case.
struct WordMatch
{
    int referenceWords = 0;
    int recognisedWords = 0;
    int common = 0;
    double recall() const { return referenceWords ? double(common) / referenceWords : 1.0; }
    double precision() const { return recognisedWords ? double(common) / recognisedWords : 1.0; }
};
WordMatch wordMatch(const QString &reference, const QString &recognised, bool foldCase);

// Character error rate in percent: edit distance between the texts after collapsing runs of
// white space to one blank, divided by the reference length.
double charErrorRate(const QString &reference, const QString &recognised);

// A real picture and what a person read on it.
struct RealPicture
{
    QString name;
    QString path;
    QString reference;
    bool ordered = false; // the reference is in reading order (NAME.txt), not a set of boxes
};

// The pictures of `dir` (JPEG, PNG, TIFF, BMP) that have a transcription beside them, by name:
// NAME.csv with one box a line (eight corner coordinates, then the text, which may hold commas
// itself), or NAME.txt in reading order. With `only`, just the pictures of those names.
QVector<RealPicture> realPictures(const QString &dir, const QStringList &only = {});

} // namespace pagegen
