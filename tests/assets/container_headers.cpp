/*
 * Reads only the header fields of JPEG, PNG and GIF data held in a QByteArray, and returns
 * std::nullopt when the bytes run out or break the format's layout. Each reader walks the data
 * with one Cursor, which keeps a read position and decodes big- or little-endian integers. Cursor
 * does no bounds checks of its own, so the readers guard their reads with has(). The JPEG reader
 * hops over segments until it reaches a frame header. The PNG reader checks the fixed signature
 * and the first chunk. The GIF reader walks every block up to the trailer and collects details for
 * each frame.
 */
#include "container_headers.h"

namespace {

// Holds a reference to the bytes, not a copy, so the array must outlive the cursor. byte(), take()
// and skip() move m_at forward without checking it, so callers ask has(n) first. has(n) is true
// while at least n bytes remain: with 10 bytes and m_at at 7, has(3) holds and has(4) does not.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes) : m_bytes(bytes) {}
    bool has(qsizetype n) const { return m_at + n <= m_bytes.size(); }
    int byte() { return static_cast<unsigned char>(m_bytes[m_at++]); }
    // The high byte is read into a local first because C++ does not fix the order in which the two
    // operands of | are evaluated, so putting both calls in one expression could swap the bytes.
    // Bytes 0x01 0x2C give 300.
    int bigShort() {
        const int high = byte();
        return (high << 8) | byte();
    }
    // Uses the same sequencing for little-endian order, so bytes 0x2C 0x01 also give 300.
    int littleShort() {
        const int low = byte();
        return low | (byte() << 8);
    }
    // Joins two big-endian shorts into one 32-bit value, so 00 00 00 0D gives 13. Using long long
    // keeps values whose top bit is set from turning negative.
    long long bigLong() {
        const long long high = bigShort();
        return (high << 16) | bigShort();
    }
    QByteArray take(qsizetype n) {
        QByteArray part = m_bytes.mid(m_at, n);
        m_at += n;
        return part;
    }
    void skip(qsizetype n) { m_at += n; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

// These are the JPEG start-of-frame markers 0xC0 to 0xCF. It leaves out 0xC4 (Huffman tables),
// 0xC8 (reserved) and 0xCC (arithmetic conditioning), which share the range but are not frame
// headers.
bool IsStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Skips a chain of data sub-blocks up to and including the empty one.
bool SkipSubBlocks(Cursor& in) {
    while (in.has(1)) {
        const int size = in.byte();
        if (size == 0) {
            return true;
        }
        if (!in.has(size)) {
            return false;
        }
        in.skip(size);
    }
    return false;
}

}  // namespace

// The data must start with the start-of-image marker FF D8. After that, each segment is FF, a
// marker, a big-endian length that counts its own two bytes, and then length - 2 payload bytes.
// The loop skips payloads until the first frame header.
std::optional<JpegFrameHeader> ReadJpegFrameHeader(const QByteArray& bytes) {
    Cursor in(bytes);
    if (!in.has(2) || in.byte() != 0xFF || in.byte() != 0xD8) {
        return std::nullopt;
    }
    while (in.has(4)) {
        if (in.byte() != 0xFF) {
            return std::nullopt;
        }
        int marker = in.byte();
        // Extra FF bytes before a marker are fill bytes and are passed over.
        while (marker == 0xFF && in.has(1)) {
            marker = in.byte();
        }
        const int length = in.bigShort();
        if (length < 2 || !in.has(length - 2)) {
            return std::nullopt;
        }
        if (IsStartOfFrame(marker)) {
            // A frame header's length must cover 8 bytes: 2 for the length itself, 1 for
            // precision, 2 for height, 2 for width and 1 for the component count.
            if (length < 8) {
                return std::nullopt;
            }
            JpegFrameHeader header;
            header.marker = marker;
            header.precision = in.byte();
            header.height = in.bigShort();
            header.width = in.bigShort();
            header.components = in.byte();
            return header;
        }
        if (marker == 0xDA) {
            return std::nullopt;  // scan data before any frame header
        }
        in.skip(length - 2);
    }
    return std::nullopt;
}

// PNG needs its 8-byte signature followed by the IHDR chunk. has(8 + 13) covers that chunk's
// 4-byte length, 4-byte type and 13 data bytes, so the CRC after them is neither required nor
// checked.
std::optional<PngHeader> ReadPngHeader(const QByteArray& bytes) {
    static const QByteArray kSignature("\x89PNG\r\n\x1A\n", 8);
    if (!bytes.startsWith(kSignature)) {
        return std::nullopt;
    }
    Cursor in(bytes);
    in.skip(8);
    if (!in.has(8 + 13)) {
        return std::nullopt;
    }
    if (in.bigLong() != 13 || in.take(4) != "IHDR") {
        return std::nullopt;
    }
    PngHeader header;
    header.width = static_cast<int>(in.bigLong());
    header.height = static_cast<int>(in.bigLong());
    header.bitDepth = in.byte();
    header.colourType = in.byte();
    in.skip(2);  // compression, filter
    header.interlace = in.byte();
    return header;
}

// A GIF starts with the 13-byte screen descriptor: signature, version, little-endian size, packed
// flags, background index and aspect. Blocks follow until the trailer 0x3B, and a result is only
// returned once that trailer is reached.
std::optional<GifInfo> ReadGifInfo(const QByteArray& bytes) {
    Cursor in(bytes);
    if (!in.has(13) || in.take(3) != "GIF") {
        return std::nullopt;
    }
    GifInfo info;
    info.version = in.take(3);
    info.width = in.littleShort();
    info.height = in.littleShort();
    const int packed = in.byte();
    info.backgroundIndex = in.byte();
    in.skip(1);  // aspect
    info.globalPalette = (packed & 0x80) != 0;
    if (info.globalPalette) {
        // The low three bits n give 2^(n+1) palette entries of three bytes each, so n = 7 gives
        // 256 entries and 768 bytes.
        info.paletteSize = 1 << ((packed & 0x07) + 1);
        if (!in.has(3 * info.paletteSize)) {
            return std::nullopt;
        }
        in.skip(3 * info.paletteSize);
    }
    // A graphic control extension describes the next image. Its values wait here, are copied into
    // that frame, and are then reset so they do not carry over to the frame after it.
    GifFrameInfo pending;
    while (in.has(1)) {
        const int introducer = in.byte();
        if (introducer == 0x3B) {
            info.trailer = true;
            return info;
        }
        if (introducer == 0x21) {
            if (!in.has(2)) {
                return std::nullopt;
            }
            const int label = in.byte();
            if (label == 0xF9) {
                const int size = in.byte();
                // The size byte must be 4. The five bytes checked after it are the flags, the
                // delay (2 bytes), the transparent index and the zero terminator.
                if (size != 4 || !in.has(5)) {
                    return std::nullopt;
                }
                const int flags = in.byte();
                pending.hasControl = true;
                // For example, flags 0x09 give disposal 2 with transparency on.
                pending.disposal = (flags >> 2) & 0x07;
                pending.transparent = (flags & 0x01) != 0;
                pending.delayHundredths = in.littleShort();
                const int index = in.byte();
                pending.transparentIndex = pending.transparent ? index : -1;
                if (in.byte() != 0) {
                    return std::nullopt;
                }
                continue;
            }
            if (label == 0xFF) {
                const int size = in.byte();
                if (!in.has(size)) {
                    return std::nullopt;
                }
                const QByteArray application = in.take(size);
                // The NETSCAPE2.0 loop extension has a sub-block of at least 3 bytes: id 1 and a
                // little-endian loop count. Any sub-blocks after it are skipped below. If fewer
                // than four bytes remain, the loop count is not read and the extension goes
                // straight to SkipSubBlocks.
                if (application == "NETSCAPE2.0" && in.has(4)) {
                    const int subSize = in.byte();
                    if (subSize >= 3 && in.has(subSize)) {
                        const int id = in.byte();
                        const int count = in.littleShort();
                        in.skip(subSize - 3);
                        if (id == 1) {
                            info.loopCount = count;
                        }
                    } else {
                        return std::nullopt;
                    }
                }
                if (!SkipSubBlocks(in)) {
                    return std::nullopt;
                }
                continue;
            }
            if (!SkipSubBlocks(in)) {
                return std::nullopt;
            }
            continue;
        }
        if (introducer == 0x2C) {
            // These nine bytes are left, top, width and height as little-endian shorts, then the
            // flags byte.
            if (!in.has(9)) {
                return std::nullopt;
            }
            GifFrameInfo frame = pending;
            pending = GifFrameInfo();
            frame.left = in.littleShort();
            frame.top = in.littleShort();
            frame.width = in.littleShort();
            frame.height = in.littleShort();
            const int flags = in.byte();
            frame.localPalette = (flags & 0x80) != 0;
            if (frame.localPalette) {
                const int size = 1 << ((flags & 0x07) + 1);
                if (!in.has(3 * size)) {
                    return std::nullopt;
                }
                in.skip(3 * size);
            }
            if (!in.has(1)) {
                return std::nullopt;
            }
            in.skip(1);  // LZW minimum code size
            if (!SkipSubBlocks(in)) {
                return std::nullopt;
            }
            info.frames.push_back(frame);
            continue;
        }
        return std::nullopt;
    }
    // The bytes ran out before the trailer was reached.
    return std::nullopt;  // no trailer
}
