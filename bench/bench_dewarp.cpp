// Page dewarping, stage by stage.
//
// Generated curved pages of about 12 megapixels (3000 x 4000) with 10, 25 and 40 text lines
// (a flat page drawn, bent with a known cubic and photographed through the camera model),
// plus any image files given as arguments: per page the time of the contour and span stage,
// the main fit (with its objective evaluations and parameters), the page-size fit and the
// remap, and the median total.

#include "page_dewarp/page_dewarp.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString tmp = platform::privateTempDir() + QStringLiteral("/bench_dewarp");
    QDir().mkpath(tmp);

    QStringList names, paths;
    for (int lines : {10, 25, 40}) {
        const pagegen::DrawnPage flat = pagegen::drawLinesPage(lines, 3000, 4000, unsigned(lines));
        const QString path = QStringLiteral("%1/curved_%2.jpg").arg(tmp).arg(lines);
        const double rvec[3] = {0.15, 0.05, 0.0}, tvec[3] = {-0.75, -1.0, 1.25};
        pagegen::photographPage(flat.image, 0.4, -0.3, rvec, tvec, QSize(3000, 4000)).save(path);
        names << QStringLiteral("curved %1 lines").arg(lines);
        paths << path;
    }
    for (int i = 1; i < argc; ++i) {
        names << QFileInfo(QString::fromLocal8Bit(argv[i])).fileName();
        paths << QString::fromLocal8Bit(argv[i]);
    }

    std::printf("%-18s %5s %6s %9s %6s %8s %8s %8s %8s\n", "page", "spans", "params", "spans s",
                "fit s", "evals", "dims s", "remap s", "total s");
    std::vector<double> totals;
    for (int i = 0; i < paths.size(); ++i) {
        page_dewarp::DewarpStats st;
        QElapsedTimer t;
        t.start();
        const bool ok = page_dewarp::dewarp_image(paths[i].toStdString(),
                                                  (tmp + QStringLiteral("/out.jpg")).toStdString(),
                                                  &st);
        const double total = t.elapsed() / 1000.0;
        totals.push_back(total);
        std::printf("%-18s %5d %6d %9.2f %6.2f %8d %8.3f %8.3f %8.2f%s\n", qPrintable(names[i]),
                    st.spans, st.parameters, st.spansSeconds, st.fitSeconds, st.fitEvaluations,
                    st.dimsSeconds, st.remapSeconds, total, ok ? "" : "  (failed)");
    }
    std::sort(totals.begin(), totals.end());
    std::printf("median total: %.2f s\n", totals[totals.size() / 2]);
    QDir(tmp).removeRecursively();
    return 0;
}
