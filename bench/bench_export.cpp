// Export speed: 500 pages of about 300 words each (one page in five with a 4 x 5 table) to
// every format, merged into one file; prints the seconds per format and the file sizes.

#include "db/OcrProjectDb.h"
#include "export/ExportThread.h"
#include "export/export_formats.h"
#include "model/OcrImgModel.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

TesseractResultSet makePage(int n)
{
    TesseractResultSet set;
    auto *block = new TesseractBlockResult;
    const QStringList lines = pagegen::prose(300, 70, unsigned(n));
    int y = 0;
    for (const QString &line : lines) {
        int x = 0;
        for (const QString &w : line.split(' ')) {
            TesseractWord word;
            word.text = w.toStdString();
            word.left = x;
            word.top = y;
            word.right = x + 12 * w.size();
            word.bottom = y + 30;
            word.conf = (x / 7 + y) % 17 == 0 ? 70.0f : 95.0f;
            block->words.push_back(word);
            x = word.right + 12;
        }
        y += 45;
    }
    set.push_back(block);
    if (n % 5 == 0) {
        auto *t = new TesseractTableResult;
        t->colXs = {0, 300, 600, 900, 1200, 1500};
        t->rowYs = {0, 50, 100, 150, 200};
        for (int r = 0; r < 4; ++r) {
            std::vector<TesseractTableTd> row;
            for (int c = 0; c < 5; ++c) {
                TesseractTableTd td;
                td.width = 300;
                TesseractWord w;
                w.text = "cell" + std::to_string(r * 5 + c);
                w.right = 60;
                w.bottom = 30;
                w.conf = 99;
                td.block.words.push_back(w);
                row.push_back(td);
            }
            t->rows.push_back(row);
        }
        set.push_back(t);
    }
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;

    OcrImgModel model;
    QList<ImgUrlInputItem> inputs;
    for (int i = 0; i < pages; ++i) {
        ImgUrlInputItem in;
        in.src = QStringLiteral("file:///bench/page%1.png").arg(i);
        in.orgSrc = in.src;
        in.hasErr = true; // no recognition: the pages are filled below
        in.errStr = QStringLiteral("bench");
        inputs << in;
    }
    model.addItems(inputs);
    for (int i = 0; i < pages; ++i) {
        OcrImgItem *item = model.item(i);
        TesseractResultSet set = makePage(i);
        item->setHtmlResult(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        item->setOcrResults(std::move(set));
        item->fields() = OcrImgItem::fieldsOf(item->ocrResults(), 3);
        item->setIsRunning(false);
        item->setIsSuc(true);
    }
    model.closeProject();

    const QString out = platform::privateTempDir() + QStringLiteral("/bench_export");
    std::printf("%d pages, merged into one file per format\n", pages);
    std::printf("%-10s %8s %10s\n", "format", "seconds", "size MB");
    for (const exportformats::Format &format : exportformats::all()) {
        const char *type = format.key;
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ExportThread t;
        t.setModel(QVariant::fromValue<QObject *>(&model));
        t.setTypeInfo(QString::fromLatin1(type));
        t.setMergeAll(true);
        t.setSaveUrl(QUrl::fromLocalFile(out).toString());
        QElapsedTimer timer;
        timer.start();
        t.start();
        t.wait();
        const double secs = timer.elapsed() / 1000.0;
        qint64 size = 0;
        for (const QFileInfo &fi : QDir(out).entryInfoList(QDir::Files))
            size += fi.size();
        std::printf("%-10s %8.2f %10.2f%s\n", type, secs, size / 1048576.0,
                    t.hasErr() ? qPrintable(QStringLiteral("  error: ") + t.getLastErr()) : "");
    }
    QDir(out).removeRecursively();
    return 0;
}
