#pragma once
// JPEG files made on the spot with libjpeg's own compressor, so the decoding tests need no
// stored samples.

#include <QByteArray>
#include <QImage>

enum class JpegKind {
    Baseline,     // 3 components, sequential
    Progressive,  // 3 components, several scans
    Grayscale,    // 1 component
    AdobeCmyk,    // 4 components, inverted inks as Adobe writers store them
    // 3 components in 4 scans split by spectral selection alone (no successive approximation):
    // a scan of this script may be repeated without making the progression inconsistent.
    SpectralSelection,
    Arithmetic,  // 3 components, sequential, arithmetic coding instead of Huffman's
};

QByteArray EncodeJpeg(const QImage& picture, JpegKind kind, int quality = 95);

// The file with its last scan (start-of-scan marker to the end marker) written `times` more
// times before the end marker, as a file built to keep a decoder busy would be.
QByteArray RepeatLastScan(const QByteArray& jpeg, int times);

// A picture with four flat quadrants (red, green, blue, white) and a fine pattern in the
// bottom rows, so that files made from it have real scan data worth truncating.
QImage QuadrantPicture(int width, int height);
// Colour of the quadrant that holds (x, y) in QuadrantPicture.
QRgb QuadrantColour(int width, int height, int x, int y);
