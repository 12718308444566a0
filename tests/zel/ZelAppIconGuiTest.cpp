/*
 * Checks the application icon in both its forms: the SVG text is walked once with a stream reader
 * that counts shapes, and the bitmaps are probed at a corner and at the centre.
 */
#include "zel/ZelAppIcon.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(AppIcon, TheScalableIconIsWellFormedSvg)
{
    const std::string svg = AppIconSvg();
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    int shapes = 0;
    QString root;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // True only for the first start element, so the view box is checked on the root alone.
        if (root.isEmpty()) {
            root = xml.name().toString();
            EXPECT_EQ(xml.attributes().value("viewBox"), QString("0 0 64 64"));
        }
        const QString name = xml.name().toString();
        if (name == "rect" || name == "polyline" || name == "circle") ++shapes;
    }
    // The loop also ends on a parse error, because atEnd is true then as well; this check tells
    // the two endings apart.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    EXPECT_EQ(shapes, 4);
}

TEST(AppIcon, BitmapsHaveTheirSizeAndATransparentCorner)
{
    for (int size : {16, 48, 256}) {
        const QImage image = AppIconImage(size);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
    EXPECT_FALSE(AppIcon().availableSizes().isEmpty());
}

}  // namespace
}  // namespace lw
