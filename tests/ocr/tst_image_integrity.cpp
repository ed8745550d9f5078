/*
 * Checks that ocr::image_incomplete_reason tells whole pictures from cut ones. pictures_data()
 * encodes one drawn page in several formats and cuts the bytes at chosen places; pictures() then
 * asks about each row twice, once with the bytes and once with a file holding them, and both
 * answers must agree. An empty reason means that nothing was found missing, which includes BMP
 * data and empty input.
 */
#include "ocr/image_integrity.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QtTest>

namespace {

// A page-like picture: a few dark bars on white, noisy enough to give a JPEG several scans'
// worth of data.
cv::Mat picture()
{
    cv::Mat m(300, 400, CV_8UC3, cv::Scalar(255, 255, 255));
    // The fixed seed draws the same bars at each call, so every format encodes the same picture.
    cv::RNG rng(7);
    for (int i = 0; i < 40; ++i)
        cv::rectangle(m, cv::Rect(rng.uniform(0, 380), rng.uniform(0, 290), 20, 6),
                      cv::Scalar(rng.uniform(0, 120), 20, 20), cv::FILLED);
    return m;
}

std::string encode(const char *ext, std::vector<int> params = {})
{
    std::vector<uchar> buf;
    cv::imencode(ext, picture(), buf, params);
    return std::string(buf.begin(), buf.end());
}

} // namespace

class TestImageIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        const std::string jpg = encode(".jpg");
        const std::string progressive = encode(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
        const std::string png = encode(".png");
        const std::string bmp = encode(".bmp");
        auto bytes = [](const std::string &s) { return QByteArray(s.data(), int(s.size())); };
        QTest::addRow("jpeg_whole") << bytes(jpg) << true;
        QTest::addRow("jpeg_with_trailer_after_end") << bytes(jpg + "SEFT trailer data") << true;
        QTest::addRow("jpeg_half") << bytes(jpg.substr(0, jpg.size() / 2)) << false;
        // A JPEG ends with a two-byte end marker, so here only that marker is gone.
        QTest::addRow("jpeg_last_two_bytes_cut") << bytes(jpg.substr(0, jpg.size() - 2)) << false;
        QTest::addRow("jpeg_headers_only") << bytes(jpg.substr(0, 200)) << false;
        QTest::addRow("progressive_whole") << bytes(progressive) << true;
        QTest::addRow("progressive_cut")
            << bytes(progressive.substr(0, progressive.size() * 2 / 3)) << false;
        QTest::addRow("png_whole") << bytes(png) << true;
        QTest::addRow("png_cut") << bytes(png.substr(0, png.size() - 20)) << false;
        QTest::addRow("bmp_not_checked") << bytes(bmp.substr(0, bmp.size() / 2)) << true;
        QTest::addRow("empty") << QByteArray() << true;
    }

    void pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        const std::string why = ocr::image_incomplete_reason(bytes.toStdString());
        QVERIFY2(why.empty() == complete, why.c_str());
        QTemporaryDir dir;
        const QString path = dir.filePath("p");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // A plain char pointer is taken as a path, while the std::string above is taken as the
        // picture itself; passing the path as a string would examine its letters.
        QCOMPARE(ocr::image_incomplete_reason(QFile::encodeName(path).constData()).empty(),
                 complete);
    }
};

QTEST_GUILESS_MAIN(TestImageIntegrity)
#include "tst_image_integrity.moc"
