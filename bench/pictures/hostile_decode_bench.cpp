// The worst a cached picture file can cost the decoder: files of up to 16 MiB (the most a
// download may write) shaped to stress it, each decoded for a tile's box as the grid does. Each
// is either refused or decoded; the time is what the grid would pay before either.

#include <benchmark/benchmark.h>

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

namespace {

constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;
const QSize kTileBox(250, 167);

struct Shape {
    int side;
    bool fullChroma;   // 4:4:4, the most blocks per pixel
    bool arithmetic;   // arithmetic coding, the slower entropy decoder
    bool progressive;  // libjpeg's script, successive approximation included
    bool spectral;     // spectral selection only, so the last scan may repeat consistently
    int quality;
};

// Noise: no coefficient compresses away, so every scan carries as much data as it can.
QImage Noise(int side) {
    QImage picture(side, side, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < side * 3; ++x)
            row[x] = static_cast<uchar>(random.bounded(256));
    }
    return picture;
}

QByteArray Encode(const Shape& shape) {
    static const jpeg_scan_info kSpectralScans[] = {
        {3, {0, 1, 2, 0}, 0, 0, 0, 0},
        {1, {0, 0, 0, 0}, 1, 63, 0, 0},
        {1, {1, 0, 0, 0}, 1, 63, 0, 0},
        {1, {2, 0, 0, 0}, 1, 63, 0, 0},
    };
    const QImage picture = Noise(shape.side);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(shape.side);
    cinfo.image_height = static_cast<JDIMENSION>(shape.side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, shape.quality, TRUE);
    if (shape.fullChroma)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.arith_code = shape.arithmetic ? TRUE : FALSE;
    if (shape.progressive)
        jpeg_simple_progression(&cinfo);
    if (shape.spectral) {
        cinfo.scan_info = kSpectralScans;
        cinfo.num_scans = 4;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(picture.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

// The file with its last scan repeated as often as the 16 MiB allow, or `times` when fewer.
QByteArray Swollen(const QByteArray& jpeg, int times) {
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype scanBytes = jpeg.size() - 2 - lastScan;
    const qsizetype room = (kMaxFileBytes - jpeg.size()) / std::max<qsizetype>(scanBytes, 1);
    return RepeatLastScan(jpeg, static_cast<int>(std::min<qsizetype>(times, room)));
}

void Decode(benchmark::State& state, const QByteArray& bytes) {
    bool refused = false;
    while (state.KeepRunning()) {
        try {
            benchmark::DoNotOptimize(TJPEGImage::Decode(bytes, kTileBox));
        } catch (const JpegError&) {
            refused = true;
        }
    }
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1024 * 1024);
    state.counters["refused"] = refused ? 1 : 0;
}

// Sides chosen near the largest a progressive picture may be for the decoder's memory bound;
// the baseline ones at the largest pixel count a header may claim within 16 MiB of noise.
void BM_HostileShape(benchmark::State& state, Shape shape, int repeats) {
    static std::map<std::string, QByteArray> made;
    const std::string key = std::to_string(shape.side) + "/" + std::to_string(shape.fullChroma) +
                            std::to_string(shape.arithmetic) + std::to_string(shape.progressive) +
                            std::to_string(shape.spectral) + "/" + std::to_string(shape.quality) +
                            "/" + std::to_string(repeats);
    auto found = made.find(key);
    if (found == made.end()) {
        QByteArray bytes = Encode(shape);
        if (repeats > 0)
            bytes = Swollen(bytes, repeats);
        found = made.emplace(key, bytes.left(kMaxFileBytes)).first;
    }
    Decode(state, found->second);
}

// Sequential, the most data a cache file may hold: only the box's rows are decoded.
BENCHMARK_CAPTURE(BM_HostileShape, baseline_2300_noise, Shape{2300, true, false, false, false, 100},
                  0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, baseline_arith_2300_noise,
                  Shape{2300, true, true, false, false, 100}, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Progressive with libjpeg's own script: every scan gathered before the first row.
BENCHMARK_CAPTURE(BM_HostileShape, progressive_1000_444, Shape{1000, true, false, true, false, 100},
                  0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, progressive_1400_420,
                  Shape{1400, false, false, true, false, 100}, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, progressive_arith_1000_444,
                  Shape{1000, true, true, true, false, 100}, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Consistent repeated scans: up to the bound (decoded), and beyond it (refused).
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1000_444_96_repeats,
                  Shape{1000, true, false, false, true, 100}, 96)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1000_444_low_quality_96_repeats,
                  Shape{1000, true, false, false, true, 10}, 96)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1400_420_low_quality_96_repeats,
                  Shape{1400, false, false, false, true, 10}, 96)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1000_444_arith_96_repeats,
                  Shape{1000, true, true, false, true, 10}, 96)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1000_444_arith_high_quality_96_repeats,
                  Shape{1000, true, true, false, true, 100}, 96)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_250_endless_repeats,
                  Shape{250, false, false, false, true, 88}, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostileShape, spectral_1000_444_endless_repeats,
                  Shape{1000, true, false, false, true, 10}, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
