// libFuzzer harness over what a JPEG's metadata can do to the decoder: arbitrary bytes as an EXIF
// block (read on its own, and put in small pictures of every colour layout), and as a colour
// profile split over APP2 markers in those pictures. The EXIF reader must give 1 to 8; a picture
// must decode to the box's part of itself, turned or not, whatever the blocks hold, or be refused
// with the library's own error; the sanitizers catch any read past a block.
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <cstdio>

#include "pictures/exif_orientation.h"
#include "pictures/jpeg_image.h"

namespace {

// A 40 x 24 picture of one layout, made once.
QByteArray Picture(J_COLOR_SPACE space, int components) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 40;
    cinfo.image_height = 24;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(40 * static_cast<size_t>(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<JSAMPLE>(i * 7 + cinfo.next_scanline * 5);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

QByteArray Segment(int marker, const QByteArray& payload) {
    const auto length = static_cast<int>(payload.size() + 2);
    QByteArray segment;
    segment.append(static_cast<char>(0xFF)).append(static_cast<char>(marker));
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
    return segment + payload;
}

// The bytes as a profile in pieces of at most 1,000 bytes, as numbered as the bytes' first
// byte says: in order, or one piece claimed missing.
QByteArray ProfilePieces(const QByteArray& profile, bool claimOneMore) {
    constexpr qsizetype kPiece = 1000;
    const auto count = static_cast<int>((profile.size() + kPiece - 1) / kPiece);
    QByteArray pieces;
    for (int i = 0; i < count && i < 250; ++i) {
        QByteArray payload("ICC_PROFILE", 12);
        payload.append(static_cast<char>(i + 1));
        payload.append(static_cast<char>(count + (claimOneMore ? 1 : 0)));
        pieces += Segment(0xE2, payload + profile.mid(i * kPiece, kPiece));
    }
    return pieces;
}

void Check(const QByteArray& file, const QByteArray& plain) {
    try {
        const QImage whole = TJPEGImage::Decode(file);
        const QImage boxed = TJPEGImage::Decode(file, QSize(17, 30));
        const QSize stored = TJPEGImage::Decode(plain).size();
        const bool turned = whole.size() == stored.transposed() && whole.size() != stored;
        if (whole.size() != stored && !turned)
            std::abort();
        if (boxed.height() != std::min(30, whole.height()) || boxed.width() < 17)
            std::abort();
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (qAlpha(whole.pixel(x, y)) != 255)
                    std::abort();
    } catch (const JpegError&) {
        // A block the library itself refuses; never one this program reads.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8)
        std::abort();
    if (size > 200000)
        return 0;

    static const QByteArray pictures[] = {Picture(JCS_RGB, 3), Picture(JCS_GRAYSCALE, 1),
                                          Picture(JCS_CMYK, 4)};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray exif = size <= 65533 ? Segment(0xE1, bytes) : QByteArray();
    const QByteArray withHeader =
        size <= 65527 ? Segment(0xE1, QByteArray("Exif\0\0", 6) + bytes) : QByteArray();
    const QByteArray profile = ProfilePieces(bytes, size > 0 && (data[0] & 1));
    for (const QByteArray& plain : pictures) {
        const QByteArray head = plain.left(2);
        const QByteArray rest = plain.mid(2);
        Check(head + exif + rest, plain);
        Check(head + withHeader + rest, plain);
        Check(head + profile + rest, plain);
    }
    return 0;
}
