/*
 * Runs the transfer, download and update-check classes against a local Python server that
 * initTestCase starts over HTTP and, if openssl can make a certificate, a second time over HTTPS.
 * The address each server reports becomes the base, and the route a test appends to it selects the
 * answer. Apart from the cancel test, file downloads go through download(), which runs one thread
 * to its end, returns its error text (empty for success) and leaves the code in m_lastCode. The
 * tests then look at the disk as well: the destination and the working folders. They share one
 * temporary folder, so each uses its own destination name.
 */
#include "net/CURLHelper.h"
#include "net/CheckUpdateThread.h"
#include "net/DownloadFileThread.h"
#include "net/LangFileCheck.h"
#include "platform/error_qt.h"
#include "platform/private_temp.h"
#include "platform/tdataqrc.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so comparing with
// non-empty expected bytes also fails when the file is missing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Working folders of downloads still in the private temporary folder.
QStringList workFolders()
{
    return QDir(platform::privateTempDir())
        .entryList({DownloadFileThread::workFolderPrefix() + "*"},
                   QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Must equal, byte for byte, what the server sends for its file and redirect-ok routes. It is 400
// runs of the values 0 to 255, 102400 bytes, so zero bytes and line ends are included and any text
// handling on the way would show.
QByteArray payload()
{
    QByteArray p;
    for (int r = 0; r < 400; ++r)
        for (int i = 0; i < 256; ++i)
            p.append(char(i));
    return p;
}

} // namespace

// Lets the test tables carry the code in a QVariant, which addColumn and QFETCH need. It has to
// stand at global scope and before the first use.
Q_DECLARE_METATYPE(platform::ErrorCode)

class TestNet : public QObject
{
    Q_OBJECT

    QProcess m_server;
    // Stays unstarted when no certificate could be made.
    QProcess m_tlsServer;
    // Deleted with its contents when the test object goes, so tests need not remove their files.
    QTemporaryDir m_tmp;
    QString m_base;    // http://127.0.0.1:PORT/
    // Empty when the certificate or the server failed; tlsVerified then skips instead of failing.
    QString m_tlsBase; // https://127.0.0.1:PORT/

    // Starts the script and reads its port from the first line it prints, so no port is fixed
    // here: a line of 40123 gives a base at port 40123. The result ends in a slash, so routes are
    // appended without one. It is empty if nothing is printed within 15 seconds. The caller owns
    // the process and has to stop it.
    static QString startServer(QProcess &proc, const QStringList &extra, const QString &scheme)
    {
        proc.setProgram("/usr/bin/python3");
        // LEXIRO_SOURCE_DIR must hold the root of the source tree. If it is unset, the path starts
        // at /tests and the script is not looked for in the tree.
        proc.setArguments(
            QStringList{QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/net/testserver.py"} +
            extra);
        proc.start();
        if (!proc.waitForReadyRead(15000))
            return QString();
        return QString("%1://127.0.0.1:%2/")
            .arg(scheme, QString::fromLatin1(proc.readLine().trimmed()));
    }

    QString m_tdata; // the real English language file the server hands out
    platform::ErrorCode m_lastCode = platform::ErrorCode::None; // of the last download()

    // Runs one download and waits for it. The optional pointers receive the percentages of all
    // progress signals and the text of the last one; the limits are parameters so that a test can
    // make just one of them strike.
    QString download(const QString &url, const QString &dest, int stall = 60,
                     QList<int> *progress = nullptr, QString *lastStatus = nullptr,
                     qint64 maxBytes = DownloadFileThread::kDefaultMaxBytes, int maxSeconds = 600)
    {
        DownloadFileThread t;
        t.setDownloadUrl(url);
        t.setSavePath(dest);
        t.setStallSeconds(stall);
        t.setMaxBytes(maxBytes);
        t.setMaxSeconds(maxSeconds);
        // Both spies are connected before start(), so that a signal from a very short download is
        // not missed.
        QSignalSpy spy(&t, &DownloadFileThread::progressUpdate);
        QSignalSpy done(&t, &QThread::finished);
        t.start();
        // This wait of 90 seconds is shorter than the default maxSeconds of 600, so it is what
        // ends a hanging test. The text matches no expected error, and m_lastCode then still holds
        // the code of the download before.
        if (!done.wait(90000))
            return "timeout";
        if (progress)
            for (const QList<QVariant> &args : spy)
                *progress << args.at(0).toInt();
        // Without a progress signal the caller's string is left as it was.
        if (lastStatus && !spy.isEmpty())
            *lastStatus = spy.last().at(1).toString();
        // Copied out because the thread object ends with this function.
        m_lastCode = platform::ErrorCode(t.lastErrCode());
        return t.getHasErr() ? t.getLastErr() : QString();
    }

private slots:
    // Qt Test runs this first and runs no test if it fails. The language file is looked up before
    // the server starts because its path is one of the server's arguments.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_tdata = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY2(!m_tdata.isEmpty(), "needs the system's English language data");
        m_base = startServer(m_server, {"--tdata", m_tdata}, "http");
        QVERIFY2(!m_base.isEmpty(), "the test server did not start");
        // A self-signed certificate for the HTTPS server.
        const QString cert = m_tmp.filePath("cert.pem"), key = m_tmp.filePath("key.pem");
        // Waits for openssl to finish, since the server needs both files. The result is negative
        // when the program is missing or crashes, so the check for 0 covers that too.
        const int rc = QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048",
                                                     "-nodes", "-keyout", key, "-out", cert,
                                                     "-days", "2", "-subj", "/CN=127.0.0.1"});
        if (rc == 0)
            m_tlsBase = startServer(m_tlsServer, {"--tls", cert, key}, "https");
    }

    void cleanupTestCase()
    {
        // Both are killed before either is waited for, so they end side by side. Waiting for a
        // process that was never started returns at once.
        m_server.kill();
        m_tlsServer.kill();
        m_server.waitForFinished();
        m_tlsServer.waitForFinished();
    }

    void statusAndHeaders()
    {
        // One helper makes both requests, so the second half also shows that the 404 of the first
        // does not linger.
        CURLHelper h;
        QVERIFY(h.request((m_base + "status404").toUtf8(), QByteArray(), {}));
        // Without fail-on-error a 404 is a transfer that worked.
        QCOMPARE(h.responseBytes().valueOr("failed"), QByteArray("missing"));
        QCOMPARE(h.responseCode, 404);
        QCOMPARE(h.responseMessage, QString("Not Found"));

        QVERIFY(h.request((m_base + "headers").toUtf8(), QByteArray(), {}));
        QVERIFY(h.responseBytes());
        QCOMPARE(h.responseCode, 200);
        QCOMPARE(h.responseHeaders.value("X-Name"), QByteArray("value"));
        // Only the first colon divides name from value; later ones belong to the value.
        QCOMPARE(h.responseHeaders.value("X-Other"), QByteArray("a:b"));
        // The status line and the blank line that ends the headers have no name and must not
        // become entries.
        QVERIFY(!h.responseHeaders.contains(""));
        for (auto it = h.responseHeaders.constBegin(); it != h.responseHeaders.constEnd(); ++it)
            QVERIFY(!it.key().isEmpty());
    }

    // The body alone decides the method: empty bytes must arrive as a GET without a length,
    // anything else as a POST with its length.
    void postBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("echo");
        QTest::addRow("empty_body_is_get") << QByteArray() << "GET /echo len=None body=";
        QTest::addRow("five_bytes_post") << QByteArray("hello") << "POST /echo len=5 body=hello";
    }

    void postBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, echo);
        CURLHelper h;
        QVERIFY(h.request((m_base + "echo").toUtf8(), body, {}));
        QCOMPARE(QString::fromLatin1(h.responseBytes().valueOr("failed")), echo);
    }

    void formEncoding()
    {
        // A space becomes %20, not a plus sign.
        QCOMPARE(CURLHelper::encodeUrlData({{"a b", "x"}}), QByteArray("a%20b=x"));
        const QByteArray two = CURLHelper::encodeUrlData({{"k", "v 1"}, {"q", "z"}});
        // QHash keeps no fixed order, so either order of the two fields is right.
        QVERIFY(two == "k=v%201&q=z" || two == "q=z&k=v%201");
        CURLHelper h;
        // The overload that takes a hash encodes it itself: "a b" and "x" become a%20b=x, which is
        // the 7 bytes the server reports.
        QVERIFY(
            h.request((m_base + "echo").toUtf8(), QHash<QByteArray, QByteArray>{{"a b", "x"}}, {}));
        QCOMPARE(QString::fromLatin1(h.responseBytes().valueOr("failed")),
                 QString("POST /echo len=7 body=a%20b=x"));
    }

    void stopFromAnotherThread()
    {
        CURLHelper h;
        QVERIFY(h.request((m_base + "slow").toUtf8(), QByteArray(), {}));
        // response() blocks this thread until the transfer ends, so the stop has to come from
        // another one. The lambda holds h by reference, which is why the future is waited for
        // before h goes out of scope.
        QFuture<void> stopper = QtConcurrent::run([&h] {
            // Waits for the first bytes, so that the stop meets a transfer in progress and not one
            // that has yet to begin.
            while (h.totalRecv() == 0)
                QThread::msleep(10);
            h.stop();
        });
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        const platform::Result<void> r = h.response(sink);
        QVERIFY2(!r, "a stopped transfer must fail");
        // A stop has no message of its own: it surfaces as libcurl's write error, and the words
        // after the prefix are libcurl's.
        QCOMPARE(QString::fromStdString(r.error().text),
                 QString("CURL: Failed writing received data to disk/application"));
        QCOMPARE(r.error().code, platform::ErrorCode::DownloadFailed);
        stopper.waitForFinished();
        QVERIFY(t.elapsed() < 20000);
        QVERIFY(h.isStopped());
    }

    void tlsVerified()
    {
        if (m_tlsBase.isEmpty())
            QSKIP("openssl is needed for the HTTPS server");
        CURLHelper h;
        // Setting up the request succeeds even here; the certificate is only met when the response
        // is fetched.
        QVERIFY(h.request((m_tlsBase + "headers").toUtf8(), QByteArray(), {}));
        const platform::Result<QByteArray> r = h.responseBytes();
        QVERIFY2(!r, "a self-signed certificate must be refused");
        QVERIFY2(QString::fromStdString(r.error().text).startsWith("CURL: "),
                 r.error().text.c_str());
    }

    // A redirect to a file address must fail, while an ordinary one is followed to the payload.
    // The second request uses the same helper, so a failed transfer must leave it usable.
    void redirects()
    {
        CURLHelper h;
        QVERIFY(h.request((m_base + "redirect-file").toUtf8(), QByteArray(), {}));
        QVERIFY(!h.responseBytes());
        QVERIFY(h.request((m_base + "redirect-ok").toUtf8(), QByteArray(), {}));
        QCOMPARE(h.responseBytes().valueOr("failed"), payload());
    }

    // With room for two helpers, a third acquire() has to block until one comes back, so it runs
    // on another thread.
    void pool()
    {
        CURLHelperPool pool(2);
        QSharedPointer<CURLHelper> a = pool.acquire();
        QSharedPointer<CURLHelper> b = pool.acquire();
        QVERIFY(a && b && a != b);
        QFuture<QSharedPointer<CURLHelper>> third =
            QtConcurrent::run([&pool] { return pool.acquire(); });
        // Gives the other thread time to reach acquire(). If it is slower than this, the next
        // check still passes, so a busy machine cannot cause a false failure.
        QThread::msleep(100);
        QVERIFY(!third.isFinished()); // capacity reached: waits
        pool.release(a);
        // result() waits for the blocked acquire() to return. Only a was released, so it must be
        // the one handed out.
        QCOMPARE(third.result(), a); // the idle helper is reused
    }

    // The base is a path put after the server's address. The empty one asks the root, whose answer
    // announces an update; the other leads to an answer that must not count as one.
    void updateCheck_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("required");
        QTest::addRow("download_in_body") << "" << true;
        QTest::addRow("upper_case_is_not_an_update") << "upper/" << false;
    }

    void updateCheck()
    {
        QFETCH(QString, base);
        QFETCH(bool, required);
        // Has to be set before the thread starts. It stays set for the rest of the process, so
        // each test that runs the check sets its own value.
        qputenv("LEXIRO_UPDATE_URL", (m_base + base).toUtf8());
        CheckUpdateThread t;
        QSignalSpy done(&t, &QThread::finished);
        t.start();
        QVERIFY(done.wait(30000));
        QCOMPARE(t.requireUpdate(), required);
        if (required) {
            // The line end of the answer is kept in the address, and downloadUrlIsWeb() must
            // accept it in that form.
            QCOMPARE(t.downloadUrl(), QString("https://www.lexiro.app/download/v4\n"));
            QVERIFY(t.downloadUrlIsWeb());
        } else {
            QCOMPARE(t.downloadUrl(), QString());
        }
        // Created after the run, so it counts only the next call: setting the value already held
        // must emit nothing.
        QSignalSpy spy(&t, &CheckUpdateThread::requireUpdateChanged);
        t.setRequireUpdate(t.requireUpdate());
        QCOMPARE(spy.count(), 0);
    }

    void updateCheckUnreachable()
    {
        // A port nobody listens on: refused at once; the check ends quietly.
        qputenv("LEXIRO_UPDATE_URL", "http://127.0.0.1:9/");
        CheckUpdateThread t;
        QSignalSpy done(&t, &QThread::finished);
        QElapsedTimer timer;
        timer.start();
        t.start();
        QVERIFY(done.wait(15000));
        // The limit is in seconds and the timer in milliseconds; 3 seconds are allowed on top for
        // starting and ending the thread.
        QVERIFY(timer.elapsed() < (CheckUpdateThread::kConnectSeconds + 3) * 1000);
        QVERIFY(!t.requireUpdate());
        QCOMPARE(t.downloadUrl(), QString());
    }

    // All three addresses contain /download/, so that text cannot be what decides; only the scheme
    // differs in kind.
    void downloadUrlKinds_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::addRow("https") << "https://www.lexiro.app/download/v4\n" << true;
        QTest::addRow("file") << "file:///download/x" << false;
        QTest::addRow("script") << "javascript:alert(1)//download/" << false;
    }

    void downloadUrlKinds()
    {
        QFETCH(QString, url);
        QFETCH(bool, web);
        CheckUpdateThread t;
        t.setDownloadUrl(url);
        QCOMPARE(t.downloadUrlIsWeb(), web);
    }

    // The unit changes only above 1024, and the number is cut, not rounded: 1024 stays "1024 B",
    // 1025 becomes "1 kB", and 5000000 / 1048576 = 4.77 becomes "4 M".
    void sizes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::addRow("1024") << qint64(1024) << "1024 B";
        QTest::addRow("1025") << qint64(1025) << "1 kB";
        QTest::addRow("1048576") << qint64(1048576) << "1024 kB";
        QTest::addRow("5000000") << qint64(5000000) << "4 M";
        // Widened before the shift, because 3 << 30 does not fit a 32-bit int.
        QTest::addRow("3_gib") << (qint64(3) << 30) << "3 G";
        QTest::addRow("zero") << qint64(0) << "0 B";
    }

    void sizes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(sizeDisplay(n), text);
    }

    // The error column is the start of the expected text, and empty means success. Rows that end
    // at "CURL: " leave out what follows, since that wording is libcurl's.
    void downloads_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("error");
        QTest::addColumn<platform::ErrorCode>("code");
        using platform::ErrorCode;
        QTest::addRow("upper_case_md5_matches") << "file?md5=upper"
                                                << "" << ErrorCode::None;
        // Without a checksum header there is nothing to compare, and the file is accepted.
        QTest::addRow("no_md5_header") << "file"
                                       << "" << ErrorCode::None;
        QTest::addRow("wrong_md5") << "file?md5=wrong"
                                   << "error: invalid md5sum." << ErrorCode::ChecksumMismatch;
        QTest::addRow("not_found")
            << "status404"
            << "error: CURL: HTTP response code said error" << ErrorCode::DownloadFailed;
        QTest::addRow("redirect_to_file_url") << "redirect-file"
                                              << "error: CURL: " << ErrorCode::DownloadFailed;
        // A whole address instead of a route; downloads() recognises it by its "http:" start and
        // does not put the base before it.
        QTest::addRow("nobody_listening") << "http://127.0.0.1:9/file"
                                          << "error: CURL: " << ErrorCode::NetworkUnreachable;
    }

    void downloads()
    {
        QFETCH(QString, route);
        QFETCH(QString, error);
        QFETCH(platform::ErrorCode, code);
        // Routes contain characters such as ? and =, so the name is made from their hash. Rows
        // need separate names because a download refuses a destination that already exists.
        const QString dest = m_tmp.filePath("file_" + QString::number(qHash(route)) + ".bin");
        const QString err = download(route.startsWith("http:") ? route : m_base + route, dest);
        QCOMPARE(m_lastCode, code);
        if (error.isEmpty()) {
            QCOMPARE(err, QString());
            QCOMPARE(readAll(dest), payload());
        } else {
            QVERIFY2(err.startsWith(error), qPrintable(err));
            QVERIFY(!QFileInfo::exists(dest));
        }
        // Nothing is left beside the destination, and no working file.
        QCOMPARE(QDir(m_tmp.path()).entryList({"*.bin.*"}, QDir::Files), QStringList());
        QCOMPARE(workFolders(), QStringList());
    }

    // Without an announced length the total is 0, so no percentage can be worked out: every signal
    // must carry 0, and the text must end in the total as "0 B".
    void noLengthProgress()
    {
        QList<int> progress;
        QString status;
        const QString dest = m_tmp.filePath("nolength.bin");
        QCOMPARE(download(m_base + "file?nolength", dest, 60, &progress, &status), QString());
        // Without this, the loop below would pass having checked nothing.
        QVERIFY(!progress.isEmpty());
        for (int p : progress)
            QCOMPARE(p, 0);
        QVERIFY2(status.endsWith(" of 0 B"), qPrintable(status));
    }

    void existingDestinationKept()
    {
        const QString dest = m_tmp.filePath("existing.bin");
        QFile f(dest);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("user data");
        // Closed so that the text is on disk before the download looks at the destination; the
        // same object is opened again afterwards to read it back.
        f.close();
        const QString err = download(m_base + "file", dest);
        QVERIFY2(err.startsWith("copy file failed. "), qPrintable(err));
        QCOMPARE(m_lastCode, platform::ErrorCode::DownloadNotSaved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("user data"));
    }

    // Language files that are not whole and usable are refused: nothing is installed and no
    // working file is left.
    void refusedLanguageFiles_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("stall");
        // A value of 1 is a marker that refusedLanguageFiles() turns into 1 MiB; other values are
        // used as they are.
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<platform::ErrorCode>("code");
        using platform::ErrorCode;
        const qint64 big = DownloadFileThread::kDefaultMaxBytes;
        QTest::addRow("html_page_without_checksum")
            << "html" << 60 << big
            << "error: the downloaded language file is not usable: the recognition engine cannot "
               "load it."
            << ErrorCode::LanguageFileUnusable;
        QTest::addRow("half_body_then_close")
            << "half" << 60 << big << "error: CURL: " << ErrorCode::DownloadCutOff;
        QTest::addRow("one_gib_announced")
            << "zeros" << 60 << big << "error: the file is larger than the limit of 256 M."
            << ErrorCode::DownloadTooLarge;
        // With no announced length the excess can only be noticed while the bytes arrive. The
        // limit of 1048576 bytes reads "1024 kB" because the unit changes only above 1024.
        QTest::addRow("oversize_without_length")
            << "zeros?nolength" << 60 << qint64(1)
            << "error: the file is larger than the limit of 1024 kB."
            << ErrorCode::DownloadTooLarge;
        // Shows that a header name in lower case is read: if it were ignored, this would pass as
        // the same file does without a checksum.
        QTest::addRow("lower_case_header_wrong_sum")
            << "real?sum=wrong" << 60 << big << "error: invalid md5sum."
            << ErrorCode::ChecksumMismatch;
        // Bytes do arrive, but too slowly, so the stall limit of 2 seconds has to end the
        // transfer.
        QTest::addRow("slow_drip") << "drip" << 2 << big << "error: CURL: Timeout was reached"
                                   << ErrorCode::NetworkUnreachable;
    }

    void refusedLanguageFiles()
    {
        QFETCH(QString, route);
        QFETCH(int, stall);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, error);
        QFETCH(platform::ErrorCode, code);
        if (maxBytes == 1)
            maxBytes = qint64(1) << 20;
        // A fresh folder for each row, so that it can be checked for being entirely empty
        // afterwards.
        QTemporaryDir tdata;
        const QString dest = tdata.filePath("fra.traineddata");
        const QString err = download(m_base + route, dest, stall, nullptr, nullptr, maxBytes);
        QVERIFY2(err.startsWith(error), qPrintable(err));
        QCOMPARE(m_lastCode, code);
        QVERIFY(!QFileInfo::exists(dest));
        QCOMPARE(QDir(tdata.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(workFolders(), QStringList());
    }

    void acceptedLanguageFiles_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addRow("no_checksum") << "real";
        QTest::addRow("lower_case_header_right_sum") << "real?sum=lower";
    }

    void acceptedLanguageFiles()
    {
        QFETCH(QString, route);
        QTemporaryDir tdata;
        const QString dest = tdata.filePath("fra.traineddata");
        QCOMPARE(download(m_base + route, dest), QString());
        // The server hands out English data, saved here under the name fra. The check that follows
        // asks only whether the engine can load the file, not whether the language fits the name.
        QCOMPARE(readAll(dest), readAll(m_tdata));
        QVERIFY(checkLangFile(tdata.path(), "fra"));
        QCOMPARE(workFolders(), QStringList());
    }

    // A damaged installed language file is found and installed again; a good one is kept.
    void brokenLanguageFileReplaced()
    {
        QTemporaryDir tdata;
        const QString dest = tdata.filePath("fra.traineddata");
        QFile f(dest);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(readAll(m_tdata).left(100000)); // cut short
        f.close();
        const platform::Result<void> damaged = checkLangFile(tdata.path(), "fra");
        QVERIFY(!damaged);
        QCOMPARE(damaged.error().code, platform::ErrorCode::LanguageFileUnusable);
        QCOMPARE(platform::qText(damaged.error()),
                 QString("the recognition engine cannot load it"));
        // The destination exists here too, yet the download succeeds: an installed language file
        // that does not load may be replaced. The next download meets a file that does load and is
        // refused.
        QCOMPARE(download(m_base + "real", dest), QString());
        QVERIFY(checkLangFile(tdata.path(), "fra"));
        QCOMPARE(readAll(dest), readAll(m_tdata));
        const QString again = download(m_base + "real", dest);
        QCOMPARE(again, QString("copy file failed. Destination file exists"));
    }

    void overallTimeLimit()
    {
        // Fast enough for the low-speed limit, but longer than the overall limit.
        QElapsedTimer t;
        t.start();
        // The stall limit stays at 60 seconds, so only the overall limit of 2 seconds can end this
        // one. libcurl words both cases alike.
        const QString err = download(m_base + "slow", m_tmp.filePath("long.bin"), 60, nullptr,
                                     nullptr, DownloadFileThread::kDefaultMaxBytes, 2);
        QVERIFY2(err.startsWith("error: CURL: Timeout was reached"), qPrintable(err));
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("long.bin")));
        QCOMPARE(workFolders(), QStringList());
    }

    // A destination folder that cannot take the file is named with the system's reason, before
    // anything is downloaded. (A plain file where the folder should be: this works for root too.)
    void unwritableFolderNamed()
    {
        const QString blocker = m_tmp.filePath("blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString err = download(m_base + "real", blocker + "/fra.traineddata");
        // One arg() call fills both places, since it replaces every occurrence of the
        // lowest-numbered marker.
        QCOMPARE(err,
                 QString("copy file failed. The folder %1 cannot be created: %1 is not a folder.")
                     .arg(blocker));
        QCOMPARE(workFolders(), QStringList());
    }

    void stalledServerFails()
    {
        QElapsedTimer t;
        t.start();
        const QString err = download(m_base + "stall", m_tmp.filePath("stalled.bin"), 2);
        QVERIFY2(err.startsWith("error: CURL: "), qPrintable(err));
        // Far above the stall limit of 2 seconds, to allow for slow machines, but well below the
        // 90 seconds that download() waits.
        QVERIFY(t.elapsed() < 20000);
    }

    void cancelWhileRunning()
    {
        // On the heap so that its destruction can be started and timed at a chosen moment.
        auto *t = new DownloadFileThread;
        t->setDownloadUrl(m_base + "slow");
        t->setSavePath(m_tmp.filePath("cancelled.bin"));
        QSignalSpy progress(t, &DownloadFileThread::progressUpdate);
        t->start();
        // Makes sure the transfer is running, so that the delete below really interrupts one.
        QVERIFY(progress.wait(10000));
        QElapsedTimer timer;
        timer.start();
        delete t; // cancels and waits for the thread
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("cancelled.bin")));
    }
};

// Waiting on signals needs an event loop and so an application object, but no display.
QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
