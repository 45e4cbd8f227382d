/*
 * Re-encodes a JPEG as a progressive file with four spectral-selection scans, then repeats its
 * last scan until the file nears a given size. EncodeSpectralProgressive compresses through
 * libjpeg into memory. PictureOfRepeatedScans decodes the input with Qt, re-encodes it, and
 * splices the copies in before the end marker.
 */
#include "hostile_pictures.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// DC of all components together, then each component's AC coefficients whole: no successive
// approximation, so a scan may come again without making the progression inconsistent.
const jpeg_scan_info kSpectralScans[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 0},
    {1, {1, 0, 0, 0}, 1, 63, 0, 0},
    {1, {2, 0, 0, 0}, 1, 63, 0, 0},
};

// Converting to 24-bit RGB lets each row go to libjpeg directly as JCS_RGB. libjpeg's standard
// error handler is used.
std::string EncodeSpectralProgressive(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 88, TRUE);
    // The scan script is set after jpeg_set_defaults, which resets it, and its count matches the
    // four entries.
    cinfo.scan_info = kSpectralScans;
    cinfo.num_scans = 4;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The memory buffer and its size are final only after jpeg_finish_compress. The buffer is
    // freed with free once it has been copied.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

}  // namespace

std::string PictureOfRepeatedScans(const std::string& jpeg, std::size_t bytes) {
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()),
                              static_cast<int>(jpeg.size()), "JPG"))
        return std::string();
    const std::string encoded = EncodeSpectralProgressive(picture);
    // The last start-of-scan marker opens the final scan, and that scan runs up to the
    // end-of-image marker.
    const std::size_t lastScan = encoded.rfind("\xFF\xDA");
    const std::size_t end = encoded.rfind("\xFF\xD9");
    if (lastScan == std::string::npos || end == std::string::npos || end < lastScan)
        return std::string();
    const std::string scan = encoded.substr(lastScan, end - lastScan);
    std::string repeated = encoded.substr(0, end);
    // Copies are added while the total, including the closing two bytes, stays within bytes. For a
    // 40000-byte file with a 10000-byte last scan and bytes 70000, three copies fit and the result
    // is exactly 70000. A limit below the file size adds none.
    while (repeated.size() + scan.size() + 2 <= bytes)
        repeated += scan;
    return repeated + "\xFF\xD9";
}
