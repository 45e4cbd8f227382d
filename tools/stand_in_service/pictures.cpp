/*
 * Draws each catalogue product as a vector picture and turns it into JPEG bytes.
 * DrawProductPicture paints a gradient backdrop, then switches on the picture kind to one of the
 * file-local Draw functions. Each of those paints on a 100 by 100 grid, which DrawProductPicture
 * scales to the requested size. A discount badge, if there is one, is drawn last in pixel units.
 * EncodeJpeg writes an image as a baseline JPEG into memory, and PaddedJpeg grows such bytes to an
 * exact length by inserting comment segments right after the first two bytes.
 */
#include "pictures.h"

#include <algorithm>

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Everything is drawn on a 100 x 100 grid and scaled to the wanted size.
void DrawShirt(QPainter& p, const QColor& c, bool longSleeves) {
    // The outline starts at the left of the neck and runs round the left sleeve, down the body, up
    // the right sleeve and back along a curved neckline. With long sleeves the cuff points drop
    // from y 42 to 46 down to y 70 to 72.
    QPainterPath body;
    body.moveTo(36, 18);
    body.lineTo(18, 26);
    body.lineTo(longSleeves ? 10 : 12, longSleeves ? 70 : 42);
    body.lineTo(longSleeves ? 20 : 25, longSleeves ? 72 : 46);
    body.lineTo(27, 40);
    body.lineTo(27, 84);
    body.lineTo(73, 84);
    body.lineTo(73, 40);
    body.lineTo(longSleeves ? 80 : 75, longSleeves ? 72 : 46);
    body.lineTo(longSleeves ? 90 : 88, longSleeves ? 70 : 42);
    body.lineTo(82, 26);
    body.lineTo(64, 18);
    body.cubicTo(60, 26, 40, 26, 36, 18);
    body.closeSubpath();
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(c);
    p.drawPath(body);
    p.setPen(QPen(c.darker(130), 1.0));
    // Qt angles are in sixteenths of a degree, so the collar arc starts at 200 degrees and sweeps
    // 140, tracing the lower rim of its ellipse as a neckline.
    p.drawArc(QRectF(40, 14, 20, 12), 200 * 16, 140 * 16);
}

void DrawDress(QPainter& p, const QColor& c) {
    QPainterPath dress;
    dress.moveTo(40, 14);
    dress.lineTo(60, 14);
    dress.lineTo(64, 38);
    dress.lineTo(80, 88);
    dress.lineTo(20, 88);
    dress.lineTo(36, 38);
    dress.closeSubpath();
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(c);
    p.drawPath(dress);
    p.setBrush(c.lighter(140));
    p.setPen(Qt::NoPen);
    // Nine dots are scattered by the modulo steps without any random source, so every dress
    // picture looks the same. For i = 3 the dot sits at (30 + 51 % 40, 50 + 33 % 34) = (41, 83).
    for (int i = 0; i < 9; ++i)
        p.drawEllipse(QPointF(30 + (i * 17) % 40, 50 + (i * 11) % 34), 2.2, 2.2);
    p.setBrush(c.darker(130));
    p.drawRect(QRectF(36, 36, 28, 4));
}

void DrawShoe(QPainter& p, const QColor& c) {
    QPainterPath shoe;
    shoe.moveTo(14, 62);
    shoe.cubicTo(14, 48, 30, 44, 38, 36);
    shoe.lineTo(52, 36);
    shoe.cubicTo(58, 48, 74, 52, 86, 58);
    shoe.cubicTo(90, 62, 90, 68, 86, 70);
    shoe.lineTo(16, 70);
    shoe.closeSubpath();
    p.setPen(QPen(c.darker(160), 1.2));
    p.setBrush(c);
    p.drawPath(shoe);
    // The sole is drawn after the upper so that it covers the upper's flat bottom edge at y 70. It
    // still uses the upper's dark outline pen.
    p.setBrush(QColor(245, 245, 245));
    p.drawRoundedRect(QRectF(13, 68, 76, 7), 3, 3);
    p.setPen(QPen(c.darker(180), 1.0));
    // Four lace strokes, each shifted 4 units right and 2 units down from the one before.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(42 + i * 4, 42 + i * 2), QPointF(50 + i * 4, 40 + i * 2));
}

void DrawBag(QPainter& p, const QColor& c) {
    // The handle comes first so that the body drawn over it hides the arc's ends. 180 * 16 is the
    // upper half of the ellipse.
    p.setPen(QPen(c.darker(160), 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(34, 14, 32, 34), 0, 180 * 16);
    p.setPen(QPen(c.darker(150), 1.2));
    // The gradient runs from y 30 to 86, the body's own top to bottom, and is lighter at the top.
    QLinearGradient g(0, 30, 0, 86);
    g.setColorAt(0, c.lighter(120));
    g.setColorAt(1, c.darker(120));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(20, 30, 60, 54), 6, 6);
    p.setBrush(QColor(212, 175, 55));
    p.drawRect(QRectF(46, 40, 8, 6));
}

void DrawHeadphones(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The band is a thick round-capped arc from 20 degrees through 160, over the top, and the cups
    // drawn next cover its ends.
    p.drawArc(QRectF(22, 16, 56, 60), 20 * 16, 140 * 16);
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(16, 46, 18, 30), 7, 7);
    p.drawRoundedRect(QRectF(66, 46, 18, 30), 7, 7);
    p.setBrush(c.lighter(170));
    p.drawEllipse(QRectF(20, 54, 10, 14));
    p.drawEllipse(QRectF(70, 54, 10, 14));
}

// offset moves the whole mug right in grid units. The handle arc, from -90 degrees spanning 180,
// is the right half of its ellipse. The coloured disc is the only part that takes the product
// colour.
void DrawMug(QPainter& p, const QColor& c, int offset) {
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(QColor(250, 250, 248));
    p.drawRoundedRect(QRectF(18 + offset, 34, 30, 40), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(250, 250, 248).darker(130), 4));
    p.drawArc(QRectF(42 + offset, 42, 14, 20), -90 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(25 + offset, 46, 16, 16));
}

void DrawSnack(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(150), 1.2));
    QLinearGradient g(20, 0, 80, 0);
    g.setColorAt(0, c.lighter(115));
    g.setColorAt(1, c.darker(115));
    p.setBrush(g);
    QPainterPath bag;
    bag.moveTo(26, 20);
    bag.lineTo(74, 20);
    bag.cubicTo(80, 40, 80, 70, 76, 86);
    bag.lineTo(24, 86);
    bag.cubicTo(20, 70, 20, 40, 26, 20);
    p.drawPath(bag);
    p.setBrush(QColor(255, 250, 230));
    p.drawEllipse(QRectF(34, 40, 32, 26));
    p.setBrush(QColor(150, 95, 45));
    // Five chips 5 units apart, with every second one 6 units lower.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QRectF(38 + i * 5, 48 + (i % 2) * 6, 6, 8));
}

void DrawBottle(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(160), 1.2));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(43, 12, 14, 12));
    QLinearGradient g(34, 0, 66, 0);
    g.setColorAt(0, c.lighter(150));
    g.setColorAt(0.5, c);
    g.setColorAt(1, c.darker(130));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(34, 24, 32, 62), 8, 8);
    // A partly transparent white label with alpha 210 of 255, so the bottle colour shows through
    // faintly.
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRect(QRectF(38, 46, 24, 20));
}

void DrawWatch(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(110));
    p.drawRoundedRect(QRectF(40, 8, 20, 84), 6, 6);
    p.setPen(QPen(QColor(180, 180, 185), 3));
    p.setBrush(QColor(250, 250, 252));
    p.drawEllipse(QRectF(28, 28, 44, 44));
    p.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(50, 50), QPointF(50, 36));
    p.drawLine(QPointF(50, 50), QPointF(60, 54));
    // Each mark is drawn in a frame turned 30 degrees further about the dial centre. save and
    // restore undo the turn each time, so the twelve turns do not add up and every mark sits 18
    // units from the centre.
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(50, 50);
        p.rotate(i * 30);
        p.drawPoint(QPointF(0, -18));
        p.restore();
    }
}

void DrawPillow(QPainter& p, const QColor& c) {
    QPainterPath pillow;
    pillow.moveTo(14, 34);
    pillow.cubicTo(40, 26, 60, 26, 86, 34);
    pillow.cubicTo(90, 50, 90, 60, 86, 74);
    pillow.cubicTo(60, 82, 40, 82, 14, 74);
    pillow.cubicTo(10, 60, 10, 50, 14, 34);
    QLinearGradient g(0, 28, 0, 80);
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c.darker(110));
    p.setPen(QPen(c.darker(140), 1.2));
    p.setBrush(g);
    p.drawPath(pillow);
    p.setPen(QPen(c.darker(120), 0.8, Qt::DashLine));
    p.drawLine(QPointF(20, 54), QPointF(80, 54));
}

void DrawTea(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(28, 26, 44, 60), 4, 4);
    p.setBrush(QColor(212, 175, 55));
    p.drawRect(QRectF(26, 18, 48, 10));
    p.setBrush(QColor(250, 245, 225));
    p.drawEllipse(QRectF(36, 42, 28, 28));
    p.setPen(QPen(QColor(60, 120, 50), 2));
    p.drawLine(QPointF(44, 62), QPointF(56, 48));
    p.setBrush(QColor(90, 160, 70));
    p.drawEllipse(QRectF(50, 48, 8, 5));
}

void DrawLamp(QPainter& p, const QColor& c) {
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.drawLine(QPointF(50, 40), QPointF(50, 82));
    p.setPen(QPen(QColor(70, 70, 70), 1.2));
    p.setBrush(QColor(110, 110, 110));
    p.drawRoundedRect(QRectF(32, 80, 36, 8), 3, 3);
    // The glow is painted before the shade so that the shade covers its upper half and the light
    // seems to fall below it. Its alpha falls to zero at radius 30.
    QRadialGradient glow(50, 42, 30);
    glow.setColorAt(0, QColor(255, 250, 200, 180));
    glow.setColorAt(1, QColor(255, 250, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(20, 20, 60, 50));
    QPainterPath shade;
    shade.moveTo(36, 18);
    shade.lineTo(64, 18);
    shade.lineTo(74, 42);
    shade.lineTo(26, 42);
    shade.closeSubpath();
    p.setPen(QPen(c.darker(150), 1.2));
    p.setBrush(c);
    p.drawPath(shade);
}

void DrawPhone(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(170), 1.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(32, 10, 36, 80), 7, 7);
    QLinearGradient screen(0, 16, 0, 80);
    screen.setColorAt(0, QColor(40, 90, 160));
    screen.setColorAt(1, QColor(20, 40, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(35, 16, 30, 66), 3, 3);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QRectF(46, 84, 8, 4));
}

}  // namespace

// Returns a square picture, size by size. Only sizes of 250 or less get the tile layout below. The
// badge, when not empty, goes in the top right corner.
QImage DrawProductPicture(PictureKind kind, unsigned colour, int size, const QString& badge) {
    // A fresh QImage holds unset pixels and RGB32 has no alpha, so the backdrop must cover the
    // whole rect before anything else is drawn.
    QImage picture(size, size, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient backdrop(0, 0, 0, size);
    backdrop.setColorAt(0, QColor(252, 252, 250));
    backdrop.setColorAt(1, QColor(226, 228, 232));
    p.fillRect(picture.rect(), backdrop);

    // The grid transform applies only between save and restore, so the badge after it is placed in
    // pixels.
    p.save();
    // The tile shows only the upper part of its 250-pixel picture above its price strip, so
    // there the product sits smaller and higher; the details window shows the whole picture.
    if (size <= 250) {
        // For size 250 the grid becomes 0.68 * 250 = 170 pixels, shifted 40 right and 7.5 up. Grid
        // x 0 to 100 therefore lands on pixels 40 to 210, centred across the width.
        p.translate(size * 0.16, size * -0.03);
        p.scale(size * 0.68 / 100.0, size * 0.68 / 100.0);
    } else {
        // For size 310 the scale is 3.1 and the grid fills the whole picture.
        p.scale(size / 100.0, size / 100.0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    // A faint shadow under every product, in grid units, drawn before the product so that it sits
    // behind it.
    p.drawEllipse(QRectF(18, 84, 64, 8));
    // A QColor built from a QRgb ignores the top byte, so a colour such as 0x3366aa comes out
    // fully opaque.
    const QColor c(static_cast<QRgb>(colour));
    switch (kind) {
        case PictureKind::Shirt:
            // The lowest bit of the colour picks the sleeves: odd colours get long ones.
            DrawShirt(p, c, (colour & 1) != 0);
            break;
        case PictureKind::Dress:
            DrawDress(p, c);
            break;
        case PictureKind::Shoe:
            DrawShoe(p, c);
            break;
        case PictureKind::Bag:
            DrawBag(p, c);
            break;
        case PictureKind::Headphones:
            DrawHeadphones(p, c);
            break;
        case PictureKind::Mug:
            // Two mugs side by side, the right one lighter, at offsets 2 and 34, so their bodies
            // span x 20 to 50 and 52 to 82.
            DrawMug(p, c, 2);
            DrawMug(p, c.lighter(130), 34);
            break;
        case PictureKind::Snack:
            DrawSnack(p, c);
            break;
        case PictureKind::Bottle:
            DrawBottle(p, c);
            break;
        case PictureKind::Watch:
            DrawWatch(p, c);
            break;
        case PictureKind::Pillow:
            DrawPillow(p, c);
            break;
        case PictureKind::Tea:
            DrawTea(p, c);
            break;
        case PictureKind::Lamp:
            DrawLamp(p, c);
            break;
        case PictureKind::Phone:
            DrawPhone(p, c);
            break;
    }
    p.restore();

    if (!badge.isEmpty()) {
        // For size 250 the radius is 35, the centre (208, 42) and the font 23 pixels. For 310 they
        // are 44, (257.2, 52.8) and 29. The font never drops below 10 pixels.
        const int radius = size / 7;
        const QPointF centre(size - radius * 1.2, radius * 1.2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 40, 30));
        p.drawEllipse(centre, radius, radius);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(qMax(10, radius * 2 / 3));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2),
                   Qt::AlignCenter, badge);
    }
    // Ending the painter first makes sure every stroke is in the image before it is returned.
    p.end();
    return picture;
}

// Writes through a QBuffer into bytes. With progressive and optimized writing off, the output is a
// plain baseline JPEG. quality is the writer's 0 to 100 scale.
QByteArray EncodeJpeg(const QImage& picture, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(false);
    writer.setOptimizedWrite(false);
    // Converting to RGB32 gives the writer the same alpha-free input whatever format the caller's
    // image has.
    writer.write(picture.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

// Inserts comment segments between the first two bytes and the rest until the result is exactly
// bytes long. Input shorter than 2 bytes, or needing fewer than 4 extra bytes, is returned
// unchanged, because a segment cannot be smaller than its header.
std::string PaddedJpeg(const std::string& jpeg, std::size_t bytes) {
    // A comment segment: FF FE, a two-byte length counting itself, then up to 65,533 bytes.
    constexpr std::size_t kSegmentHeader = 4;
    constexpr std::size_t kLargestComment = 65533;
    if (jpeg.size() < 2 || jpeg.size() + kSegmentHeader > bytes)
        return jpeg;
    std::string padded = jpeg.substr(0, 2);
    std::size_t missing = bytes - jpeg.size();
    while (missing >= kSegmentHeader) {
        // Never leave less than a segment's header for the last one.
        std::size_t comment = std::min(missing - kSegmentHeader, kLargestComment);
        if (missing - kSegmentHeader - comment > 0 &&
            missing - kSegmentHeader - comment < kSegmentHeader)
            comment -= kSegmentHeader;
        // The length field counts its own two bytes plus the comment, so it never exceeds 65,535.
        const std::size_t length = comment + 2;
        padded += '\xFF';
        padded += '\xFE';
        // The length is written big-endian, high byte first.
        padded += static_cast<char>(length >> 8);
        padded += static_cast<char>(length & 0xFF);
        padded.append(comment, ' ');
        missing -= kSegmentHeader + comment;
    }
    // Everything after the start marker follows the padding unchanged.
    padded.append(jpeg, 2, std::string::npos);
    return padded;
}
