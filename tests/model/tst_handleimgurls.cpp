#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/HandleImgUrlsThread.h"
#include "platform/private_temp.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

namespace {

// A multi-page grey TIFF; page i is w[i] x h[i], filled with grey level 20 * (i + 1).
bool writeTiff(const QString &path, const QList<QSize> &sizes)
{
    std::vector<cv::Mat> pages;
    for (int i = 0; i < sizes.size(); ++i)
        pages.emplace_back(sizes[i].height(), sizes[i].width(), CV_8UC1,
                           cv::Scalar(20 * (i % 12 + 1)));
    return cv::imwritemulti(QFile::encodeName(path).toStdString(), pages);
}

// A PDF whose pages show their number large.
void writePdf(const QString &path, int pages)
{
    // The painter is declared after the writer and so is destroyed first, which ends the painting
    // while the writer still exists.
    QPdfWriter w(path);
    w.setResolution(150);
    w.setPageSize(QPageSize(QPageSize::A6));
    QPainter p(&w);
    QFont f("Liberation Sans");
    f.setPixelSize(200);
    p.setFont(f);
    for (int i = 1; i <= pages; ++i) {
        // The writer begins with a page already open, so a break is needed only from the second
        // page on; an unconditional one would leave an empty first page.
        if (i > 1)
            w.newPage();
        p.drawText(QRect(0, 0, w.width(), w.height()), Qt::AlignCenter, QString::number(i));
    }
}

QString url(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// A stand-in for the PDF tool, first on the PATH: it passes everything to the real tool, except
// that `draw` behaves as FAKE_MODE says. "hold": every page but the last is drawn, then the last
// one only once the file FAKE_FLAG exists. "crash": pages up to 3 are drawn, then the tool
// begins its next page, reports an error on it and dies of a segmentation fault, as a renderer
// failing half way through a file would.
bool writeFakeTool(const QString &binDir, const QString &realTool)
{
    if (!QDir().mkpath(binDir))
        return false;
    QFile f(binDir + "/mutool");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // moc reads this file too, and does not take raw strings.
    const char *script =
        "#!/bin/bash\n"
        "real='%1'\n"
        "[ \"$1\" = draw ] || exec \"$real\" \"$@\"\n"
        "args=(\"$@\"); list=${args[-1]}; unset 'args[-1]'\n"
        "if [ \"$FAKE_MODE\" = hold ]; then\n"
        "    \"$real\" \"${args[@]}\" \"${list%,*}\"\n"
        "    for i in $(seq 1 3000); do [ -e \"$FAKE_FLAG\" ] && break; sleep 0.02; done\n"
        "    exec \"$real\" \"${args[@]}\" \"${list##*,}\"\n"
        "fi\n"
        "if [ \"$FAKE_MODE\" = crash ]; then\n"
        "    keep=$(echo \"$list\" | tr ',' '\\n' | awk '$1 <= 3' | paste -sd, -)\n"
        "    [ -n \"$keep\" ] && \"$real\" \"${args[@]}\" \"$keep\"\n"
        "    next=$(echo \"$list\" | tr ',' '\\n' | awk '$1 > 3' | head -1)\n"
        "    [ -n \"$next\" ] && echo \"page ${args[-1]} $next\" >&2\n"
        "    echo \"error: simulated renderer failure\" >&2\n"
        "    kill -SEGV $$\n"
        "fi\n"
        "exec \"$real\" \"$@\"\n";
    f.write(QString::fromUtf8(script).arg(realTool).toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// The PATH with the stand-in tool first, for one test.
struct FakeTool
{
    QByteArray path = qgetenv("PATH");
    FakeTool(const QString &bin, const char *mode, const QString &flag = QString())
    {
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        qputenv("FAKE_MODE", mode);
        qputenv("FAKE_FLAG", QFile::encodeName(flag));
    }
    ~FakeTool()
    {
        qputenv("PATH", path);
        qunsetenv("FAKE_MODE");
        qunsetenv("FAKE_FLAG");
    }
};

} // namespace

// Lets the enum travel in a QVariant, as the test data column of specialFilesRefused and its
// QFETCH require.
Q_DECLARE_METATYPE(platform::ErrorCode)

class TestHandleImgUrls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Calls makeInputs in the test's own thread without starting the QThread, so the result is
    // there on return and neither a model nor an event loop is involved.
    QList<ImgUrlInputItem> intake(const QStringList &paths, bool dewarp = false)
    {
        HandleImgUrlsThread t;
        t.setPageDewarp(dewarp);
        QStringList urls;
        for (const QString &p : paths)
            urls << url(p);
        return t.makeInputs(urls);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString realTool = QStandardPaths::findExecutable("mutool");
        QVERIFY(!realTool.isEmpty());
        QVERIFY(writeFakeTool(m_tmp.filePath("fake-bin"), realTool));
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        for (const char *n : {"b.png", "A.png"})
            QVERIFY(img.save(m_tmp.filePath(n)));
        writePdf(m_tmp.filePath("a.pdf"), 2);
        writePdf(m_tmp.filePath("twelve.pdf"), 12);
        writePdf(m_tmp.filePath("UPPER.PDF"), 1);
        QFile junk(m_tmp.filePath("junk.pdf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a PDF at all\n");
        junk.close();
        QFile whole(m_tmp.filePath("twelve.pdf"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(m_tmp.filePath("cut.pdf"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 3));
    }

    void orderByFileName()
    {
        const QList<ImgUrlInputItem> in = intake(
            {m_tmp.filePath("b.png"), m_tmp.filePath("A.png"), m_tmp.filePath("a.pdf")}, true);
        QCOMPARE(in.size(), 4);
        QCOMPARE(in[0].src, url(m_tmp.filePath("A.png")));
        QVERIFY(in[1].src.endsWith("a.pdf-page1.png"));
        QVERIFY(in[2].src.endsWith("a.pdf-page2.png"));
        QCOMPARE(in[1].orgSrc, url(m_tmp.filePath("a.pdf")));
        QCOMPARE(in[3].src, url(m_tmp.filePath("b.png")));
        QCOMPARE(in[3].orgSrc, in[3].src);
        for (const ImgUrlInputItem &i : in) {
            QVERIFY(i.pageDewarp);
            QVERIFY(!i.hasErr);
        }
        // Rendered pages live in the private temporary folder, at print resolution.
        const QString page = QUrl(in[1].src).toLocalFile();
        QVERIFY(page.startsWith(platform::privateTempDir() + "/"));
        QVERIFY(QImage(page).width() >= 600); // A6 is 4.1 inches wide
    }

    void twelvePagesInOrder()
    {
        // Twelve pages are enough to tell number order from text order: sorted as text, page10
        // would come before page2.
        const QList<ImgUrlInputItem> in = intake({m_tmp.filePath("twelve.pdf")});
        QCOMPARE(in.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QVERIFY2(in[i].src.endsWith(QString("-page%1.png").arg(i + 1)), qPrintable(in[i].src));
            QCOMPARE(in[i].orgSrc, url(m_tmp.filePath("twelve.pdf")));
        }
    }

    void upperCaseSuffixIsPdf()
    {
        const QList<ImgUrlInputItem> in = intake({m_tmp.filePath("UPPER.PDF")});
        QCOMPARE(in.size(), 1);
        // The suffix is recognised whatever its case, yet the page's file name keeps the spelling
        // of the original.
        QVERIFY(in[0].src.endsWith("UPPER.PDF-page1.png"));
    }

    void unreadablePdfs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("garbage_named_pdf") << "junk.pdf";
        QTest::addRow("truncated_pdf") << "cut.pdf";
        // No file of this name is ever created in the folder.
        QTest::addRow("missing_pdf") << "nowhere.pdf";
    }

    void unreadablePdfs()
    {
        QFETCH(QString, name);
        const QList<ImgUrlInputItem> in = intake({m_tmp.filePath(name)});
        // Either pages the tool could still render, or a failed input that says what happened.
        QVERIFY(!in.isEmpty());
        const ImgUrlInputItem &last = in.last();
        qInfo("%s: %d inputs, last: %s", qPrintable(name), int(in.size()), qPrintable(last.errStr));
        if (last.hasErr) {
            QVERIFY(last.errStr.startsWith("pdf2img failed. "));
            QVERIFY(last.errStr.size() > 16);
            QCOMPARE(last.src, url(m_tmp.filePath(name)));
            // A PDF the tool could read in part: its pages say the tool's errors.
            QVERIFY2(last.errCode == platform::ErrorCode::PdfFailed ||
                         (name == "cut.pdf" && last.errCode == platform::ErrorCode::PdfDamaged),
                     platform::errorCodeName(last.errCode));
        }
        if (name != "cut.pdf")
            QVERIFY(last.hasErr);
    }

    void toolMissing()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_tmp.filePath("empty-bin")));
        const QList<ImgUrlInputItem> in =
            intake({m_tmp.filePath("a.pdf"), m_tmp.filePath("b.png")});
        qputenv("PATH", path);
        QCOMPARE(in.size(), 2);
        QVERIFY(in[0].hasErr);
        QVERIFY2(in[0].errStr.startsWith("pdf2img failed. ") && in[0].errStr.size() > 16,
                 qPrintable(in[0].errStr));
        QCOMPARE(in[0].errCode, platform::ErrorCode::PdfFailed);
        QCOMPARE(in[0].src, url(m_tmp.filePath("a.pdf")));
        QVERIFY(!in[1].hasErr);
    }

    void threadPostsToModel()
    {
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int round = 0; round < 2; ++round) {
            HandleImgUrlsThread t;
            t.setImgmodel(&model);
            t.setVfileurls(QVariantList{QUrl::fromLocalFile(m_tmp.filePath("a.pdf"))});
            QSignalSpy finished(&t, &QThread::finished);
            t.start();
            QVERIFY(finished.wait(60000));
            QCoreApplication::processEvents(); // the queued addItems
            // The same PDF again: rendered anew, its pages skipped by the model.
            QCOMPARE(model.rowCount(), 2);
        }
        QVERIFY(model.waitForRuns(120000));
    }

    // A list handed over from a script holds the engine's own values; the intake thread must
    // not read them (they belong to the engine's thread and die with it).
    void scriptListTakenOverOnSet()
    {
        OcrImgModel model;
        HandleImgUrlsThread t;
        t.setImgmodel(&model);
        {
            QJSEngine engine;
            const QJSValue list = engine.evaluate(
                QStringLiteral("[\"%1\", \"%2\"]")
                    .arg(QUrl::fromLocalFile(m_tmp.filePath("a.pdf")).toString(),
                         QUrl::fromLocalFile(m_tmp.filePath("missing.png")).toString()));
            QVERIFY(list.isArray());
            QSignalSpy changed(&t, &HandleImgUrlsThread::vfileurlsChanged);
            t.setVfileurls(QVariant::fromValue(list));
            QCOMPARE(changed.count(), 1);
            t.setVfileurls(QVariant::fromValue(list)); // same URLs: no change
            QCOMPARE(changed.count(), 1);
        }
        QSignalSpy finished(&t, &QThread::finished);
        t.start();
        QVERIFY(finished.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 3); // both PDF pages and the (failing) picture
        QVERIFY(model.waitForRuns(120000));
    }

    // Multi-page TIFFs are split into their pages; a page outside the engine's size bounds
    // fails on its own, the others go on.
    // A multi-page TIFF's pages go on one by one, each as soon as it is written: when page k
    // arrives, page k + 1 is not in the folder yet.
    void tiffPagesGoOnOneByOne()
    {
        const QString tiff = m_tmp.filePath("streamed.tif");
        QVERIFY(writeTiff(tiff, QVector<QSize>(5, QSize(300, 200)).toList()));
        HandleImgUrlsThread t;
        QList<QList<ImgUrlInputItem>> groups;
        QList<bool> nextThere;
        t.makeInputs({url(tiff)}, [&](const QList<ImgUrlInputItem> &g) {
            groups << g;
            const QString page = QUrl(g.last().src).toLocalFile();
            const QString next =
                QString(page).replace(QRegularExpression("page(\\d+)\\.png$"),
                                      QString("page%1.png").arg(groups.size() + 1));
            nextThere << QFileInfo::exists(next);
        });
        QCOMPARE(groups.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(groups[i].size(), 1);
            QVERIFY(groups[i][0].src.endsWith(QString("streamed.tif-page%1.png").arg(i + 1)));
            QVERIFY(!nextThere[i]);
        }
    }

    void tiffPages_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QStringList>("errors"); // per page; empty for a good page
        QTest::addRow("three_pages")
            << QList<QSize>{{300, 200}, {310, 210}, {320, 220}} << QStringList{"", "", ""};
        QTest::addRow("one_page_kept_whole") << QList<QSize>{{300, 200}} << QStringList{""};
        QTest::addRow("page_too_wide")
            << QList<QSize>{{300, 200}, {40000, 4}, {320, 220}}
            << QStringList{"", "tiff split failed. page 2: image too large", ""};
    }

    void tiffPages()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(QStringList, errors);
        const QString tiff = m_tmp.filePath(QString("scan_%1.TIFF").arg(QTest::currentDataTag()));
        QVERIFY(writeTiff(tiff, sizes));
        const QList<ImgUrlInputItem> in = intake({tiff});
        QCOMPARE(in.size(), sizes.size());
        if (sizes.size() == 1) {
            QCOMPARE(in[0].src, url(tiff));
            QVERIFY(!in[0].hasErr);
            return;
        }
        for (int i = 0; i < in.size(); ++i) {
            QCOMPARE(in[i].orgSrc, url(tiff));
            if (!errors[i].isEmpty()) {
                QVERIFY(in[i].hasErr);
                QVERIFY2(in[i].errStr.startsWith(errors[i]), qPrintable(in[i].errStr));
                QCOMPARE(in[i].errCode, platform::ErrorCode::ImageTooLarge);
                continue;
            }
            QVERIFY2(!in[i].hasErr, qPrintable(in[i].errStr));
            const QString page = QUrl(in[i].src).toLocalFile();
            QVERIFY(
                page.endsWith(QString("%1-page%2.png").arg(QFileInfo(tiff).fileName()).arg(i + 1)));
            QVERIFY(page.startsWith(platform::privateTempDir() + "/"));
            const QImage img(page);
            QCOMPARE(img.size(), sizes[i]);
            QCOMPARE(qGray(img.pixel(5, 5)), 20 * (i + 1));
            // Written whole under a part name, then renamed: no part file is left.
            QCOMPARE(QDir(QFileInfo(page).absolutePath())
                         .entryList({".lexiro-*.part"}, QDir::Files | QDir::Hidden),
                     QStringList());
        }
    }

    // What is not an ordinary file is refused before anything opens it, each with its kind.
    void specialFilesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<platform::ErrorCode>("code");
        QTest::addRow("named_pipe") << "fifo" << platform::ErrorCode::NotAFile;
        QTest::addRow("link_to_no_file") << "dangling" << platform::ErrorCode::FileGone;
    }
    void specialFilesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(platform::ErrorCode, code);
        const QString path = m_tmp.filePath("special-" + kind + ".png");
        // Clears the name first, since both mkfifo and link creation fail if something already
        // exists there.
        QFile::remove(path);
        // Opening a pipe for reading blocks until a writer appears, and none does here, so an
        // intake that opened it would hang instead of returning an error.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(m_tmp.filePath("nothing-here.png"), path));
        const QList<ImgUrlInputItem> in = intake({path});
        QCOMPARE(in.size(), 1);
        QVERIFY(in[0].hasErr);
        QCOMPARE(in[0].errCode, code);
        QVERIFY2(in[0].errStr.startsWith("The file cannot be read: "), qPrintable(in[0].errStr));
        QFile::remove(path);
    }

    void tiffPageCountLimit()
    {
        const int n = HandleImgUrlsThread::kMaxPages + 3;
        const QString tiff = m_tmp.filePath("long_fax.tif");
        QList<QSize> sizes;
        for (int i = 0; i < n; ++i)
            sizes << QSize(16, 16);
        QVERIFY(writeTiff(tiff, sizes));
        const QList<ImgUrlInputItem> in = intake({tiff});
        QCOMPARE(in.size(), HandleImgUrlsThread::kMaxPages + 1);
        QVERIFY(!in[HandleImgUrlsThread::kMaxPages - 1].hasErr);
        QVERIFY(in.last().hasErr);
        QCOMPARE(in.last().errStr,
                 QString("tiff split failed. The TIFF has %1 pages; only the first %2 were taken.")
                     .arg(n)
                     .arg(HandleImgUrlsThread::kMaxPages));
    }

    // Every value type the interface hands over yields the same URL texts: a file dialog's
    // QList<QUrl> in particular, which QVariant::toList() turns into nothing.
    void urlTextsOfEachValueType_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("expected");
        const QUrl a = QUrl::fromLocalFile("/scans/a b.png");
        const QUrl b = QUrl::fromLocalFile("/scans/c.pdf");
        const QStringList both{a.toString(), b.toString()};
        QTest::addRow("file_dialog_url_list") << QVariant::fromValue(QList<QUrl>{a, b}) << both;
        QTest::addRow("variant_list_of_urls") << QVariant(QVariantList{a, b}) << both;
        QTest::addRow("variant_list_of_texts")
            << QVariant(QVariantList{a.toString(), b.toString()}) << both;
        QTest::addRow("string_list") << QVariant(both) << both;
        QTest::addRow("single_url") << QVariant(a) << QStringList{a.toString()};
        QTest::addRow("empty_entries_dropped")
            << QVariant(QVariantList{QString(), a}) << QStringList{a.toString()};
        QTest::addRow("nothing") << QVariant() << QStringList();
    }
    void urlTextsOfEachValueType()
    {
        QFETCH(QVariant, value);
        QFETCH(QStringList, expected);
        QCOMPARE(HandleImgUrlsThread::urlTexts(value), expected);
        HandleImgUrlsThread t;
        t.setVfileurls(value);
        QCOMPARE(t.vfileurls().toStringList(), expected);
    }

    // The URL list of a file dialog, handed to the thread as is, gives pages in the model.
    void fileDialogUrlListReachesModel()
    {
        OcrImgModel model;
        HandleImgUrlsThread t;
        t.setImgmodel(&model);
        t.setVfileurls(
            QVariant::fromValue(QList<QUrl>{QUrl::fromLocalFile(m_tmp.filePath("a.pdf")),
                                            QUrl::fromLocalFile(m_tmp.filePath("missing.png"))}));
        QSignalSpy finished(&t, &QThread::finished);
        t.start();
        QVERIFY(finished.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(model.waitForRuns(120000));
    }

    // Rendering a PDF reports its progress on the owner's thread: the file, pages done and the
    // page count the tool reports.
    void pdfRenderProgress()
    {
        // The page count can be asked for without a thread object; a file that does not exist
        // counts as 0 pages.
        QCOMPARE(HandleImgUrlsThread::pdfPageCount(m_tmp.filePath("a.pdf")), 2);
        QCOMPARE(HandleImgUrlsThread::pdfPageCount(m_tmp.filePath("nowhere.pdf")), 0);
        HandleImgUrlsThread t;
        QSignalSpy spy(&t, &HandleImgUrlsThread::renderProgress);
        // No model is set here: progress is reported even when there is nowhere to post the items.
        t.setVfileurls(QVariantList{QUrl::fromLocalFile(m_tmp.filePath("a.pdf"))});
        QSignalSpy finished(&t, &QThread::finished);
        t.start();
        QVERIFY(finished.wait(60000));
        QCoreApplication::processEvents();
        QVERIFY(spy.count() >= 1);
        // The signal carries the bare file name, not the path or URL. The first report says 0
        // pages done, so it comes before a page is finished.
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("a.pdf"));
        QCOMPARE(spy.first().at(1).toInt(), 0);
        for (const QList<QVariant> &args : spy) {
            // The total is already right in the first report and stays 2, while the number done
            // may not pass it.
            QCOMPARE(args.at(2).toInt(), 2);
            QVERIFY(args.at(1).toInt() <= 2);
        }
    }

    // Pages rendered by several tools side by side come out in page order, each once.
    void pagesInOrderWhateverTheRenderers_data()
    {
        QTest::addColumn<int>("renderers");
        QTest::addRow("one_renderer") << 1;
        QTest::addRow("three_renderers_interleaved") << 3;
        QTest::addRow("more_renderers_than_pages_of_a") << 4;
    }

    void pagesInOrderWhateverTheRenderers()
    {
        QFETCH(int, renderers);
        for (const char *name : {"twelve.pdf", "a.pdf"}) {
            const int pages = QByteArray(name) == "a.pdf" ? 2 : 12;
            HandleImgUrlsThread t;
            t.setRenderers(renderers);
            QList<QList<ImgUrlInputItem>> groups;
            t.makeInputs({url(m_tmp.filePath(name))},
                         [&groups](const QList<ImgUrlInputItem> &g) { groups << g; });
            QList<ImgUrlInputItem> in;
            for (const QList<ImgUrlInputItem> &g : groups) {
                QVERIFY(!g.isEmpty());
                in << g;
            }
            QCOMPARE(in.size(), pages);
            for (int i = 0; i < pages; ++i) {
                QVERIFY2(in[i].src.endsWith(QString("%1-page%2.png").arg(name).arg(i + 1)),
                         qPrintable(in[i].src));
                QVERIFY(!in[i].hasErr);
                QVERIFY(QFileInfo::exists(QUrl(in[i].src).toLocalFile()));
            }
        }
    }

    // The first page is handed on while the tool is still drawing the last one: the stand-in
    // holds the last page until the first group has arrived (a non-streaming intake would wait
    // for it for a minute, and then hand on everything at once).
    void firstPageBeforeTheLastIsRendered()
    {
        const QString flag = m_tmp.filePath("release-1");
        FakeTool fake(m_tmp.filePath("fake-bin"), "hold", flag);
        HandleImgUrlsThread t;
        t.setRenderers(1);
        bool lastExistedAtFirst = true;
        int groups = 0;
        QList<ImgUrlInputItem> in;
        t.makeInputs({url(m_tmp.filePath("twelve.pdf"))}, [&](const QList<ImgUrlInputItem> &g) {
            if (groups++ == 0) {
                const QString first = QUrl(g.first().src).toLocalFile();
                const QDir dir = QFileInfo(first).absoluteDir();
                lastExistedAtFirst = QFileInfo::exists(dir.filePath("r12.png")) ||
                                     QFileInfo::exists(dir.filePath("twelve.pdf-page12.png"));
                QFile release(flag);
                QVERIFY(release.open(QIODevice::WriteOnly));
            }
            in << g;
        });
        QVERIFY(!lastExistedAtFirst);
        QVERIFY(groups >= 2);
        QCOMPARE(in.size(), 12);
        QVERIFY(in.last().src.endsWith("twelve.pdf-page12.png"));
    }

    // Through the model: its first page is recognised before the last one is rendered.
    void firstPageRecognisedBeforeTheLastIsRendered()
    {
        const QString flag = m_tmp.filePath("release-2");
        FakeTool fake(m_tmp.filePath("fake-bin"), "hold", flag);
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        OcrImgModel model;
        model.pool()->setMaxThreadCount(1);
        HandleImgUrlsThread t;
        t.setImgmodel(&model);
        t.setRenderers(1);
        t.setVfileurls(QStringList{url(m_tmp.filePath("twelve.pdf"))});
        QSignalSpy finished(&t, &QThread::finished);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() >= 1 && !model.item(0)->isRunning(), 50000);
        QVERIFY(t.isRunning()); // still held on the last page
        QVERIFY(model.rowCount() < 12);
        QVERIFY(model.item(0)->isSuc());
        QFile release(flag);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        QVERIFY(finished.wait(60000));
        QTRY_COMPARE(model.rowCount(), 12);
        for (int i = 0; i < 12; ++i)
            QVERIFY(model.item(i)->src().endsWith(QString("-page%1.png").arg(i + 1)));
        QVERIFY(model.waitForRuns(120000));
    }

    // A renderer that dies half way: the pages it had drawn go on, in order and unharmed, and
    // one failed input says what happened to the rest.
    void rendererFailingHalfWay_data()
    {
        QTest::addColumn<int>("renderers");
        QTest::addRow("one_renderer") << 1;
        QTest::addRow("two_renderers") << 2;
    }

    void rendererFailingHalfWay()
    {
        QFETCH(int, renderers);
        FakeTool fake(m_tmp.filePath("fake-bin"), "crash");
        HandleImgUrlsThread t;
        t.setRenderers(renderers);
        const QList<ImgUrlInputItem> in = t.makeInputs({url(m_tmp.filePath("twelve.pdf"))});
        QCOMPARE(in.size(), 4);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(in[i].src.endsWith(QString("-page%1.png").arg(i + 1)), qPrintable(in[i].src));
            QVERIFY2(!in[i].hasErr, qPrintable(in[i].errStr));
        }
        QVERIFY(in[3].hasErr);
        QCOMPARE(in[3].src, url(m_tmp.filePath("twelve.pdf")));
        QVERIFY2(in[3].errStr.startsWith("pdf2img failed. 9 of 12 pages could not be rendered."),
                 qPrintable(in[3].errStr));
        QVERIFY2(in[3].errStr.contains("stopped unexpectedly"), qPrintable(in[3].errStr));
    }

    void settersEmitOnChange()
    {
        HandleImgUrlsThread t;
        QSignalSpy spy(&t, &HandleImgUrlsThread::detectTablesChanged);
        // Setting false emits nothing, which also fixes the default: the property starts as false.
        t.setDetectTables(false);
        QCOMPARE(spy.count(), 0);
        t.setDetectTables(true);
        QCOMPARE(spy.count(), 1);
    }
};

// Supplies main() with the application object that font drawing and queued calls need. The moc
// output is included below it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestHandleImgUrls)
#include "tst_handleimgurls.moc"
