// Writes the colour profiles the pictures of this folder carry, with Little CMS 2:
//   adobe_rgb.icc   Adobe RGB (1998): its primaries, D65 white, gamma 563/256
//   display_p3.icc  Display P3: P3 primaries, D65 white, the sRGB curve
//   grey_gamma18.icc  a grey space of gamma 1.8, D50 white
//   press_cmyk.icc  a small made-up press: inks mixed in a 5-point table to Lab, with a cyan
//                   that leans green and a black that is not quite neutral, so that converting
//                   through it differs clearly from multiplying the inks out
// Built and run by make_fixtures.py: g++ make_profiles.cpp -llcms2.

#include <lcms2.h>

#include <cmath>
#include <cstdio>

namespace {

bool Save(cmsHPROFILE profile, const char* name, const wchar_t* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsWriteTag(profile, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    const bool saved = cmsSaveProfileToFile(profile, name);
    cmsCloseProfile(profile);
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", name);
    return saved;
}

cmsHPROFILE Rgb(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

// sRGB-like light of an ink mix, as fractions of full light: a made-up press.
void PressLight(double c, double m, double y, double k, double rgb[3]) {
    const double paper = 1.0 - 0.9 * k;
    rgb[0] = (1.0 - c) * (1.0 - 0.08 * m) * paper;
    rgb[1] = (1.0 - 0.85 * m) * (1.0 - 0.25 * y) * (1.0 - 0.12 * c) * paper;
    rgb[2] = (1.0 - 0.9 * y) * (1.0 - 0.45 * c) * (1.0 - 0.1 * m) * (paper + 0.03 * k);
}

int PressSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* toLab = static_cast<cmsHTRANSFORM>(cargo);
    double rgb[3];
    PressLight(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0, rgb);
    double encoded[3];
    for (int i = 0; i < 3; ++i)
        encoded[i] = std::fmin(1.0, std::fmax(0.0, rgb[i]));
    cmsCIELab lab;
    cmsDoTransform(toLab, encoded, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

cmsHPROFILE Press() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);

    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, PressSampler, toLab, 0);
    // The table between identity curves, the shape a lutAtoB tag is written in.
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(aToB, cmsAT_END, table);
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, aToB);
    cmsWriteTag(profile, cmsSigAToB1Tag, aToB);
    cmsPipelineFree(aToB);
    cmsDeleteTransform(toLab);
    return profile;
}

}  // namespace

int main() {
    bool ok = true;
    const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    ok &= Save(Rgb(adobe, cmsBuildGamma(nullptr, 563.0 / 256.0)), "adobe_rgb.icc",
               L"Adobe RGB (1998) primaries");

    const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    ok &= Save(Rgb(p3, cmsBuildParametricToneCurve(nullptr, 4, srgbCurve)), "display_p3.icc",
               L"Display P3");

    cmsToneCurve* gamma18 = cmsBuildGamma(nullptr, 1.8);
    ok &= Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma18), "grey_gamma18.icc", L"Grey gamma 1.8");
    cmsFreeToneCurve(gamma18);

    ok &= Save(Press(), "press_cmyk.icc", L"A made-up press");
    return ok ? 0 : 1;
}
