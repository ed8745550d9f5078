// Table detection and table-page recognition time.
//
// A4 pages at 300 dpi with 0, 1 and 3 ruled tables (words in every cell, prose around them),
// normalised as a recognition run does with table detection on (tesseract_fixdpi to grey JPEG):
// detection time of tabla per page, and the recognition time of tesseract_tbimg2html (cell by
// cell, detection included) beside tesseract_img2html on the same page, in one run.

#include "ocr/tabla.h"
#include "ocr/tesseract_ocr.h"
#include "ocr/tesseract_table.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

namespace {

// The 16 entries match the % 16 in drawTable, so adding or removing a word means changing that
// modulus too.
const char *kWords[] = {"alpha", "beta",  "gamma", "delta", "omega", "north", "south", "river",
                        "stone", "paper", "glass", "metal", "cloud", "green", "amber", "brown"};

// Draws a rows x cols table of words with its top-left corner at (x, y).
void drawTable(QPainter &p, int x, int y, int rows, int cols, int cellW, int cellH, int &seed)
{
    // This pen also colours the cell words and any prose drawn later with the same painter.
    p.setPen(QPen(Qt::black, 4));
    // Runs to rows inclusive because a grid of n rows needs n + 1 rules; the column loop below
    // does the same.
    for (int r = 0; r <= rows; ++r)
        p.drawLine(x, y + r * cellH, x + cols * cellW, y + r * cellH);
    for (int c = 0; c <= cols; ++c)
        p.drawLine(x + c * cellW, y, x + c * cellW, y + rows * cellH);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            p.drawText(QRect(x + c * cellW, y + r * cellH, cellW, cellH), Qt::AlignCenter,
                       QString::fromLatin1(kWords[(seed++) % 16]));
}

// Fills the band from y0 to y1 with the same sentence every 75 pixels, stopping while a line still
// has 60 pixels of room. For 200 to 500 the lines start at 200, 275, 350 and 425; 500 fails the
// test.
void drawProse(QPainter &p, int y0, int y1)
{
    const QString line = QStringLiteral(
        "The committee reviewed every figure in the annual report before approving it.");
    for (int y = y0; y + 60 < y1; y += 75)
        p.drawText(200, y + 50, line);
}

QImage page(int tables)
{
    QImage img(2480, 3508, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(50);
    p.setFont(f);
    // Shared by all tables of a page, so the words run on from one to the next: the first 6 x 4
    // table uses 24 words and the second starts at index 24 % 16 = 8, "stone".
    int seed = 0;
    switch (tables) {
    case 0:
        drawProse(p, 200, 3300);
        break;
    case 1:
        drawProse(p, 200, 900);
        drawTable(p, 200, 1000, 10, 10, 208, 150, seed); // 100 cells
        drawProse(p, 2600, 3300);
        break;
    // Any count other than 0 or 1 lands here and gets three tables, so a new count in main's loop
    // needs its own case.
    default:
        drawProse(p, 200, 500);
        drawTable(p, 200, 600, 6, 4, 250, 130, seed);
        // The left table ends at x = 200 + 4 * 250 = 1200, which leaves a 100 pixel gap between
        // the two side by side.
        drawTable(p, 1300, 600, 6, 4, 250, 130, seed);
        drawProse(p, 1450, 1800);
        drawTable(p, 200, 1900, 8, 8, 260, 140, seed);
        break;
    }
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, since that is when Qt picks its platform
    // plugin; offscreen lets the text be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString eng = platform::tdataSourcePath(QStringLiteral(":/eng.traineddata"));
    if (eng.isEmpty()) {
        std::fprintf(stderr, "needs English language data\n");
        return 1;
    }
    const QByteArray tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());
    const QString tmp = platform::privateTempDir() + QStringLiteral("/bench_tables");
    QDir().mkpath(tmp);

    std::printf("%-8s %6s %6s %10s %10s %12s %7s %9s  %s\n", "tables", "found", "cells", "detect s",
                "tables s", "whole page s", "ratio", "detect %", "normalised");
    for (int n : {0, 1, 3}) {
        const QString png = QStringLiteral("%1/page_%2.png").arg(tmp).arg(n);
        page(n).save(png);
        const std::string srcStd = (tmp + QStringLiteral("/page_%1.jpg").arg(n)).toStdString();
        std::string info;
        // Runs before the timer starts, so normalisation is in none of the reported times.
        tesseract_fixdpi(QFile::encodeName(png), srcStd.c_str(), true, false, nullptr, &info);
        const std::string out = (tmp + QStringLiteral("/out_tabla.jpg")).toStdString();

        std::vector<TbStruct> tables;
        QElapsedTimer t;
        t.start();
        const int reps = 3;
        for (int i = 0; i < reps; ++i)
            tabla(srcStd, out, tables);
        // Mean seconds per call: elapsed() gives whole milliseconds, so 450 ms over 3 calls
        // becomes 0.15.
        const double detect = t.elapsed() / 1000.0 / reps;
        int cells = 0;
        for (const TbStruct &tb : tables)
            for (const TbTr &r : tb.rows)
                cells += int(r.cells.size());

        std::string err;
        t.restart();
        TesseractResultSet viaTables =
            tesseract_tbimg2html(tessdata, "eng", srcStd.c_str(), out.c_str(), &err);
        // Read before the result set is deleted, which keeps the cleanup out of the timing.
        const double tablesTime = t.elapsed() / 1000.0;
        tesseract_resultset_del(viaTables);

        t.restart();
        TesseractResultSet whole = tesseract_img2html(tessdata, "eng", srcStd.c_str(), &err);
        const double wholeTime = t.elapsed() / 1000.0;
        tesseract_resultset_del(whole);

        // A ratio above 1 means the table path took longer than the whole page. The detection
        // share sets the separately measured mean against the table run, so 0.15 s of 3 s prints
        // as 5.0%.
        std::printf("%-8d %6zu %6d %10.3f %10.2f %12.2f %7.2f %8.1f%%  %s\n", n, tables.size(),
                    cells, detect, tablesTime, wholeTime, tablesTime / wholeTime,
                    100.0 * detect / tablesTime, info.c_str());
    }
    QDir(tmp).removeRecursively();
    return 0;
}
