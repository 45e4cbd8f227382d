#include "pictures/icc_colour.h"

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <new>

#include <lcms2.h>

namespace {

// Pixel formats of the decoder's words: 0xffRRGGBB in memory order.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kRgb32 = TYPE_BGRA_8;
// A grey value repeated in B, G and R, with the alpha byte last: the first byte is the grey.
constexpr cmsUInt32Number kGreyInRgb32 =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
#else
constexpr cmsUInt32Number kRgb32 = TYPE_ARGB_8;
// Alpha first: the last byte is the grey.
constexpr cmsUInt32Number kGreyInRgb32 =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3) | DOSWAP_SH(1);
#endif

// Little CMS reports through this; a profile that fails is simply not used, so nothing is said.
void IgnoreError(cmsContext, cmsUInt32Number, const char*) {}

cmsColorSpaceSignature SpaceOf(IccToSrgb::Layout layout) {
    switch (layout) {
        case IccToSrgb::Layout::Rgb32:
            return cmsSigRgbData;
        case IccToSrgb::Layout::GreyInRgb32:
            return cmsSigGrayData;
        case IccToSrgb::Layout::Cmyk:
        case IccToSrgb::Layout::InvertedCmyk:
            return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

cmsUInt32Number InputFormatOf(IccToSrgb::Layout layout) {
    switch (layout) {
        case IccToSrgb::Layout::Rgb32:
            return kRgb32;
        case IccToSrgb::Layout::GreyInRgb32:
            return kGreyInRgb32;
        case IccToSrgb::Layout::Cmyk:
            return TYPE_CMYK_8;
        case IccToSrgb::Layout::InvertedCmyk:
            return TYPE_CMYK_8_REV;  // 0 is full ink
    }
    return kRgb32;
}

// A profile that describes a device or a colour space; a device link or an abstract profile
// does not say what the picture's numbers mean.
bool DescribesPictures(cmsHPROFILE profile) {
    switch (cmsGetDeviceClass(profile)) {
        case cmsSigInputClass:
        case cmsSigDisplayClass:
        case cmsSigOutputClass:
        case cmsSigColorSpaceClass:
            return true;
        default:
            return false;
    }
}

// A profile that describes sRGB itself, as most phones and editors embed, needs no conversion:
// the picture is drawn as its numbers say, exactly as one without a profile and at no cost.
// Makers write sRGB with slightly different numbers (a table for its curve, rounded colorants),
// so close enough to change no pixel by more than about half a level counts.
bool IsSrgb(cmsHPROFILE profile, cmsHPROFILE srgb) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile) ||
        cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return false;
    constexpr double kColorantSlack = 0.002;
    constexpr float kCurveSlack = 0.002f;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        const auto* ours = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i]));
        const auto* its = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[i]));
        if (!ours || !its || std::fabs(ours->X - its->X) > kColorantSlack ||
            std::fabs(ours->Y - its->Y) > kColorantSlack ||
            std::fabs(ours->Z - its->Z) > kColorantSlack)
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[i]));
        const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, curves[i]));
        if (!curve || !srgbCurve)
            return false;
        for (int step = 0; step <= 64; ++step) {
            const float v = static_cast<float>(step) / 64.0f;
            if (std::fabs(cmsEvalToneCurveFloat(curve, v) - cmsEvalToneCurveFloat(srgbCurve, v)) >
                kCurveSlack)
                return false;
        }
    }
    return true;
}

// Building a conversion from inks samples the profile over a table of the four inks, at every
// point of it; Little CMS's own choice for 8-bit pixels (17 points a side, 83,521 points) costs
// about 55 ms a picture. 9 points a side (6,561) cost about 6 ms and stay within about half a
// level of it on average.
constexpr cmsUInt32Number kInkTablePoints = 9;

}  // namespace

struct IccToSrgb::Handles {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;

    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        if (transform)
            cmsDeleteTransform(transform);
        if (context)
            cmsDeleteContext(context);
    }
};

IccToSrgb::IccToSrgb(Layout layout, std::unique_ptr<Handles> handles)
    : m_layout(layout), m_handles(std::move(handles)) {}

IccToSrgb::~IccToSrgb() = default;

std::unique_ptr<IccToSrgb> IccToSrgb::Make(const unsigned char* profile, std::size_t size,
                                           Layout layout) noexcept {
    if (profile == nullptr || size == 0 || size > kMaxProfileBytes)
        return nullptr;
    try {
        auto handles = std::make_unique<Handles>();
        handles->context = cmsCreateContext(nullptr, nullptr);
        if (!handles->context)
            return nullptr;
        cmsSetLogErrorHandlerTHR(handles->context, IgnoreError);

        cmsHPROFILE from =
            cmsOpenProfileFromMemTHR(handles->context, profile, static_cast<cmsUInt32Number>(size));
        if (!from)
            return nullptr;
        cmsHPROFILE to = cmsCreate_sRGBProfileTHR(handles->context);
        const bool inks = layout == Layout::Cmyk || layout == Layout::InvertedCmyk;
        if (to && cmsGetColorSpace(from) == SpaceOf(layout) && DescribesPictures(from) &&
            !IsSrgb(from, to)) {
            // Perceptual, as browsers and image viewers convert a picture for the screen.
            handles->transform = cmsCreateTransformTHR(
                handles->context, from, InputFormatOf(layout), to, kRgb32, INTENT_PERCEPTUAL,
                inks ? cmsFLAGS_GRIDPOINTS(kInkTablePoints) : 0);
        }
        if (to)
            cmsCloseProfile(to);
        cmsCloseProfile(from);
        if (!handles->transform)
            return nullptr;
        return std::unique_ptr<IccToSrgb>(new IccToSrgb(layout, std::move(handles)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void IccToSrgb::convert(const void* in, void* out, unsigned width, unsigned rows,
                        std::size_t inStride, std::size_t outStride) const noexcept {
    cmsDoTransformLineStride(m_handles->transform, in, out, width, rows,
                             static_cast<cmsUInt32Number>(inStride),
                             static_cast<cmsUInt32Number>(outStride), 0, 0);
    if (m_layout != Layout::Cmyk && m_layout != Layout::InvertedCmyk)
        return;
    // The alpha bytes of words made from inks were never written.
    auto* bytes = static_cast<unsigned char*>(out);
    for (unsigned y = 0; y < rows; ++y) {
        auto* words = reinterpret_cast<std::uint32_t*>(bytes + y * outStride);
        for (unsigned x = 0; x < width; ++x)
            words[x] |= 0xff000000u;
    }
}
