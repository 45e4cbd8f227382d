// What turning a picture upright and converting its colour profile cost: a 250 x 250 deal
// picture decoded for the tile's box, plain, with an EXIF orientation, with a profile, and with
// both; and the largest pictures the decoder accepts turned a quarter, whose box lies along the
// stored picture's bottom or right edge, next to the same files upright.

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpeg_fixtures.h"
#include "pictures/jpeg_image.h"
#include "tile_scene.h"

namespace {

const QSize kTileBox(250, 167);

QByteArray Segment(int marker, const QByteArray& payload) {
    const auto length = static_cast<int>(payload.size() + 2);
    QByteArray segment;
    segment.append(static_cast<char>(0xFF)).append(static_cast<char>(marker));
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
    return segment + payload;
}

// An EXIF block as phones write it: little-endian, the orientation in IFD0.
QByteArray Exif(int orientation) {
    const char block[] = {'E',
                          'x',
                          'i',
                          'f',
                          0,
                          0,
                          'I',
                          'I',
                          42,
                          0,
                          8,
                          0,
                          0,
                          0,
                          1,
                          0,  // one entry
                          0x12,
                          0x01,
                          3,
                          0,
                          1,
                          0,
                          0,
                          0,  // orientation
                          static_cast<char>(orientation),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
    return Segment(0xE1, QByteArray(block, sizeof block));
}

QByteArray Icc(const QByteArray& profile) {
    QByteArray payload("ICC_PROFILE", 12);
    payload.append(static_cast<char>(1)).append(static_cast<char>(1));
    return Segment(0xE2, payload + profile);
}

// The file with the segments put right after its start marker.
QByteArray With(const QByteArray& jpeg, const QByteArray& segments) {
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray FixtureProfile(const char* file) {
    QFile f(QStringLiteral(ZORVIA_UPRIGHT_AND_COLOUR_DIR "/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray("ICC_PROFILE", 12));
    if (at < 4)
        return {};
    const int length = (static_cast<uchar>(bytes[at - 2]) << 8) | static_cast<uchar>(bytes[at - 1]);
    return bytes.mid(at + 14, length - 2 - 14);
}

const QByteArray& TileFile(const std::string& kind) {
    static std::map<std::string, QByteArray> made;
    auto found = made.find(kind);
    if (found != made.end())
        return found->second;
    const QByteArray plain = EncodeJpeg(TileScene(), JpegKind::Baseline, 90);
    const QByteArray adobe = Icc(QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    QByteArray bytes = plain;
    if (kind == "orientation_6")
        bytes = With(plain, Exif(6));
    else if (kind == "adobe_rgb")
        bytes = With(plain, adobe);
    else if (kind == "srgb")
        bytes = With(plain, Icc(QColorSpace(QColorSpace::SRgb).iccProfile()));
    else if (kind == "display_p3")
        bytes = With(plain, Icc(QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    else if (kind == "adobe_rgb_orientation_6")
        bytes = With(plain, Exif(6) + adobe);
    else if (kind == "cmyk")
        bytes = EncodeJpeg(TileScene(), JpegKind::AdobeCmyk, 90);
    else if (kind == "cmyk_press_profile")
        bytes = With(EncodeJpeg(TileScene(), JpegKind::AdobeCmyk, 90),
                     Icc(FixtureProfile("cmyk_press.jpg")));
    return made.emplace(kind, bytes).first->second;
}

void BM_TilePicture(benchmark::State& state, const std::string& kind) {
    const QByteArray& bytes = TileFile(kind);
    for (auto _ : state)
        benchmark::DoNotOptimize(TJPEGImage::Decode(bytes, kTileBox));
}
BENCHMARK_CAPTURE(BM_TilePicture, plain, std::string("plain"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, orientation_6, std::string("orientation_6"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, adobe_rgb, std::string("adobe_rgb"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, srgb, std::string("srgb"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, display_p3, std::string("display_p3"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, adobe_rgb_orientation_6, std::string("adobe_rgb_orientation_6"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, cmyk, std::string("cmyk"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TilePicture, cmyk_press_profile, std::string("cmyk_press_profile"))
    ->Unit(benchmark::kMicrosecond);

// The largest pictures accepted: 8192 x 8192 (the pixel bound) of soft content, and 2300 x
// 2300 of 4:4:4 noise at quality 100 cut at 16 MiB (the most data a cache file holds, all of
// which a box at the bottom has the codes of read). Rows are made as they are written, so no
// picture of that size is ever held whole.
QByteArray Largest(bool noise) {
    const int side = noise ? 2300 : 8192;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = cinfo.image_height = static_cast<JDIMENSION>(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, noise ? 100 : 85, TRUE);
    if (noise)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(side) * 3);
    QRandomGenerator random(7);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < side; ++x) {
            if (noise) {
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<JSAMPLE>(random.bounded(256));
            } else {
                row[x * 3 + 0] = static_cast<JSAMPLE>((x / 32) & 255);
                row[x * 3 + 1] = static_cast<JSAMPLE>((y / 32) & 255);
                row[x * 3 + 2] = static_cast<JSAMPLE>(((x ^ y) >> 4) & 255);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    constexpr unsigned long kMaxFileBytes = 16 * 1024 * 1024;
    QByteArray bytes(reinterpret_cast<const char*>(buffer),
                     static_cast<qsizetype>(std::min(size, kMaxFileBytes)));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

void BM_LargestPicture(benchmark::State& state, bool noise, int orientation) {
    static std::map<bool, QByteArray> made;
    auto found = made.find(noise);
    if (found == made.end())
        found = made.emplace(noise, Largest(noise)).first;
    const QByteArray bytes =
        orientation == 1 ? found->second : With(found->second, Exif(orientation));
    for (auto _ : state)
        benchmark::DoNotOptimize(TJPEGImage::Decode(bytes, kTileBox));
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1024 * 1024);
}
// Upright: the box is the top rows. Turned a quarter clockwise (6): the box is the bottom
// rows' left columns, so every row's codes are read. Anticlockwise (8): the top rows' right
// columns.
BENCHMARK_CAPTURE(BM_LargestPicture, soft_8192_upright, false, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargestPicture, soft_8192_orientation_6, false, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargestPicture, soft_8192_orientation_8, false, 8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargestPicture, noise_2300_upright, true, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargestPicture, noise_2300_orientation_6, true, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LargestPicture, noise_2300_orientation_8, true, 8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
