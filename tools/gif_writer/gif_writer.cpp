/*
 * Encodes an indexed-colour animation as a GIF89a byte stream: a header and screen descriptor, a
 * global colour table padded to a power of two, an optional looping extension, then for each frame
 * a graphic control extension, a full-screen image descriptor and LZW data, then the trailer.
 * EncodeLzw turns the indices into codes through a table indexed by (code, symbol), and LzwPacker
 * packs those variable-width codes into bytes and sub-blocks. Every frame shares the animation's
 * size, palette and transparent index. A palette over 256 colours, a frame of the wrong size or an
 * index the code alphabet cannot hold throws std::runtime_error.
 */
#include "gif_writer.h"

#include <algorithm>
#include <stdexcept>

namespace {

// GIF stores every 16-bit field low byte first. Only the low 16 bits survive, so 300 is written as
// 0x2C then 0x01.
void PutShort(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Variable-width LZW as GIF wants it: codes packed least significant bit first, emitted in
// sub-blocks of at most 255 bytes.
class LzwPacker {
public:
    void Put(int code, int width) {
        // Each new code goes above the bits still pending. m_count is below 8 between calls, so
        // 12-bit codes never overflow the 64-bit accumulator. For example, a pending 3-bit code 4
        // (100) followed by a 3-bit code 5 gives 101100 with 6 bits pending.
        m_bits |= static_cast<unsigned long long>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<unsigned char>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // Call this once, after the last Put. A trailing partial byte is padded with zero high bits.
    void Finish(QByteArray& out) {
        if (m_count > 0) {
            m_bytes.push_back(static_cast<unsigned char>(m_bits & 0xFF));
        }
        // 600 bytes go out as blocks of 255, 255 and 90, each preceded by its length byte.
        for (size_t at = 0; at < m_bytes.size(); at += 255) {
            const size_t chunk = std::min<size_t>(255, m_bytes.size() - at);
            out.append(static_cast<char>(chunk));
            out.append(reinterpret_cast<const char*>(m_bytes.data() + at),
                       static_cast<qsizetype>(chunk));
        }
        // The zero-length block ends the image data.
        out.append('\0');
    }

private:
    unsigned long long m_bits = 0;
    int m_count = 0;
    std::vector<unsigned char> m_bytes;
};

// Greedy LZW: the longest known prefix grows one symbol at a time. When prefix plus symbol is
// unknown, the prefix code is emitted, the pair gets the next code, and the symbol starts a new
// prefix.
void EncodeLzw(const std::vector<uint8_t>& indices, int minCodeSize, QByteArray& out) {
    constexpr int kMaxCode = 4095;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int alphabet = 1 << minCodeSize;
    // next[code * alphabet + symbol] is the code of (code's string + symbol), 0 when absent.
    std::vector<unsigned short> next(static_cast<size_t>(kMaxCode + 1) * alphabet, 0);
    LzwPacker packer;
    int codeSize = minCodeSize + 1;
    int lastCode = endCode;
    packer.Put(clearCode, codeSize);
    // -1 means that no prefix has been read yet. An empty frame emits only the clear and end
    // codes.
    int current = -1;
    for (uint8_t symbol : indices) {
        if (symbol >= alphabet) {
            throw std::runtime_error("GIF index outside the palette");
        }
        if (current < 0) {
            current = symbol;
            continue;
        }
        unsigned short& slot = next[static_cast<size_t>(current) * alphabet + symbol];
        // Zero can stand for absent because assigned codes always lie above endCode.
        if (slot != 0) {
            current = slot;
            continue;
        }
        packer.Put(current, codeSize);
        slot = static_cast<unsigned short>(++lastCode);
        // The width grows once the assigned code reaches 2^codeSize, up to 12 bits. With
        // minCodeSize 2, clear is 4 and end is 5, so assigning code 8 moves the width from 3 to 4
        // bits.
        if (lastCode >= (1 << codeSize) && codeSize < 12) {
            ++codeSize;
        }
        // When the table is full, a clear code is sent at the current width, every entry is
        // forgotten and the widths restart.
        if (lastCode == kMaxCode) {
            packer.Put(clearCode, codeSize);
            std::fill(next.begin(), next.end(), 0);
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        current = symbol;
    }
    if (current >= 0) {
        packer.Put(current, codeSize);
    }
    packer.Put(endCode, codeSize);
    packer.Finish(out);
}

}  // namespace

QByteArray EncodeGif(const GifAnimation& animation) {
    if (animation.palette.size() > 256) {
        throw std::runtime_error("GIF palette has more than 256 colours");
    }
    // The table holds 2^(tableBits + 1) colours.
    int tableBits = 0;
    // This finds the smallest table of at least two entries that holds the palette. A palette of 5
    // gives sizes 2 and 4 (too small), then 8, so tableBits is 2. An empty palette gives two black
    // entries.
    while ((size_t{1} << (tableBits + 1)) < animation.palette.size()) {
        ++tableBits;
    }
    const size_t colours = size_t{1} << (tableBits + 1);
    const int transparent = animation.transparentIndex.value_or(0);

    QByteArray out("GIF89a");
    PutShort(out, animation.width);
    PutShort(out, animation.height);
    // Global colour table present, colour resolution and table size both from the palette.
    out.append(static_cast<char>(0x80 | (tableBits << 4) | tableBits));
    out.append(static_cast<char>(transparent));
    out.append('\0');
    for (size_t i = 0; i < colours; ++i) {
        // Entries past the palette are black.
        const QRgb colour = i < animation.palette.size() ? animation.palette[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(colour)));
        out.append(static_cast<char>(qGreen(colour)));
        out.append(static_cast<char>(qBlue(colour)));
    }
    // The NETSCAPE2.0 application extension carries the loop count as given. No count means no
    // extension.
    if (animation.loopCount) {
        out.append("\x21\xFF\x0B", 3);
        out.append("NETSCAPE2.0");
        out.append("\x03\x01", 2);
        PutShort(out, *animation.loopCount);
        out.append('\0');
    }
    // GIF needs a minimum code size of at least 2, so a two-colour table still uses 2 and an
    // eight-colour table uses 3.
    const int minCodeSize = std::max(2, tableBits + 1);
    for (const GifFrame& frame : animation.frames) {
        // The product is taken in size_t so that large sizes cannot overflow int.
        if (frame.indices.size() !=
            static_cast<size_t>(animation.width) * static_cast<size_t>(animation.height)) {
            throw std::runtime_error("GIF frame has the wrong number of pixels");
        }
        out.append("\x21\xF9\x04", 3);
        // The disposal method goes from bit 2 up, and the transparency flag goes in bit 0.
        out.append(static_cast<char>((frame.disposal << 2) | (animation.transparentIndex ? 1 : 0)));
        PutShort(out, frame.delayHundredths);
        out.append(static_cast<char>(transparent));
        out.append('\0');
        // The image descriptor places each frame at (0,0) and covers the whole screen.
        out.append('\x2C');
        PutShort(out, 0);
        PutShort(out, 0);
        PutShort(out, animation.width);
        PutShort(out, animation.height);
        out.append('\0');  // no local colour table, not interlaced
        out.append(static_cast<char>(minCodeSize));
        EncodeLzw(frame.indices, minCodeSize, out);
    }
    out.append('\x3B');
    return out;
}
