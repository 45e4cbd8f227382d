// Finding the program's packaged pictures in a screenshot of a whole screen, where the window
// system, not the program, decided where its windows are (a Wayland compositor): the splash's
// artwork, the tiles' buy buttons.
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/packaged_pictures.h"

namespace {

struct Pixel {
    int x;
    int y;
    QRgb rgb;
};

// JPEG artwork is decoded by the same code on both sides, so only a compositor's rounding could
// change a pixel; a different picture differs by far more.
constexpr int kChannelTolerance = 24;
// Text drawn over a picture (the splash's version line) covers a few hundredths of it.
constexpr double kMatchingShare = 0.97;

bool Close(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= kChannelTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= kChannelTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kChannelTolerance;
}

// The picture's opaque pixels: what shows the same whatever lies beneath.
std::vector<Pixel> OpaquePixels(const QImage& picture) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb rgb = picture.pixel(x, y);
            if (qAlpha(rgb) == 255)
                pixels.push_back({x, y, rgb});
        }
    return pixels;
}

// A few pixels spread over the picture's upper two thirds (away from text drawn low over it),
// tried first at every place before the whole picture is compared there.
std::vector<Pixel> Anchors(const std::vector<Pixel>& opaque, int height) {
    std::vector<Pixel> upper;
    for (const Pixel& p : opaque)
        if (p.y < height * 2 / 3)
            upper.push_back(p);
    std::vector<Pixel> anchors;
    const std::size_t count = 16;
    for (std::size_t i = 0; i < count && !upper.empty(); ++i)
        anchors.push_back(upper[i * upper.size() / count]);
    return anchors;
}

bool AnchorsHold(const QImage& shot, int left, int top, const std::vector<Pixel>& anchors) {
    for (const Pixel& p : anchors)
        if (!Close(shot.pixel(left + p.x, top + p.y), p.rgb))
            return false;
    return true;
}

double MatchingShare(const QImage& shot, int left, int top, const std::vector<Pixel>& opaque) {
    std::size_t matching = 0;
    for (const Pixel& p : opaque)
        if (Close(shot.pixel(left + p.x, top + p.y), p.rgb))
            ++matching;
    return static_cast<double>(matching) / static_cast<double>(opaque.size());
}

}  // namespace

// Prints "LEFT TOP" for every place of the screenshot where the packaged picture shows, top to
// bottom and left to right, places overlapping an earlier one left out; the first one's area is
// written to cropPath when it is not empty. 0 when it shows somewhere, 1 when not, 2 on bad input.
int FindPicture(const std::string& shotPath, const std::string& name, const std::string& cropPath) {
    QImage shot(QString::fromStdString(shotPath));
    const QImage picture =
        PackagedImage(QString::fromStdString(name), 1.0).convertToFormat(QImage::Format_ARGB32);
    if (shot.isNull() || picture.isNull()) {
        std::fprintf(stderr, "find-picture: cannot read %s or the picture %s\n", shotPath.c_str(),
                     name.c_str());
        return 2;
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);
    const std::vector<Pixel> opaque = OpaquePixels(picture);
    const std::vector<Pixel> anchors = Anchors(opaque, picture.height());
    if (opaque.empty() || anchors.empty())
        return 2;
    std::vector<QPoint> found;
    for (int top = 0; top + picture.height() <= shot.height(); ++top) {
        for (int left = 0; left + picture.width() <= shot.width(); ++left) {
            bool overlaps = false;
            for (const QPoint& f : found)
                overlaps = overlaps || (std::abs(f.x() - left) < picture.width() &&
                                        std::abs(f.y() - top) < picture.height());
            if (overlaps || !AnchorsHold(shot, left, top, anchors) ||
                MatchingShare(shot, left, top, opaque) < kMatchingShare)
                continue;
            found.emplace_back(left, top);
            std::printf("%d %d\n", left, top);
        }
    }
    if (!found.empty() && !cropPath.empty())
        shot.copy(QRect(found.front(), picture.size())).save(QString::fromStdString(cropPath));
    return found.empty() ? 1 : 0;
}
