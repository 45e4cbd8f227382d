// Decoding one 250 x 250 deal picture through TJPEGImage, next to libjpeg's own plain loop
// (default error manager, one scanline per call) into a bare buffer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "jpeg_fixtures.h"
#include "pictures/jpeg_image.h"
#include "tile_scene.h"

namespace {

// Encoded once on the first call and shared by every benchmark, so that each one decodes the same
// bytes and the encoding is never timed.
const QByteArray& TilePicture() {
    static const QByteArray bytes = EncodeJpeg(TileScene(), JpegKind::Baseline, 90);
    return bytes;
}

void BM_TJPEGImageDecode(benchmark::State& state) {
    const QByteArray& bytes = TilePicture();
    for (auto _ : state)
        benchmark::DoNotOptimize(TJPEGImage::Decode(bytes));
    // Counts compressed input bytes, so the throughput figures of the three benchmarks compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_TJPEGImageDecode)->Unit(benchmark::kMicrosecond);

void PlainLoop(benchmark::State& state, J_COLOR_SPACE out, int components) {
    const QByteArray& bytes = TilePicture();
    // Sized for a 250 by 250 output with the given bytes per pixel and reused by every iteration.
    std::vector<JSAMPLE> pixels(250 * 250 * components);
    for (auto _ : state) {
        // Each iteration times a whole decode, including creating and destroying the decompressor.
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        // The output colour space has to be set after the header is read and before the
        // decompression starts.
        cinfo.out_color_space = out;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Points at the row for the next output scanline, and each call decodes that one line.
            JSAMPROW row = pixels.data() + cinfo.output_scanline * cinfo.output_width * components;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

void BM_LibjpegPlainLoopRgb(benchmark::State& state) {
    PlainLoop(state, JCS_RGB, 3);
}
BENCHMARK(BM_LibjpegPlainLoopRgb)->Unit(benchmark::kMicrosecond);

// The BGRA variant writes 4 bytes per pixel through libjpeg-turbo's extended colour space.
void BM_LibjpegPlainLoopBgra(benchmark::State& state) {
    PlainLoop(state, JCS_EXT_BGRA, 4);
}
BENCHMARK(BM_LibjpegPlainLoopBgra)->Unit(benchmark::kMicrosecond);

}  // namespace
