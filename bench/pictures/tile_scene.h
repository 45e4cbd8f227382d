#pragma once
// The picture the decoding benchmarks decode: something like a product photo, 250 x 250, with soft
// gradients, a few shapes and some fine texture.

#include <QImage>

inline QImage TileScene() {
    QImage picture(250, 250, QImage::Format_RGB32);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            const int shade = ((x * 7 + y * 13) ^ (x * y)) & 31;
            const bool inDisc = (x - 125) * (x - 125) + (y - 110) * (y - 110) < 70 * 70;
            picture.setPixel(x, y,
                             inDisc ? qRgb(200 + shade / 2, 60 + y / 5, 40 + shade)
                                    : qRgb(230 - y / 3, 225 - x / 4 + shade / 4, 210));
        }
    return picture;
}
