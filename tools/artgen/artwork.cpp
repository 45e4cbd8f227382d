/*
 * Draws every bitmap the program uses (tile and details backgrounds, buttons, splash, icon and an
 * animated chat badge) and encodes each as JPEG, PNG or GIF bytes. Each Draw function paints in 1x
 * coordinates on a canvas whose device pixel ratio is the requested scale. Plain then drops the
 * ratio, so the encoders see the full device-pixel grid. Every encoded picture is decoded again
 * and checked, the JPEGs by size only and the PNGs and the GIF pixel by pixel; a mismatch throws
 * std::runtime_error. DrawAllArtwork first demands the three fonts, then builds the named list.
 * The chat badge has its own pipeline: frames flattened onto a matte, one palette shared by all
 * frames, then index mapping.
 */
#include "artwork.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "encoders.h"
#include "gif_writer.h"

namespace artgen {

namespace {

// Carries every caption and notice except the splash title and the icon letter; RequireFont makes
// DrawAllArtwork throw when a request for it resolves to another family.
const QString kHei = QStringLiteral("WenQuanYi Zen Hei");
// Used for the splash title and the icon letter, so DrawDesktopIcons needs only this face.
const QString kSans = QStringLiteral("DejaVu Sans");
// Its Roman numeral two has the joining bars that the sans face leaves off.
const QString kSerif = QStringLiteral("DejaVu Serif");

// Passed to EncodeJpeg for the three JPEG backgrounds (HOMEBAK, HOMEBAK2, SPLASH).
constexpr int kJpegQuality = 92;

// Builds an opaque colour from 0xRRGGBB; QColor::fromRgb ignores any alpha byte in the value.
QColor Hex(QRgb rgb) {
    return QColor::fromRgb(rgb);
}

// Per-channel linear blend, alpha included, rounded to the nearest integer. For example, red 207
// mixed toward 232 at t = 0.55 gives 207 + 25 × 0.55 = 220.75, which rounds to 221. t = 0 returns
// a and t = 1 returns b.
QColor Mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Every picture is drawn in the coordinates of its 1x size. A 2x picture (for screens with a
// device pixel ratio of 2) is a canvas of twice the pixels whose device pixel ratio is 2: QPainter
// then draws the same shapes and texts at the finer resolution, and the pixel helpers below fill
// 2 x 2 blocks.
QImage Blank(int width, int height, QImage::Format format, int scale) {
    // The pixels are left as allocated. Every caller fills the whole image before drawing on it.
    QImage image(width * scale, height * scale, format);
    // With the ratio set, QPainter keeps taking 1x coordinates. At scale 2, for example, a 252 ×
    // 211 tile becomes a 504 × 422 pixel image.
    image.setDevicePixelRatio(scale);
    return image;
}

QImage Canvas(int width, int height, const QColor& fill, int scale) {
    QImage image = Blank(width, height, QImage::Format_ARGB32_Premultiplied, scale);
    image.fill(fill);
    return image;
}

// Rounds the ratio back to a whole factor; the pixel helpers use it to turn 1x coordinates into
// device pixels.
int ScaleOf(const QImage& image) {
    return static_cast<int>(std::lround(image.devicePixelRatio()));
}

// The device pixels of the 1x pixel (x, y).
void PaintPixel(QImage& image, int x, int y, const QColor& colour) {
    // At scale 2, the 1x pixel (3, 4) sets device pixels (6, 8), (7, 8), (6, 9) and (7, 9).
    // Callers keep x and y inside the 1x size.
    const int scale = ScaleOf(image);
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            image.setPixelColor(x * scale + dx, y * scale + dy, colour);
        }
    }
}

// The picture's own pixels, without the device pixel ratio, for the encoders.
QImage Plain(QImage image) {
    // Takes the image by value, so the drawn image keeps its ratio. The copy passed to the
    // encoders has ratio 1, so its real pixel size is the one written.
    image.setDevicePixelRatio(1.0);
    return image;
}

// Asks Qt which family a 20-pixel request actually resolves to. If Qt falls back to another face,
// the case-insensitive comparison fails and generation stops, instead of producing artwork drawn
// with a different font.
void RequireFont(const QString& family) {
    QFont font(family);
    font.setPixelSize(20);
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
        throw std::runtime_error("the font \"" + family.toStdString() +
                                 "\" is not installed; the artwork would not match");
    }
}

// Rounds the pixel height to whole pixels. It turns hinting off and prefers antialiasing so that
// outlines follow the design shapes. Callers that render small text directly (DrawButton,
// DrawChatFrame) switch full hinting back on afterwards.
QFont Face(const QString& family, double pixelHeight, bool bold, int stretch = QFont::Unstretched) {
    QFont font(family);
    font.setPixelSize(static_cast<int>(std::lround(pixelHeight)));
    font.setBold(bold);
    font.setStretch(stretch);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// One piece of text with its own face, so that a single line can mix families, as the splash title
// does.
struct TextRun {
    QString text;
    QFont face;
};

// Lays the runs side by side on the baseline y = 0. The pixel size given here overrides each
// face's own size, and every run gets the same absolute letter spacing. x advances by each run's
// horizontal advance, measured with that spacing, so the next run starts where the previous pen
// stopped.
QPainterPath RunsOutline(const std::vector<TextRun>& runs, int pixelSize, double spacing) {
    QPainterPath path;
    double x = 0.0;
    for (const TextRun& run : runs) {
        QFont font = run.face;
        font.setPixelSize(pixelSize);
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        path.addText(x, 0, font, run.text);
        x += QFontMetricsF(font).horizontalAdvance(run.text);
    }
    return path;
}

// Large texts are drawn as outlines fitted so that their ink fills the given box exactly: the
// height sets the size, the letter spacing takes up most of the width difference and a slight
// horizontal scale the rest.
QPainterPath FittedText(const std::vector<TextRun>& runs, const QRectF& ink) {
    // Outlines are built at 100 pixels and then transformed into place. Because RunsOutline
    // replaces the face's pixel size, only its family, weight and stretch affect the result.
    constexpr int kDesignSize = 100;
    const QRectF plainBox = RunsOutline(runs, kDesignSize, 0.0).boundingRect();
    // Maps design units to box pixels by height. For example, a 21-pixel-high ink box over a
    // 70-unit outline gives a scale of 0.3.
    const double scale = ink.height() / plainBox.height();
    // Counts characters across all runs, minus one, as the places where spacing applies. The
    // splash title's 6 + 1 characters give 6 gaps. Sizes are counted in UTF-16 units.
    int gaps = -1;
    for (const TextRun& run : runs) {
        gaps += static_cast<int>(run.text.size());
    }
    double spacing = 0.0;
    if (gaps > 0) {
        // The per-gap spacing that would make the unscaled width match the box at this scale. For
        // example, an 89-pixel box at scale 0.3 is 296.7 units; with a plain width of 260 units,
        // (296.7 − 260) / 6 ≈ 6.1 units per gap.
        spacing = (ink.width() / scale - plainBox.width()) / gaps;
        // Limits the spacing to between −4 and 35 design units. Whatever width remains after this
        // is taken up by the horizontal scale below.
        spacing = std::clamp(spacing, -0.04 * kDesignSize, 0.35 * kDesignSize);
    }
    // Rebuilt with the chosen spacing, because the ink bounds change with it.
    const QPainterPath spaced = RunsOutline(runs, kDesignSize, spacing);
    const QRectF box = spaced.boundingRect();
    // Applied to points in reverse order: the outline is first moved so that its ink corner sits
    // at the origin, then scaled separately in x and y, then moved to the box's corner. The ink
    // therefore covers the box exactly.
    QTransform place;
    place.translate(ink.left(), ink.top());
    place.scale(ink.width() / box.width(), ink.height() / box.height());
    place.translate(-box.left(), -box.top());
    return place.map(spaced);
}

// Fits a single run in one face.
QPainterPath FittedText(const QString& text, const QFont& face, const QRectF& ink) {
    return FittedText(std::vector<TextRun>{{text, face}}, ink);
}

// Ink boxes in the pictures are given as inclusive pixel ranges.
QRectF InkBox(int left, int top, int right, int bottom) {
    // For example, InkBox(63, 78, 205, 102) covers 143 × 25 pixels starting at (63, 78).
    return QRectF(left, top, right - left + 1, bottom - top + 1);
}

// `weight` thickens the strokes by outlining them in the same colour: the Hei face has no bold
// cut, and outlines of synthetic bold come out regular.
void FillText(QPainter& painter, const QPainterPath& path, const QColor& colour,
              double weight = 0.0) {
    // save and restore keep the pen and brush from leaking into the caller's painter. A pen of
    // width `weight` strokes the outline, so each stroke grows by half the weight on both sides.
    painter.save();
    if (weight > 0.0) {
        painter.setPen(QPen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(colour);
    painter.drawPath(path);
    painter.restore();
}

// Small texts (button captions) keep the font's own rasterisation, centred by their ink.
void CentredCaption(QPainter& painter, const QRectF& area, const QString& text, const QFont& font,
                    const QColor& colour, const QColor& relief, const QPointF& reliefOffset) {
    // Centres the glyphs' tight ink box on the area, then rounds the origin to whole pixels so
    // that hinted glyphs land on the pixel grid.
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(text);
    const QPointF origin(std::round(area.center().x() - ink.center().x()),
                         std::round(area.center().y() - ink.center().y()));
    painter.save();
    painter.setFont(font);
    // The relief is drawn first so that the caption covers it. It is skipped when fully
    // transparent, as it is for the go-and-see and join styles.
    if (relief.alpha() > 0) {
        painter.setPen(relief);
        painter.drawText(origin + reliefOffset, text);
    }
    painter.setPen(colour);
    painter.drawText(origin, text);
    painter.restore();
}

// Both ends are included.
void PaintRow(QImage& image, int y, int left, int right, const QColor& colour) {
    for (int x = left; x <= right; ++x) {
        PaintPixel(image, x, y, colour);
    }
}

// Both ends are included.
void PaintColumn(QImage& image, int x, int top, int bottom, const QColor& colour) {
    for (int y = top; y <= bottom; ++y) {
        PaintPixel(image, x, y, colour);
    }
}

// A rectangular ring `inset` pixels inside the rectangle (left, top)-(right, bottom).
void PaintRing(QImage& image, int left, int top, int right, int bottom, int inset,
               const QColor& colour, bool withBottom = true) {
    // With withBottom false the ring stays open at the bottom. For example, inset 1 on 0..251
    // paints row 1 from x = 1 to x = 250.
    PaintRow(image, top + inset, left + inset, right - inset, colour);
    if (withBottom) {
        PaintRow(image, bottom - inset, left + inset, right - inset, colour);
    }
    PaintColumn(image, left + inset, top + inset, bottom - inset, colour);
    PaintColumn(image, right - inset, top + inset, bottom - inset, colour);
}

// Covers the full 1x width.
void PaintVerticalBand(QImage& image, int top, int bottom, const QColor& first,
                       const QColor& last) {
    for (int y = top; y <= bottom; ++y) {
        // t runs from 0 on the top row to 1 on the bottom row. For the band 168..210, row 189 gets
        // t = 0.5. A one-row band uses `first`.
        const double t = bottom == top ? 0.0 : double(y - top) / double(bottom - top);
        PaintRow(image, y, 0, image.width() / ScaleOf(image) - 1, Mix(first, last, t));
    }
}

// Fully transparent pixels get the colour of their nearest painted neighbour in the row, so that
// a scaler that ignores alpha never pulls a black fringe into the edges.
QImage Bleed(const QImage& premultiplied) {
    // Converted to straight (non-premultiplied) ARGB32, so the colour channels hold real colours
    // that can be copied.
    QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Finds the leftmost visible pixel of the row. A row with none is left as it is.
        int nearest = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) > 0) {
                nearest = x;
                break;
            }
        }
        if (nearest < 0) {
            continue;
        }
        // Pixels before the first visible one take its colour. Later gaps take the colour of the
        // last visible pixel to their left.
        QRgb carry = row[nearest];
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) {
                // The mask keeps only the colour, so the pixel stays fully transparent.
                row[x] = carry & 0x00FFFFFFu;
            } else {
                carry = row[x];
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Tile backgrounds

constexpr int kTileWidth = 252;
constexpr int kTileHeight = 211;
constexpr int kBandTop = 168;
constexpr int kBandBottom = 210;
const QColor kTileGrey = Hex(0xE8E8E8);
const QColor kNoticeGrey = Hex(0xCDCDCD);

QImage TileBackground(const QColor& frame, int frameWidth, int scale) {
    // RGB32 has no alpha, so tiles are always opaque.
    QImage image = Blank(kTileWidth, kTileHeight, QImage::Format_RGB32, scale);
    image.fill(kTileGrey);
    // The frame surrounds the picture area only; its innermost pixel fades into the grey so the
    // edge reads as soft.
    for (int ring = 0; ring < frameWidth; ++ring) {
        // Rings 0 to frameWidth − 1 use the frame colour. The ring at frameWidth is the frame
        // colour mixed 55% toward the grey. The band painted afterwards covers rows from kBandTop
        // down, so the frame's sides end at the band.
        PaintRing(image, 0, 0, kTileWidth - 1, kBandTop + frameWidth, ring, frame, false);
    }
    PaintRing(image, 0, 0, kTileWidth - 1, kBandTop + frameWidth, frameWidth,
              Mix(frame, kTileGrey, 0.55), false);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The loading notice fitted into a fixed ink box; it sits on both tile backgrounds.
    FillText(painter,
             FittedText(QString::fromUtf8("下载图片..."), Face(kHei, 24, true),
                        InkBox(63, 78, 205, 102)),
             kNoticeGrey);
    return image;
}

QImage DrawHomebak(int scale) {
    // The in-stock tile: a 1-pixel frame and a red band that darkens downward.
    QImage image = TileBackground(Hex(0xCF8B87), 1, scale);
    PaintVerticalBand(image, kBandTop, kBandBottom, Hex(0xF03413), Hex(0xD12D1B));
    return image;
}

QImage DrawHomebak2(int scale) {
    // The sold-out tile: a grey 2-pixel frame and a flat grey band.
    QImage image = TileBackground(Hex(0x9E9C98), 2, scale);
    PaintVerticalBand(image, kBandTop, kBandBottom, Hex(0x9D9B9A), Hex(0x9D9B9A));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset offsets the 1-pixel pen used below, which adds 0.5 on every side. The
    // ink then covers the inclusive box 154..243 × 179..199.
    const QPainterPath text = FittedText(QString::fromUtf8("卖光了.."), Face(kHei, 21, true),
                                         InkBox(154, 179, 243, 199).adjusted(0.5, 0.5, -0.5, -0.5));
    // A darker copy offset one pixel down and to the right, drawn first, serves as the shadow
    // under the white text.
    FillText(painter, text.translated(1, 1), Hex(0x8A8887), 1.0);
    FillText(painter, text, Qt::white, 1.0);
    return image;
}

QImage DrawHomebak1(int scale) {
    // Written straight in straight-alpha form: premultiplying would round the colour.
    QImage image = Blank(250, 25, QImage::Format_RGBA8888, scale);
    // Format_RGBA8888 stores every pixel exactly as (117, 117, 116, 163). Png later compares in
    // this same format.
    image.fill(QColor(117, 117, 116, 163));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Buttons

struct ButtonStyle {
    // The size in 1x pixels; the canvas scale multiplies it.
    QSize size;
    // Corner radius. The rim and inner shapes are inset from it by 0.5 or 1.
    double radius;
    QColor top;
    QColor bottom;
    QColor border;
    QString caption;
    QColor captionColour;
    double captionPixels;
    QColor relief;         // a 1-pixel echo of the caption, for an engraved look
    QPointF reliefOffset;  // where the echo lies
    bool softEdge;         // an outer ring at partial opacity instead of a hard border
};

// Paints the body, then the edge, then the shine, then the caption, onto a transparent canvas.
QImage DrawButton(const ButtonStyle& style, int scale) {
    const int w = style.size.width();
    const int h = style.size.height();
    QImage image = Canvas(w, h, Qt::transparent, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Runs vertically over the full height, from `top` to `bottom`.
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0.0, style.top);
    fill.setColorAt(1.0, style.bottom);

    const QRectF outer(0, 0, w, h);
    QPainterPath shape;
    shape.addRoundedRect(outer, style.radius, style.radius);
    // The whole shape is filled at alpha 105 at the top and 125 at the bottom. Then the shape
    // inset by 1 pixel is filled opaque, which leaves a translucent 1-pixel rim.
    if (style.softEdge) {
        QLinearGradient halo(0, 0, 0, h);
        QColor top = style.top;
        QColor bottom = style.bottom;
        top.setAlpha(105);
        bottom.setAlpha(125);
        halo.setColorAt(0.0, top);
        halo.setColorAt(1.0, bottom);
        painter.fillPath(shape, halo);
        QPainterPath inner;
        inner.addRoundedRect(outer.adjusted(1, 1, -1, -1), style.radius - 1, style.radius - 1);
        painter.fillPath(inner, fill);
    } else {
        // The 1-pixel border is stroked on a path inset by half a pixel, so that the pen lies
        // wholly inside the button.
        painter.fillPath(shape, fill);
        QPainterPath rim;
        rim.addRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), style.radius - 0.5,
                           style.radius - 0.5);
        painter.setPen(QPen(style.border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rim);
    }
    // A thin light line under the top edge gives the button its slight bulge.
    painter.save();
    // Clipping to the shape keeps the shine from spilling past the rounded corners.
    painter.setClipPath(shape);
    QLinearGradient shine(0, 0, w, 0);
    shine.setColorAt(0.0, QColor(255, 255, 255, 0));
    shine.setColorAt(0.5, QColor(255, 255, 255, 150));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(QPen(QBrush(shine), 1.0));
    // Drawn at y = 1.5, the middle of the second pixel row, between the corner arcs. It is
    // brightest at the centre, where alpha is 150.
    painter.drawLine(QPointF(style.radius, 1.5), QPointF(w - style.radius, 1.5));
    painter.restore();

    QFont font = Face(kHei, style.captionPixels, true);
    // Small captions keep full hinting so that their strokes stay crisp.
    font.setHintingPreference(QFont::PreferFullHinting);
    // Trimming half a pixel from the bottom moves the centre up a quarter pixel, which can change
    // the whole pixel that the rounding picks.
    CentredCaption(painter, outer.adjusted(0, 0, 0, -0.5), style.caption, font, style.captionColour,
                   style.relief, style.reliefOffset);
    // The painter must release the image before Bleed converts it.
    painter.end();
    return Bleed(image);
}

// 82 × 29 with a translucent orange border (alpha 190); the transparent relief means no echo is
// drawn.
ButtonStyle GoAndSee(const QColor& top, const QColor& bottom) {
    return ButtonStyle{QSize(82, 29),
                       7.0,
                       top,
                       bottom,
                       QColor(0xD9, 0x8E, 0x00, 190),
                       QString::fromUtf8("去看看"),
                       Hex(0x780C00),
                       16,
                       Qt::transparent,
                       QPointF(0, 1),
                       false};
}

// 63 × 31, a slightly larger caption than go-and-see, also without an echo.
ButtonStyle Join(const QColor& top, const QColor& bottom) {
    return ButtonStyle{QSize(63, 31),
                       7.0,
                       top,
                       bottom,
                       QColor(0xD4, 0x86, 0x00, 190),
                       QString::fromUtf8("参团"),
                       Hex(0x6B0000),
                       17,
                       Qt::transparent,
                       QPointF(0, 1),
                       false};
}

// 57 × 21 with the soft edge instead of a border, white text and a faint blue echo one pixel below
// it.
ButtonStyle Exit(const QColor& top, const QColor& bottom) {
    return ButtonStyle{QSize(57, 21),
                       6.0,
                       top,
                       bottom,
                       Qt::transparent,
                       QString::fromUtf8("退出"),
                       Qt::white,
                       13,
                       QColor(0x1E, 0x5A, 0xA8, 80),
                       QPointF(0, 1),
                       true};
}

// ---------------------------------------------------------------------------------------------
// Details window backgrounds

constexpr int kDetailsWidth = 530;
constexpr int kDetailsHeight = 250;

QImage DetailsBackground(const QColor& band, const QColor& placeholderFrame, int scale) {
    // Filled opaque and given a grey 1-pixel border on its outermost ring.
    QImage image = Blank(kDetailsWidth, kDetailsHeight, QImage::Format_ARGB32, scale);
    image.fill(Hex(0xFFFCFB));
    PaintRing(image, 0, 0, kDetailsWidth - 1, kDetailsHeight - 1, 0, Hex(0x666666));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Price band behind the price and the join button; it runs into the picture frame.
    painter.fillRect(QRect(1, 1, 211, 47), band);

    // Pale panel behind the original price, discount and saving, with hairline dividers between
    // its three columns.
    const QRect panel(9, 49, 201, 59);
    // QRect(9, 49, 201, 59) covers x 9..209 and y 49..107. Its outline is inset by half a pixel so
    // that the pen stays inside the panel.
    painter.fillRect(panel, Hex(0xFFF7AD));
    painter.setPen(QPen(Hex(0xF3E38C), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(Hex(0xF1DF86), 1.0));
    // x = 83.5 and x = 134.5 are the centres of pixel columns 83 and 134, so each divider is
    // exactly one column wide.
    painter.drawLine(QPointF(83.5, 58), QPointF(83.5, 99));
    painter.drawLine(QPointF(134.5, 58), QPointF(134.5, 99));

    // Dotted separators above the stock message and above the countdown row.
    painter.setPen(QPen(Hex(0xE9DCD8), 1.0, Qt::DotLine));
    // Half-pixel y values put each dotted line on a single pixel row (166 and 215).
    painter.drawLine(QPointF(9, 166.5), QPointF(209, 166.5));
    painter.drawLine(QPointF(9, 215.5), QPointF(209, 215.5));

    // Picture placeholder: a 3-pixel frame round a light grey well with the loading notice.
    const QRect frame(211, 1, 318, 213);
    // Covers x 211..528 and y 1..213, inside the 1-pixel border.
    painter.fillRect(frame, placeholderFrame);
    const QRect well = frame.adjusted(3, 3, -3, -3);
    painter.fillRect(well, Hex(0xE2E2E2));
    // The well spans 214..525 × 4..210, so its integer centre is (369, 107) and the notice box is
    // 287..453 × 94..120.
    const QRectF notice(well.center().x() - 82, well.center().y() - 13, 166, 26);
    FillText(painter, FittedText(QString::fromUtf8("下载图片....."), Face(kHei, 24, true), notice),
             Hex(0xC6C6C6));
    painter.end();
    return image;
}

QImage DrawItembak(int scale) {
    // The in-stock look: the red band with a red picture frame.
    return DetailsBackground(Hex(0xF23213), Hex(0xF23213), scale);
}

QImage DrawItembak2(int scale) {
    // The sold-out look: grey band and frame, plus the sold-out text painted over the join
    // button's place.
    QImage image = DetailsBackground(Hex(0x9E9C9A), Hex(0x9E9C9A), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Where the join button sits in the in-stock look.
    const QPainterPath text = FittedText(QString::fromUtf8("卖光了"), Face(kHei, 22, true),
                                         InkBox(148, 13, 203, 34).adjusted(0.5, 0.5, -0.5, -0.5));
    FillText(painter, text.translated(1, 1), Hex(0x858381), 1.0);
    FillText(painter, text, Qt::white, 1.0);
    return image;
}

// ---------------------------------------------------------------------------------------------
// Splash and icon

QImage DrawSplash(int scale) {
    // An opaque white 380 × 150 image with a dark border on its outermost ring.
    QImage image = Blank(380, 150, QImage::Format_RGB32, scale);
    image.fill(Qt::white);
    PaintRing(image, 0, 0, 379, 149, 0, Hex(0x343434));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The title is two runs in different faces, fitted together into an 89 × 21 box.
    FillText(painter,
             FittedText({{QStringLiteral("Zorvia"), Face(kSans, 21, true, QFont::Condensed)},
                         {QString::fromUtf8("Ⅱ"), Face(kSerif, 21, true)}},
                        InkBox(39, 37, 127, 57)),
             Qt::black);
    // A short crimson rule under the title, fading out to the right.
    QLinearGradient rule(39, 0, 200, 0);
    rule.setColorAt(0.0, Hex(0xC8102E));
    rule.setColorAt(1.0, QColor(0xC8, 0x10, 0x2E, 0));
    // The rectangle's 161-pixel width matches the gradient's span from x = 39 to x = 200, so it
    // fades to fully transparent exactly at its right end.
    painter.fillRect(QRectF(39, 63, 161, 2), rule);
    // The loading line uses the regular weight, fitted into 228 × 23 pixels.
    FillText(painter,
             FittedText(QString::fromUtf8("数据正在加载... ..."), Face(kHei, 23, false),
                        InkBox(95, 82, 322, 104)),
             Hex(0x8C8C8C));
    return image;
}

// Drawn on a 48-pixel design grid and scaled, so that every size shows the same picture; at 48
// the scale is 1 and the pixels are those of the packaged icon.
QImage DrawIcon(int size = 48) {
    // The canvas always has ratio 1 because `size` already carries the resolution. DrawAllArtwork
    // passes 48 × scale.
    QImage image = Canvas(size, size, Qt::transparent, 1);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on, coordinates are on the 48-unit grid. For example, at size 96 each unit is 2
    // pixels.
    painter.scale(size / 48.0, size / 48.0);
    const QRectF square(1, 1, 46, 46);
    QPainterPath shape;
    shape.addRoundedRect(square, 10, 10);
    QLinearGradient fill(0, 1, 0, 47);
    fill.setColorAt(0.0, Hex(0xE3254B));
    fill.setColorAt(1.0, Hex(0xA80D2C));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(0x70, 0x05, 0x18, 150), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The rim is inset half a unit so that the 1-unit pen lies inside the filled square, with its
    // radius reduced to match.
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
    painter.drawLine(QPointF(10, 2.5), QPointF(38, 2.5));
    const QPainterPath glyph =
        FittedText(QStringLiteral("Z"), Face(kSans, 30, true), QRectF(13, 10, 22, 27));
    // A translucent dark copy 1.2 units lower serves as a shadow under the light letter.
    FillText(painter, glyph.translated(0, 1.2), QColor(0x5A, 0x00, 0x12, 120));
    FillText(painter, glyph, Hex(0xFFF3D6));
    painter.end();
    // Bleed also returns straight ARGB32, which Png compares against its decoded copy.
    return Bleed(image);
}

// ---------------------------------------------------------------------------------------------
// Chat button

constexpr int kChatWidth = 77;
constexpr int kChatHeight = 19;
// Palette index reserved for transparency; EncodeChat shifts the opaque colours past it.
constexpr int kChatTransparent = 65;
// The palette size. Median cut is asked for one colour fewer, to leave room for the transparent
// slot.
constexpr int kChatColours = 128;
// One frame per entry, in hundredths of a second. One loop lasts 290 hundredths, that is 2.9 s.
const std::array<int, 7> kChatDelays = {100, 50, 10, 10, 10, 10, 100};
const QColor kChatMatte = Hex(0xFFFCFB);  // the details window's background under the badge

// Frames differ only in mascotLift, which raises the mascot's centre. A lift of 2 moves it up 2
// pixels.
QImage DrawChatFrame(double mascotLift, int scale) {
    QImage image = Canvas(kChatWidth, kChatHeight, Qt::transparent, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The half-pixel edges make the 1-pixel outline fall on whole pixel rows and columns.
    const QRectF badge(5.5, 1.5, 71, 16);
    QLinearGradient fill(0, badge.top(), 0, badge.bottom());
    fill.setColorAt(0.0, Hex(0xFFFBDD));
    fill.setColorAt(1.0, Hex(0xFFEDA0));
    painter.setBrush(fill);
    painter.setPen(QPen(Hex(0xF08A12), 1.0));
    painter.drawRoundedRect(badge, 8, 8);

    QFont font = Face(kHei, 12, true);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Centred in the area to the right of the mascot.
    CentredCaption(painter, QRectF(21, 1.5, 54, 16), QString::fromUtf8("和我联系"), font,
                   Hex(0xE0201B), Qt::transparent, QPointF());

    // The mascot: a round blue face that hops.
    const QPointF centre(9.5, 10.0 - mascotLift);
    const double radius = 7.5;
    QRadialGradient face(centre + QPointF(-2.2, -2.6), radius * 1.5);
    face.setColorAt(0.0, Hex(0x9AD4FF));
    face.setColorAt(0.55, Hex(0x3C95EA));
    face.setColorAt(1.0, Hex(0x1C64C4));
    painter.setBrush(face);
    painter.setPen(QPen(Hex(0x15509E), 1.0));
    painter.drawEllipse(centre, radius - 0.5, radius - 0.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre + QPointF(-2.6, -1.4), 1.9, 2.2);
    painter.drawEllipse(centre + QPointF(2.6, -1.4), 1.9, 2.2);
    painter.setBrush(Hex(0x0E2A50));
    painter.drawEllipse(centre + QPointF(-2.2, -1.0), 1.0, 1.2);
    painter.drawEllipse(centre + QPointF(3.0, -1.0), 1.0, 1.2);
    QPainterPath smile;
    smile.moveTo(centre + QPointF(-3.0, 2.4));
    smile.quadTo(centre + QPointF(0, 5.2), centre + QPointF(3.0, 2.4));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(smile);
    painter.end();
    return image;
}

// Colours of a frame with every pixel at least half covered laid onto the matte; the rest is the
// transparent colour (kept as the invalid value 0).
std::vector<QRgb> Flatten(const QImage& premultiplied) {
    // Expects ARGB32_Premultiplied, the format Canvas makes, because it reads scan lines as QRgb.
    // The output is row-major in device pixels.
    std::vector<QRgb> pixels;
    pixels.reserve(static_cast<size_t>(premultiplied.width()) *
                   static_cast<size_t>(premultiplied.height()));
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            // Pixels less than half covered become the marker 0. qRgb below always sets alpha 255,
            // so an opaque colour never equals 0.
            if (a < 128) {
                pixels.push_back(0);
                continue;
            }
            auto over = [a](int premul, int matte) {
                // Composites over the matte using the premultiplied channel. For example, with a =
                // 200, premultiplied red 180 and matte red 255: 180 + (255 × 55 + 127) / 255 = 180
                // + 55 = 235.
                return premul + (matte * (255 - a) + 127) / 255;
            };
            pixels.push_back(qRgb(over(qRed(p), kChatMatte.red()),
                                  over(qGreen(p), kChatMatte.green()),
                                  over(qBlue(p), kChatMatte.blue())));
        }
    }
    return pixels;
}

// Median cut over the opaque colours of all frames, weighted by how often each occurs.
std::vector<QRgb> MedianCut(const std::map<QRgb, int>& histogram, size_t wanted) {
    struct Entry {
        QRgb colour;
        int count;
    };
    using Box = std::vector<Entry>;
    // Starts from one box holding every colour, each paired with its pixel count.
    std::vector<Box> boxes(1);
    for (const auto& [colour, count] : histogram) {
        boxes[0].push_back({colour, count});
    }
    auto channel = [](QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); };
    while (boxes.size() < wanted) {
        int best = -1;
        long long bestScore = 0;
        int bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box with one colour cannot be split. A box whose ranges are all zero scores 0 and
            // is never chosen either.
            if (boxes[i].size() < 2) {
                continue;
            }
            long long total = 0;
            for (const Entry& e : boxes[i]) {
                total += e.count;
            }
            for (int k = 0; k < 3; ++k) {
                int lo = 255;
                int hi = 0;
                for (const Entry& e : boxes[i]) {
                    lo = std::min(lo, channel(e.colour, k));
                    hi = std::max(hi, channel(e.colour, k));
                }
                // Squared channel range times the pixel count, so wide boxes of frequent colours
                // split first.
                const long long score = static_cast<long long>(hi - lo) * (hi - lo) * total;
                if (score > bestScore) {
                    bestScore = score;
                    best = static_cast<int>(i);
                    bestChannel = k;
                }
            }
        }
        // Stops early when no box can be split. The palette can then be shorter than `wanted`.
        if (best < 0) {
            break;
        }
        Box& box = boxes[static_cast<size_t>(best)];
        std::sort(box.begin(), box.end(), [&](const Entry& a, const Entry& b) {
            return channel(a.colour, bestChannel) < channel(b.colour, bestChannel);
        });
        long long total = 0;
        for (const Entry& e : box) {
            total += e.count;
        }
        long long running = 0;
        size_t cut = 1;
        // Cuts after the first entry at which the running count reaches half the total, with at
        // least one entry kept on each side. For example, counts 5, 1, 1, 3 (total 10) cut after
        // the first entry: {5} and {1, 1, 3}.
        for (size_t i = 0; i + 1 < box.size(); ++i) {
            running += box[i].count;
            cut = i + 1;
            if (running * 2 >= total) {
                break;
            }
        }
        Box upper(box.begin() + static_cast<long>(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes) {
        long long r = 0, g = 0, b = 0, n = 0;
        for (const Entry& e : box) {
            r += static_cast<long long>(qRed(e.colour)) * e.count;
            g += static_cast<long long>(qGreen(e.colour)) * e.count;
            b += static_cast<long long>(qBlue(e.colour)) * e.count;
            n += e.count;
        }
        // Each palette colour is the count-weighted mean of its box, rounded to the nearest
        // integer.
        palette.push_back(qRgb(static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                               static_cast<int>((b + n / 2) / n)));
    }
    return palette;
}

int Nearest(const std::vector<QRgb>& palette, QRgb colour) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(colour);
        const int dg = qGreen(palette[i]) - qGreen(colour);
        const int db = qBlue(palette[i]) - qBlue(colour);
        // Squared differences weighted 3 : 4 : 2 for red, green and blue. A difference of 10 in
        // red alone costs 300; in green alone it costs 400. On a tie the lower index wins.
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

QByteArray EncodeChat(int scale) {
    std::vector<std::vector<QRgb>> frames;
    for (size_t i = 0; i < kChatDelays.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        // Frames are numbered from 1. The fourth and sixth frames have the mascot lifted.
        const bool hop = number == 4 || number == 6;
        frames.push_back(Flatten(DrawChatFrame(hop ? 2.0 : 0.0, scale)));
    }
    // Counts opaque pixels across every frame, so all frames share one palette.
    std::map<QRgb, int> histogram;
    for (const auto& frame : frames) {
        for (QRgb p : frame) {
            if (p != 0) {
                ++histogram[p];
            }
        }
    }
    const std::vector<QRgb> opaque = MedianCut(histogram, kChatColours - 1);

    GifAnimation gif;
    gif.width = kChatWidth * scale;
    gif.height = kChatHeight * scale;
    gif.transparentIndex = kChatTransparent;
    gif.loopCount = 0;
    gif.palette.assign(kChatColours, qRgb(0, 0, 0));
    // Palette slots in order, skipping the transparent one.
    std::vector<int> slotOf(opaque.size());
    // Opaque colour i goes to slot i below 65 and to slot i + 1 from there on. With 127 colours,
    // the slots 0..64 and 66..127 fill all 128 entries.
    for (size_t i = 0, slot = 0; i < opaque.size(); ++i, ++slot) {
        if (static_cast<int>(slot) == kChatTransparent) {
            ++slot;
        }
        slotOf[i] = static_cast<int>(slot);
        gif.palette[slot] = opaque[i];
    }
    // The transparent slot holds the matte colour, so a reader that ignores transparency shows the
    // details window's background there. Slots without a colour stay black.
    gif.palette[kChatTransparent] = kChatMatte.rgb();
    for (size_t i = 0; i < frames.size(); ++i) {
        GifFrame frame;
        frame.delayHundredths = kChatDelays[i];
        for (QRgb p : frames[i]) {
            // Marked pixels become the transparent index. Every other pixel takes the slot of its
            // nearest palette colour.
            frame.indices.push_back(static_cast<unsigned char>(
                p == 0 ? kChatTransparent : slotOf[static_cast<size_t>(Nearest(opaque, p))]));
        }
        gif.frames.push_back(std::move(frame));
    }
    QByteArray bytes = EncodeGif(gif);

    // Read it back the way the program will and compare every pixel of every frame.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Reads the frames in order, one read per frame.
    QImageReader reader(&buffer, "gif");
    for (size_t i = 0; i < gif.frames.size(); ++i) {
        const QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (decoded.size() != QSize(gif.width, gif.height)) {
            throw std::runtime_error("the chat button does not read back");
        }
        for (int y = 0; y < gif.height; ++y) {
            for (int x = 0; x < gif.width; ++x) {
                const int index =
                    gif.frames[i].indices[static_cast<size_t>(y) * static_cast<size_t>(gif.width) +
                                          static_cast<size_t>(x)];
                const QRgb want = index == kChatTransparent
                                      ? 0u
                                      : (gif.palette[static_cast<size_t>(index)] | 0xFF000000u);
                const QRgb got = decoded.pixel(x, y);
                // A transparent index must decode with alpha 0. Any other index must decode to
                // exactly its palette colour at full alpha.
                if ((qAlpha(want) == 0 && qAlpha(got) != 0) || (qAlpha(want) != 0 && got != want)) {
                    throw std::runtime_error("the chat button reads back with other pixels");
                }
            }
        }
    }
    return bytes;
}

// JPEG is lossy, so only the decoded size is checked.
QByteArray Jpeg(const QImage& drawn) {
    const QImage image = Plain(drawn);
    QByteArray bytes = EncodeJpeg(image, kJpegQuality);
    if (DecodeJpeg(bytes).size() != image.size()) {
        throw std::runtime_error("a JPEG does not read back");
    }
    return bytes;
}

// The decoded PNG must equal the image pixel for pixel, with both sides compared in RGBA8888.
QByteArray Png(const QImage& drawn, bool interlaced) {
    const QImage image = Plain(drawn);
    QByteArray bytes = EncodePng(image, interlaced);
    const QImage back = QImage::fromData(bytes, "png").convertToFormat(QImage::Format_RGBA8888);
    const QImage want = image.convertToFormat(QImage::Format_RGBA8888);
    if (back != want) {
        throw std::runtime_error("a PNG does not read back as drawn");
    }
    return bytes;
}

}  // namespace

std::vector<Artwork> DrawAllArtwork(int scale) {
    // All three fonts are checked before anything is drawn. Any throw, here or from an encoder,
    // ends the whole call without returning a list.
    RequireFont(kHei);
    RequireFont(kSans);
    RequireFont(kSerif);
    std::vector<Artwork> all;
    // Scale 1 keeps the bare names. Scale 2, for example, turns HOMEBAK into HOMEBAK@2X.
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1X").arg(scale);
    auto add = [&all, &suffix](const char* name, Container container, QByteArray bytes,
                               const char* caption) {
        all.push_back({QString::fromLatin1(name) + suffix, container, std::move(bytes),
                       QString::fromUtf8(caption)});
    };
    add("HOMEBAK", Container::Jpeg, Jpeg(DrawHomebak(scale)), "tile background, in stock");
    add("HOMEBAK2", Container::Jpeg, Jpeg(DrawHomebak2(scale)), "tile background, sold out");
    add("HOMEBAK1", Container::PngInterlaced, Png(DrawHomebak1(scale), true), "price-row shade");
    add("BUT1", Container::PngInterlaced,
        Png(DrawButton(GoAndSee(Hex(0xFFF06A), Hex(0xFFCF0A)), scale), true), "go-and-see button");
    add("BUT2", Container::PngInterlaced,
        Png(DrawButton(GoAndSee(Hex(0xFFDE25), Hex(0xFFA801)), scale), true), "go-and-see, hover");
    add("C1", Container::Png, Png(DrawButton(Join(Hex(0xFFEF65), Hex(0xFFD30A)), scale), false),
        "join button");
    add("C2", Container::Png, Png(DrawButton(Join(Hex(0xFFDC23), Hex(0xFFB000)), scale), false),
        "join button, hover");
    add("D1", Container::Png, Png(DrawButton(Exit(Hex(0x6BAEEF), Hex(0x62A3ED)), scale), false),
        "exit button");
    add("D2", Container::Png, Png(DrawButton(Exit(Hex(0x5EA0EC), Hex(0x3D85D9)), scale), false),
        "exit button, hover");
    // Encoded once and used for two entries, so ITEMBAK and FRMITEM_BACK carry identical bytes.
    const QByteArray itembak = Png(DrawItembak(scale), false);
    add("ITEMBAK", Container::Png, itembak, "details background, in stock");
    add("ITEMBAK2", Container::Png, Png(DrawItembak2(scale), false),
        "details background, sold out");
    add("SPLASH", Container::Jpeg, Jpeg(DrawSplash(scale)), "splash background");
    add("FRMITEM_BACK", Container::Png, itembak, "details window, initial background");
    add("CHAT", Container::Gif, EncodeChat(scale), "chat button (7 frames)");
    // Passes the icon size already multiplied by the scale, because DrawIcon draws on a canvas of
    // ratio 1.
    add("ICON", Container::Png, Png(DrawIcon(48 * scale), false), "application icon");
    return all;
}

std::vector<Artwork> DrawDesktopIcons() {
    // Only the sans face is checked, because the icon uses no other font.
    RequireFont(kSans);
    std::vector<Artwork> icons;
    for (const int size : kDesktopIconSizes) {
        // Each file name carries the icon's size in pixels. Each size is drawn on the same 48-unit
        // grid, then encoded and checked as a PNG.
        icons.push_back({QStringLiteral("zorvia-%1.png").arg(size), Container::Png,
                         Png(DrawIcon(size), false), QStringLiteral("desktop icon %1").arg(size)});
    }
    return icons;
}

}  // namespace artgen
