#include "pictures/jpeg_image.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pictures/exif_orientation.h"
#include "pictures/icc_colour.h"
#include "pictures/upright_turn.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
// After jpeglib.h, jerror.h gives the message codes as an enum.
#include <jerror.h>

JpegError::JpegError(int code) : ZorviaError("JPEG error #" + std::to_string(code)), m_code(code) {}

namespace {

// A picture larger than this is refused before any pixel memory is taken: deal pictures and
// packaged backgrounds are a few hundred pixels a side, and a header may claim up to 65500 x
// 65500 (16 GB of pixels) in a few hundred bytes.
constexpr unsigned long long kMaxPixels = 8192ull * 8192ull;

// The most scans a picture may have. libjpeg's own progressive script writes 10 (6 for a grey
// picture), and the encoders that choose their scripts stay within a few dozen; each scan costs
// a pass over the whole picture however few bytes it holds, so a file repeating scans can keep
// the decoder busy for minutes. A hundred is ten times what real files hold and still costs
// only a fraction of a second for the largest picture the memory bound lets through.
constexpr int kMaxScans = 100;

// Everything the library touches lives here, in the caller's frame, so that nothing in the
// frame holding the jump buffer changes between setjmp and longjmp.
struct DecoderState {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    // Set once the data ran out: what the library reports after that comes from the end
    // marker it put in place of the missing bytes, not from corrupt data.
    bool endedEarly;
    // The conversion of the picture's embedded colour profile, when it has one that can be
    // used. Kept here, outside the frame the library jumps into, so that it is released
    // whichever way the decode ends.
    std::unique_ptr<IccToSrgb> colour;
};

DecoderState* StateOf(j_common_ptr cinfo) {
    // cinfo is the first member of DecoderState.
    return reinterpret_cast<DecoderState*>(cinfo);
}

[[noreturn]] void OnFatalError(j_common_ptr cinfo) {
    std::longjmp(StateOf(cinfo)->jump, 1);
}

// Internal memory of the decoder for a picture decoded to be shown in a box: enough for a
// progressive picture of about a million pixels, whose scans are gathered whole before the
// first row comes out. A larger one cannot be decoded (the library has no backing store).
constexpr long kShownDecoderMemory = 8L * 1024 * 1024;

[[noreturn]] void Refuse(j_common_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    cinfo->err->error_exit(cinfo);
    std::abort();  // error_exit never returns
}

// Warnings about the file's metadata leave the picture as it is.
bool IsHarmlessWarning(int code) {
    return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;  // trace output
    cinfo->err->num_warnings++;
    const int code = cinfo->err->msg_code;
    DecoderState* state = StateOf(cinfo);
    // A file that ends early is kept: the memory source pads it with an end marker and the
    // rows it lacks come out grey. Downloads cut short never become cache files, so such a file
    // is what the server sent, most often a whole picture that only lacks its end marker.
    if (code == JWRN_JPEG_EOF) {
        state->endedEarly = true;
        return;
    }
    if (state->endedEarly || IsHarmlessWarning(code))
        return;
    // Every other warning says the data is corrupt (bad codes, stray bytes, an inconsistent
    // progression): such a picture is refused rather than decoded on, at whatever cost, into
    // whatever it turns out to be.
    Refuse(cinfo, code);
}

// Called between the library's units of work while it gathers the scans of a picture.
void OnProgress(j_common_ptr cinfo) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans)
        Refuse(cinfo, JERR_BAD_SCAN_SCRIPT);
}

// Gives memory for width x height pixels of 32-bit 0xffRRGGBB words, or nullptr.
using AllocateFn = unsigned char* (*)(void* context, int width, int height, size_t* bytesPerLine);

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kNativeRgb32 = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kNativeRgb32 = JCS_EXT_ARGB;
#endif

void StoreCmykRow(const JSAMPLE* in, unsigned width, bool inverted, unsigned char* out) {
    auto* pixels = reinterpret_cast<uint32_t*>(out);
    for (unsigned x = 0; x < width; ++x, in += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        // Adobe writers store the inks inverted, so a stored value already says how much
        // light is left; other writers store the ink itself.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        pixels[x] = 0xff000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
}

// Converts a row of inks to 32-bit words: through the picture's profile when it has one that
// can be used, otherwise as the inks multiply out.
void ConvertCmykRow(const DecoderState* s, const JSAMPLE* in, unsigned width, unsigned char* out) {
    if (s->colour)
        s->colour->convert(in, out, width, 1, width * 4, width * 4);
    else
        StoreCmykRow(in, width, s->cinfo.saw_Adobe_marker, out);
}

// The orientation the first EXIF block of the file gives (markers saved as the header was read).
int OrientationOf(const jpeg_decompress_struct* cinfo) {
    constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExif &&
            std::memcmp(m->data, kExif, sizeof kExif) == 0)
            return ExifOrientation(m->data, m->data_length);
    }
    return 1;
}

// The conversion of the file's embedded colour profile, or nullptr where it has none or one that
// cannot be used: the picture is then shown as its numbers say. The profile's pieces are added
// up before the library assembles them, so that an oversized one never takes its memory.
std::unique_ptr<IccToSrgb> ProfileConversion(j_decompress_ptr cinfo, IccToSrgb::Layout layout) {
    constexpr unsigned char kIcc[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    constexpr unsigned kPieceHeader = sizeof kIcc + 2;  // then its number and the count
    size_t total = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= kPieceHeader &&
            std::memcmp(m->data, kIcc, sizeof kIcc) == 0)
            total += m->data_length - kPieceHeader;
    }
    if (total == 0 || total > IccToSrgb::kMaxProfileBytes)
        return nullptr;
    JOCTET* profile = nullptr;
    unsigned int size = 0;
    // A profile whose pieces do not fit together gives a warning that leaves the picture as it
    // is, and no profile.
    if (!jpeg_read_icc_profile(cinfo, &profile, &size))
        return nullptr;
    std::unique_ptr<IccToSrgb> conversion = IccToSrgb::Make(profile, size, layout);
    std::free(profile);
    return conversion;
}

IccToSrgb::Layout LayoutOf(const jpeg_decompress_struct* cinfo) {
    switch (cinfo->jpeg_color_space) {
        case JCS_CMYK:
        case JCS_YCCK:
            return cinfo->saw_Adobe_marker ? IccToSrgb::Layout::InvertedCmyk
                                           : IccToSrgb::Layout::Cmyk;
        case JCS_GRAYSCALE:
            return IccToSrgb::Layout::GreyInRgb32;
        default:
            return IccToSrgb::Layout::Rgb32;
    }
}

// Puts one row of a stored part, as 32-bit words, where it lands in the part turned upright.
void PlaceRow(const uint32_t* row, int v, QSize part, const UprightTurn& turn, unsigned char* bits,
              size_t bytesPerLine) {
    const UprightTurn::RowPlacement at = turn.placeRow(part, v);
    const auto line = static_cast<ptrdiff_t>(bytesPerLine);
    const ptrdiff_t first = at.y * line + at.x * 4;
    const ptrdiff_t step = at.stepY * line + at.stepX * 4;
    for (int u = 0; u < part.width(); ++u)
        std::memcpy(bits + first + u * step, &row[u], 4);
}

// The whole decode. No object with a destructor may live in this frame: the error handler
// jumps straight back into it. On failure *code is the library's message code. With shownWidth
// and shownHeight above 0 only the part a box of that size shows at the top-left corner of the
// picture turned upright is decoded.
bool DecodeRaw(DecoderState* s, const unsigned char* data, unsigned long size, AllocateFn allocate,
               void* context, int* code, JDIMENSION shownWidth, JDIMENSION shownHeight) {
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    std::memset(&s->progress, 0, sizeof s->progress);
    s->endedEarly = false;
    s->colour.reset();
    s->cinfo.err = jpeg_std_error(&s->err);
    s->err.error_exit = OnFatalError;
    s->err.emit_message = OnMessage;
    s->progress.progress_monitor = OnProgress;
    if (setjmp(s->jump)) {
        *code = s->err.msg_code;
        jpeg_destroy_decompress(&s->cinfo);  // safe on a half-made or never-made decompressor
        return false;
    }

    jpeg_create_decompress(&s->cinfo);
    s->cinfo.progress = &s->progress;
    const bool shown = shownWidth > 0 && shownHeight > 0;
    if (shown)
        s->cinfo.mem->max_memory_to_use = kShownDecoderMemory;
    jpeg_mem_src(&s->cinfo, data, size);
    // The EXIF block (orientation) and the colour profile; each marker is at most 64 KiB and
    // all of them together no more than the file.
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);
    // Arithmetic coding costs about ten times the work per byte of Huffman coding, so a file of
    // the size a download may write would keep the decoder busy for seconds; no browser decodes
    // it either, so no web picture uses it.
    if (s->cinfo.arith_code)
        Refuse(reinterpret_cast<j_common_ptr>(&s->cinfo), JERR_NOT_COMPILED);

    const UprightTurn turn(OrientationOf(&s->cinfo));
    const IccToSrgb::Layout layout = LayoutOf(&s->cinfo);
    const bool cmyk =
        layout == IccToSrgb::Layout::Cmyk || layout == IccToSrgb::Layout::InvertedCmyk;
    s->colour = ProfileConversion(&s->cinfo, layout);
    s->cinfo.out_color_space = cmyk ? JCS_CMYK : kNativeRgb32;
    // A progressive file is never shown scan by scan: it is decoded whole, the library
    // gathering its scans itself as long as buffered-image mode stays off.
    if (jpeg_has_multiple_scans(&s->cinfo))
        s->cinfo.buffered_image = FALSE;
    jpeg_calc_output_dimensions(&s->cinfo);

    if (s->cinfo.output_width == 0 || s->cinfo.output_height == 0 ||
        static_cast<unsigned long long>(s->cinfo.output_width) * s->cinfo.output_height >
            kMaxPixels) {
        s->err.msg_parm.i[0] = JPEG_MAX_DIMENSION;
        Refuse(reinterpret_cast<j_common_ptr>(&s->cinfo), JERR_IMAGE_TOO_BIG);
    }

    jpeg_start_decompress(&s->cinfo);
    // What lies beyond the box is never decoded: the columns are cropped (the library widens
    // the crop to its block boundary), the rows above the part are skipped (only their codes
    // are read) and decoding stops after the last row shown.
    const QSize stored(static_cast<int>(s->cinfo.output_width),
                       static_cast<int>(s->cinfo.output_height));
    const QSize box = shown ? QSize(static_cast<int>(shownWidth), static_cast<int>(shownHeight))
                            : turn.uprightSize(stored);
    QRect part = turn.storedPartShown(stored, box);
    JDIMENSION partColumn = 0;  // where the part starts in each decoded row
    if (part.width() < stored.width()) {
        JDIMENSION left = static_cast<JDIMENSION>(part.left());
        JDIMENSION cropWidth = static_cast<JDIMENSION>(part.width());
        jpeg_crop_scanline(&s->cinfo, &left, &cropWidth);
        partColumn = static_cast<JDIMENSION>(part.left()) - left;
    }
    // An upright picture keeps the columns the crop widened it by, as it always has.
    const bool upright = turn.orientation() == 1;
    if (upright)
        part.setWidth(static_cast<int>(s->cinfo.output_width));
    const QSize picture = turn.uprightSize(part.size());
    size_t bytesPerLine = 0;
    unsigned char* bits = allocate(context, picture.width(), picture.height(), &bytesPerLine);
    if (!bits) {
        s->err.msg_parm.i[0] = 0;
        Refuse(reinterpret_cast<j_common_ptr>(&s->cinfo), JERR_OUT_OF_MEMORY);
    }

    const auto top = static_cast<JDIMENSION>(part.top());
    // The part ends at the picture's last row at most, so every row above it can be skipped.
    if (top > 0 && jpeg_skip_scanlines(&s->cinfo, top) != top)
        Refuse(reinterpret_cast<j_common_ptr>(&s->cinfo), JERR_BAD_STATE);
    const JDIMENSION end = top + static_cast<JDIMENSION>(part.height());
    const auto width = static_cast<unsigned>(part.width());
    if (upright && !cmyk) {
        // The library writes straight into the picture, a few rows per call.
        JSAMPROW rows[8];
        while (s->cinfo.output_scanline < end) {
            const JDIMENSION y = s->cinfo.output_scanline;
            JDIMENSION n = end - y;
            if (n > 8)
                n = 8;
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = bits + (y + i) * bytesPerLine;
            if (jpeg_read_scanlines(&s->cinfo, rows, n) == 0)
                break;
        }
    } else {
        // One row at a time through a row of the library's memory (four bytes a pixel, inks or
        // a 32-bit word): converted from inks where the picture has them, then placed where it
        // lands upright.
        JSAMPARRAY decoded = (*s->cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&s->cinfo), JPOOL_IMAGE, s->cinfo.output_width * 4, 1);
        JSAMPARRAY words = (*s->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s->cinfo),
                                                         JPOOL_IMAGE, width * 4, 1);
        while (s->cinfo.output_scanline < end) {
            const JDIMENSION y = s->cinfo.output_scanline;
            if (jpeg_read_scanlines(&s->cinfo, decoded, 1) != 1)
                break;
            const JSAMPLE* ours = decoded[0] + partColumn * 4;
            if (upright) {  // inks, converted straight into the picture
                ConvertCmykRow(s, ours, width, bits + (y - top) * bytesPerLine);
                continue;
            }
            if (cmyk) {
                ConvertCmykRow(s, ours, width, words[0]);
                ours = words[0];
            }
            PlaceRow(reinterpret_cast<const uint32_t*>(ours), static_cast<int>(y - top),
                     part.size(), turn, bits, bytesPerLine);
        }
    }
    // Colours of an RGB or grey picture are converted where they lie, once all are in place.
    if (s->colour && !cmyk)
        s->colour->convert(bits, bits, static_cast<unsigned>(picture.width()),
                           static_cast<unsigned>(picture.height()), bytesPerLine, bytesPerLine);
    if (s->cinfo.output_scanline < s->cinfo.output_height)
        jpeg_abort_decompress(&s->cinfo);  // rows below the box are left undecoded
    else
        jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    return true;
}

unsigned char* AllocateQImage(void* context, int width, int height, size_t* bytesPerLine) {
    auto* image = static_cast<QImage*>(context);
    try {
        *image = QImage(width, height, QImage::Format_RGB32);
    } catch (...) {
        return nullptr;
    }
    if (image->isNull())
        return nullptr;
    *bytesPerLine = static_cast<size_t>(image->bytesPerLine());
    return image->bits();
}

}  // namespace

QImage TJPEGImage::Decode(const QByteArray& bytes, QSize shown) {
    QImage image;
    DecoderState state;
    int code = 0;
    const JDIMENSION shownWidth = shown.isValid() ? static_cast<JDIMENSION>(shown.width()) : 0;
    const JDIMENSION shownHeight = shown.isValid() ? static_cast<JDIMENSION>(shown.height()) : 0;
    if (!DecodeRaw(&state, reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<unsigned long>(bytes.size()), AllocateQImage, &image, &code,
                   shownWidth, shownHeight))
        throw JpegError(code);
    return image;
}

QImage TJPEGImage::DecodeFile(const QString& path, QSize shown) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZorviaError("Cannot open file \"" + path.toStdString() + "\". " +
                          file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ZorviaError("Cannot read file \"" + path.toStdString() + "\". " +
                          file.errorString().toStdString());
    return Decode(bytes, shown);
}
