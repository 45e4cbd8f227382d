#pragma once
// Conversion of a picture's colours from its embedded ICC profile to sRGB, the space the program
// draws in, through Little CMS 2. Qt's QColorSpace would do for RGB matrix profiles but reads no
// CMYK profile, which prepress and print-shop pictures carry; Little CMS reads every kind.
//
// A profile comes from the file, so it is treated as hostile: its size is bounded, it is read in
// a context of its own whose errors are only counted (Little CMS would otherwise print them), and
// any failure means the profile is ignored, never that the picture is refused.

#include <cstddef>
#include <memory>

class IccToSrgb {
public:
    // Larger profiles are ignored. Real ones are a few hundred bytes (matrix profiles) to about
    // 600 KiB (the largest press CMYK tables).
    static constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

    // How the decoder hands over pixels.
    enum class Layout {
        Rgb32,        // 32-bit 0xffRRGGBB words, converted where they are
        GreyInRgb32,  // the same words holding a grey picture (R = G = B), converted where they are
        Cmyk,         // 4 bytes a pixel, the inks themselves, converted into 32-bit words
        InvertedCmyk,  // the same with the inks inverted, as Adobe's writers store them
    };

    // nullptr when the profile is too large, cannot be read, does not describe pixels of that
    // layout (an RGB profile on a grey picture), or its conversion cannot be built; and when it
    // describes sRGB, which needs no conversion.
    static std::unique_ptr<IccToSrgb> Make(const unsigned char* profile, std::size_t size,
                                           Layout layout) noexcept;

    IccToSrgb(const IccToSrgb&) = delete;
    IccToSrgb& operator=(const IccToSrgb&) = delete;
    ~IccToSrgb();

    Layout layout() const { return m_layout; }
    // Converts `rows` rows of `width` pixels, `in` and `out` each `stride` bytes a row: for the
    // 32-bit layouts in place (in == out), for CMYK from 4-byte inks into 32-bit words.
    void convert(const void* in, void* out, unsigned width, unsigned rows, std::size_t inStride,
                 std::size_t outStride) const noexcept;

private:
    struct Handles;
    IccToSrgb(Layout layout, std::unique_ptr<Handles> handles);

    Layout m_layout;
    std::unique_ptr<Handles> m_handles;
};
