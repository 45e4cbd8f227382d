#include "pictures/exif_orientation.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t kTiffHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 12;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr int kUpright = 1;

// The TIFF structure inside the block, in its own byte order. Every read is checked by the
// caller against size first.
struct Tiff {
    const unsigned char* data;
    std::size_t size;
    bool bigEndian;

    std::uint16_t u16(std::size_t at) const {
        return bigEndian ? static_cast<std::uint16_t>((data[at] << 8) | data[at + 1])
                         : static_cast<std::uint16_t>((data[at + 1] << 8) | data[at]);
    }
    std::uint32_t u32(std::size_t at) const {
        const std::uint32_t high = u16(bigEndian ? at : at + 2);
        const std::uint32_t low = u16(bigEndian ? at + 2 : at);
        return (high << 16) | low;
    }
};

}  // namespace

int ExifOrientation(const unsigned char* app1, std::size_t size) {
    if (app1 == nullptr || size < sizeof kExifHeader + kTiffHeaderBytes ||
        std::memcmp(app1, kExifHeader, sizeof kExifHeader) != 0)
        return kUpright;
    Tiff tiff{app1 + sizeof kExifHeader, size - sizeof kExifHeader, false};
    if (tiff.data[0] == 'I' && tiff.data[1] == 'I')
        tiff.bigEndian = false;
    else if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
        tiff.bigEndian = true;
    else
        return kUpright;
    if (tiff.u16(2) != 42)
        return kUpright;

    // Offsets are compared by subtraction from the size, never added up, so that no value a
    // file holds can wrap around.
    const std::uint32_t directory = tiff.u32(4);
    if (directory < kTiffHeaderBytes || directory > tiff.size - 2)
        return kUpright;
    const std::size_t entries = tiff.u16(directory);
    const std::size_t first = directory + 2;
    if (entries > (tiff.size - first) / kEntryBytes)
        return kUpright;  // a directory running past the block is not believed at all

    // Only this directory is read; the offset of the next one, which a hostile block may point
    // back at itself, is never followed.
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = first + i * kEntryBytes;
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        // One SHORT, held in the entry itself; any other type or count is malformed.
        if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1)
            return kUpright;
        const int orientation = tiff.u16(entry + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : kUpright;
    }
    return kUpright;
}
