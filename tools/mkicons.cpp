// Build-time generator of the interface's icons: each is drawn here with QPainter at 96 x 96
// pixels (crisp at twice the 48-pixel display size) and written as PNG.
//
//   mkicons <output folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Disc sizes follow this value, but the other shapes use fixed coordinates for a 96-pixel square,
// so changing it alone would leave them off centre.
constexpr int kSize = 96;

QImage canvas()
{
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the fill is what makes the area round a shape
    // transparent.
    img.fill(Qt::transparent);
    return img;
}

// Fills a circle 88 pixels across, centred on (48, 48). It leaves the painter with no pen and with
// `c` as its brush, so callers set what they need before drawing on top.
void disc(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(4, 4, kSize - 8, kSize - 8));
}

QPen stroke(qreal w)
{
    QPen pen(Qt::white, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drawAlert(QPainter &p) // information: "i" on blue
{
    disc(p, QColor("#417FF9"));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(42, 22, 12, 12));
    p.drawRoundedRect(QRectF(42, 40, 12, 36), 5, 5);
}

void drawWarning(QPainter &p) // "!" on an amber triangle
{
    QPainterPath tri;
    tri.moveTo(48, 8);
    tri.lineTo(90, 84);
    tri.lineTo(6, 84);
    tri.closeSubpath();
    QPen edge(QColor("#F5A623"), 8);
    // The outline has the colour of the fill: it rounds the corners and widens the triangle by 4
    // pixels, so its base ends at y = 88, not 84.
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(QColor("#F5A623"));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(43, 32, 10, 30), 4, 4);
    p.drawEllipse(QRectF(42, 67, 12, 12));
}

// A white "?" on a disc of `colour`.
void questionMark(QPainter &p, const QColor &colour)
{
    disc(p, colour);
    p.setPen(stroke(10));
    // drawPath fills as well as strokes, so the brush left by disc is switched off to draw the
    // hook as a bare line.
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(34, 38);
    q.cubicTo(34, 20, 62, 20, 62, 37);
    // The hook ends at y = 60 and its round cap at 65, which leaves 2 pixels before the dot at 67.
    q.cubicTo(62, 48, 48, 48, 48, 60);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(42, 67, 12, 12));
}

void drawQuestion(QPainter &p) // "?" on blue
{
    questionMark(p, QColor("#417FF9"));
}

void drawError(QPainter &p) // a cross on red
{
    disc(p, QColor("#E5484D"));
    p.setPen(stroke(10));
    p.drawLine(QPointF(33, 33), QPointF(63, 63));
    p.drawLine(QPointF(63, 33), QPointF(33, 63));
}

void drawSuccess(QPainter &p) // a tick on green
{
    disc(p, QColor("#30A46C"));
    p.setPen(stroke(10));
    p.setBrush(Qt::NoBrush);
    // One path rather than two lines, so that the corner at (43, 64) gets the pen's round join.
    QPainterPath tick;
    tick.moveTo(28, 50);
    tick.lineTo(43, 64);
    tick.lineTo(69, 34);
    p.drawPath(tick);
}

void drawFailed(QPainter &p) // a cross on red, for failed pages
{
    drawError(p);
}

void drawMain(QPainter &p) // the product: a page with lines of text and a blue lens corner
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#417FF9"));
    p.drawRoundedRect(QRectF(6, 6, 84, 84), 18, 18);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(24, 18, 48, 60), 5, 5);
    p.setBrush(QColor("#417FF9"));
    // The lines start at y = 30, 41, 52 and 63; the last is 20 wide instead of 32, like the end of
    // a paragraph.
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(32, 30 + i * 11, i == 3 ? 20 : 32, 5), 2, 2);
}

void drawAddFiles(QPainter &p) // a plus in a dashed circle
{
    // Qt measures dashes in pen widths, so changing the width of 4 also changes the length of
    // dashes and gaps.
    QPen pen(QColor("#417FF9"), 4, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(QColor("#EEF3FE"));
    p.drawEllipse(QRectF(6, 6, 84, 84));
    p.setPen(QPen(QColor("#417FF9"), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(48, 30), QPointF(48, 66));
    p.drawLine(QPointF(30, 48), QPointF(66, 48));
}

void drawPages(QPainter &p, const QColor &c) // two stacked pages
{
    p.setPen(Qt::NoPen);
    // The paler back page is drawn first, so the front page, 16 pixels further left and 12 lower,
    // overlaps it.
    p.setBrush(c.lighter(150));
    p.drawRoundedRect(QRectF(30, 10, 52, 66), 6, 6);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(14, 22, 52, 66), 6, 6);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(24, 38 + i * 14, 32, 6), 3, 3);
}

void drawBatch(QPainter &p)
{
    drawPages(p, QColor("#417FF9"));
}

void drawPdf(QPainter &p) // a red page with "PDF"
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#E5484D"));
    p.drawRoundedRect(QRectF(16, 6, 64, 84), 8, 8);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // A pixel size keeps the letters the same whatever resolution the platform reports.
    f.setPixelSize(22);
    p.setFont(f);
    p.drawText(QRectF(16, 30, 64, 36), Qt::AlignCenter, QStringLiteral("PDF"));
}

void drawTables(QPainter &p) // a green grid
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#30A46C"));
    p.drawRoundedRect(QRectF(8, 14, 80, 68), 8, 8);
    p.setPen(QPen(Qt::white, 4));
    p.drawLine(QPointF(8, 36), QPointF(88, 36));
    p.drawLine(QPointF(8, 59), QPointF(88, 59));
    p.drawLine(QPointF(35, 14), QPointF(35, 82));
    p.drawLine(QPointF(61, 14), QPointF(61, 82));
}

void drawDelete(QPainter &p) // a grey cross in a circle
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#6B7280"));
    p.drawEllipse(QRectF(6, 6, 84, 84));
    p.setPen(stroke(10));
    p.drawLine(QPointF(34, 34), QPointF(62, 62));
    p.drawLine(QPointF(62, 34), QPointF(34, 62));
}

void drawEdit(QPainter &p) // a pencil
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#417FF9"));
    QPainterPath pencil;
    pencil.moveTo(62, 12);
    pencil.lineTo(84, 34);
    pencil.lineTo(38, 80);
    pencil.lineTo(14, 84);
    pencil.lineTo(18, 60);
    pencil.closeSubpath();
    p.drawPath(pencil);
}

void drawMenuProjects(QPainter &p) // a folder
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#5A6270"));
    QPainterPath folder;
    folder.moveTo(8, 22);
    folder.lineTo(38, 22);
    folder.lineTo(46, 32);
    folder.lineTo(88, 32);
    folder.lineTo(88, 80);
    folder.lineTo(8, 80);
    folder.closeSubpath();
    p.drawPath(folder);
}

void drawMenuHelp(QPainter &p) // "?" on grey
{
    questionMark(p, QColor("#5A6270"));
}

void drawMenuAbout(QPainter &p) // "i" on grey
{
    disc(p, QColor("#5A6270"));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(42, 22, 12, 12));
    p.drawRoundedRect(QRectF(42, 40, 12, 36), 5, 5);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object is built, since the platform plugin is chosen there;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QGuiApplication takes the options it knows out of argc and argv, so this counts what is
    // left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicons <output folder>\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // The tool writes just what is listed here: a new icon needs its drawing function and an entry
    // with its file name.
    const QList<QPair<QString, std::function<void(QPainter &)>>> icons{
        {QStringLiteral("icon_alert.png"), drawAlert},
        {QStringLiteral("icon_warning.png"), drawWarning},
        {QStringLiteral("icon_question.png"), drawQuestion},
        {QStringLiteral("icon_error.png"), drawError},
        {QStringLiteral("icon_suc.png"), drawSuccess},
        {QStringLiteral("icon_failed.png"), drawFailed},
        {QStringLiteral("main-icon.png"), drawMain},
        {QStringLiteral("add-files.png"), drawAddFiles},
        {QStringLiteral("batch-convert.png"), drawBatch},
        {QStringLiteral("pdf.png"), drawPdf},
        {QStringLiteral("tables.png"), drawTables},
        {QStringLiteral("delete_img.png"), drawDelete},
        {QStringLiteral("icon_edit.png"), drawEdit},
        {QStringLiteral("menuitem_projects.png"), drawMenuProjects},
        {QStringLiteral("menuitem_help.png"), drawMenuHelp},
        {QStringLiteral("menuitem_about.png"), drawMenuAbout}};
    for (const auto &icon : icons) {
        QImage img = canvas();
        {
            // The painter must end before the image is saved; the inner block destroys it in time.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            icon.second(p);
        }
        const QString path = out + QLatin1Char('/') + icon.first;
        // The icon goes to a .tmp file first, so a failed save leaves the old icon in place.
        // QFile::rename does not overwrite, hence the removal before it. The format is named
        // because the suffix .tmp does not tell it.
        if (!img.save(path + QStringLiteral(".tmp"), "PNG") ||
            (QFile::exists(path) && !QFile::remove(path)) ||
            !QFile::rename(path + QStringLiteral(".tmp"), path)) {
            std::fprintf(stderr, "mkicons: cannot write %s\n", qPrintable(path));
            // Stops at the first failure; the non-zero code reports it to the caller, and icons
            // written before stay.
            return 1;
        }
    }
    return 0;
}
