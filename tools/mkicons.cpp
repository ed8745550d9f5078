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

constexpr int kSize = 96;

QImage canvas()
{
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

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
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(QColor("#F5A623"));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(43, 32, 10, 30), 4, 4);
    p.drawEllipse(QRectF(42, 67, 12, 12));
}

void drawQuestion(QPainter &p) // "?" on blue
{
    disc(p, QColor("#417FF9"));
    p.setPen(stroke(10));
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(34, 38);
    q.cubicTo(34, 20, 62, 20, 62, 37);
    q.cubicTo(62, 48, 48, 48, 48, 60);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(42, 67, 12, 12));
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
    QPainterPath tick;
    tick.moveTo(28, 50);
    tick.lineTo(43, 64);
    tick.lineTo(69, 34);
    p.drawPath(tick);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicons <output folder>\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QList<QPair<QString, std::function<void(QPainter &)>>> icons{
        {QStringLiteral("icon_alert.png"), drawAlert},
        {QStringLiteral("icon_warning.png"), drawWarning},
        {QStringLiteral("icon_question.png"), drawQuestion},
        {QStringLiteral("icon_error.png"), drawError},
        {QStringLiteral("icon_suc.png"), drawSuccess}};
    for (const auto &icon : icons) {
        QImage img = canvas();
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            icon.second(p);
        }
        const QString path = out + QLatin1Char('/') + icon.first;
        if (!img.save(path + QStringLiteral(".tmp"), "PNG") || (QFile::exists(path) && !QFile::remove(path))
            || !QFile::rename(path + QStringLiteral(".tmp"), path)) {
            std::fprintf(stderr, "mkicons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
