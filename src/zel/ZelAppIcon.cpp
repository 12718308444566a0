/*
 * Draws the application icon from one list of shapes, either as pixels or as SVG text. Paint and
 * SvgElement each turn a shape into their own output, and both read its points according to its
 * kind, so a new kind needs a case in both. AppIcon collects the pixel images in several sizes,
 * while AppIconSvg joins the elements into one document.
 */
#include "zel/ZelAppIcon.h"

#include "rtl/LwSysUtils.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace lw {

namespace {

// The drawing, in a 64 x 64 square: an envelope on a rounded tile with a round badge.
enum class TShapeKind { RoundedRect, Polyline, Circle };

struct TShape {
    TShapeKind Kind;
    std::vector<QPointF> Points;  // RoundedRect: top left, size; Circle: centre, (radius, 0)
    double Radius = 0;
    const char* Fill = nullptr;  // "#rrggbb" or none
    const char* Stroke = nullptr;
    double StrokeWidth = 0;
};

// The list is built on the first call and then reused. Its order is the drawing order, later
// shapes covering earlier ones: the badge spans 39 to 57 across and 37 to 55 down, and so hides
// the lower right corner of the envelope, which ends at 52 and 47.
const std::vector<TShape>& Shapes()
{
    static const std::vector<TShape> shapes = {
        {TShapeKind::RoundedRect, {{4, 4}, {56, 56}}, 12, "#1f6f8b", nullptr, 0},
        {TShapeKind::RoundedRect, {{12, 19}, {40, 28}}, 2, "#ffffff", nullptr, 0},
        {TShapeKind::Polyline, {{12, 19}, {32, 35}, {52, 19}}, 0, nullptr, "#1f6f8b", 3},
        {TShapeKind::Circle, {{48, 46}, {9, 0}}, 0, "#f2a541", "#ffffff", 2},
    };
    return shapes;
}

void Paint(QPainter& painter, const TShape& shape)
{
    painter.setBrush(shape.Fill ? QBrush(QColor(shape.Fill)) : QBrush(Qt::NoBrush));
    if (shape.Stroke) {
        QPen pen{QColor(shape.Stroke)};
        pen.setWidthF(shape.StrokeWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    const auto& p = shape.Points;
    switch (shape.Kind) {
        case TShapeKind::RoundedRect:
            // The second point is a size and not a corner: the tile at (4, 4) with size (56, 56)
            // reaches to (60, 60).
            painter.drawRoundedRect(QRectF(p[0], QSizeF(p[1].x(), p[1].y())), shape.Radius, shape.Radius);
            break;
        case TShapeKind::Polyline:
            painter.drawPolyline(p.data(), static_cast<int>(p.size()));
            break;
        case TShapeKind::Circle:
            painter.drawEllipse(p[0], p[1].x(), p[1].x());
            break;
    }
}

std::string SvgPaint(const TShape& shape)
{
    // "none" has to be written out, since SVG fills a shape black when the attribute is absent.
    // The leading space lets the result follow the last attribute directly.
    std::string attrs = Format(" fill=\"%s\"", shape.Fill ? shape.Fill : "none");
    if (shape.Stroke)
        attrs += Format(" stroke=\"%s\" stroke-width=\"%g\" stroke-linejoin=\"round\" stroke-linecap=\"round\"",
                        shape.Stroke, shape.StrokeWidth);
    return attrs;
}

std::string SvgElement(const TShape& shape)
{
    const auto& p = shape.Points;
    switch (shape.Kind) {
        case TShapeKind::RoundedRect:
            return Format("  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\"%s/>\n", p[0].x(), p[0].y(),
                          p[1].x(), p[1].y(), shape.Radius, SvgPaint(shape).c_str());
        case TShapeKind::Polyline: {
            std::string points;
            // The separator is left out before the first pair, which gives "12,19 32,35 52,19" for
            // the envelope flap.
            for (const QPointF& q : p) points += Format("%s%g,%g", points.empty() ? "" : " ", q.x(), q.y());
            return Format("  <polyline points=\"%s\"%s/>\n", points.c_str(), SvgPaint(shape).c_str());
        }
        case TShapeKind::Circle:
            return Format("  <circle cx=\"%g\" cy=\"%g\" r=\"%g\"%s/>\n", p[0].x(), p[0].y(), p[1].x(),
                          SvgPaint(shape).c_str());
    }
    return {};
}

}  // namespace

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the area around the tile must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 64.0 keeps the fraction: size 24 gives 0.375, where whole numbers would give 0.
    // Line widths shrink too, so the flap's 3 becomes 0.75 at size 16.
    painter.scale(size / 64.0, size / 64.0);
    for (const TShape& shape : Shapes()) Paint(painter, shape);
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

std::string AppIconSvg()
{
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        "  <title>Letterwell</title>\n";
    for (const TShape& shape : Shapes()) svg += SvgElement(shape);
    return svg + "</svg>\n";
}

}  // namespace lw
