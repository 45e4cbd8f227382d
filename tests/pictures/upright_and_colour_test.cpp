// Pictures shown as browsers show them: turned upright by their EXIF orientation and converted
// from an embedded colour profile to sRGB. The pictures in upright_and_colour/ were written by
// PIL, and what each should look like is PIL's own decoding turned upright and converted through
// the profile (make_fixtures.py there); nothing expected comes from this program.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deals/picture_cache.h"
#include "loopback_server.h"
#include "pictures/exif_orientation.h"
#include "pictures/jpeg_image.h"
#include "pictures/picture_pipeline.h"

namespace {

QString FixturePath(const char* name) {
    return QStringLiteral(ZORVIA_UPRIGHT_AND_COLOUR_DIR "/") + QString::fromLatin1(name);
}

QByteArray ReadFixture(const char* name) {
    QFile file(FixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no fixture " << name;
        return {};
    }
    return file.readAll();
}

// The outside decoder's view of `jpeg` (the PNG beside it).
QImage Expected(const std::string& jpeg) {
    const std::string png = jpeg.substr(0, jpeg.size() - 4) + ".png";
    QImage image(FixturePath(png.c_str()));
    EXPECT_FALSE(image.isNull()) << png;
    return image.convertToFormat(QImage::Format_RGB32);
}

// How far a picture is from what the outside decoder shows, over the top-left `area`: the mean
// absolute difference of the channel that differs most, and the largest difference of any
// channel at any pixel. Both decoders use libjpeg, so a right picture is within a few levels
// everywhere; a wrong turn or a missing conversion is tens of levels off on average.
struct Difference {
    double worstChannelMean = 0;
    int largest = 0;
};

Difference Compare(const QImage& got, const QImage& expected, QSize area) {
    std::array<double, 3> sums{};
    Difference d;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const std::array<int, 3> diff{std::abs(qRed(a) - qRed(b)),
                                          std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))};
            for (int c = 0; c < 3; ++c) {
                sums[c] += diff[c];
                d.largest = std::max(d.largest, diff[c]);
            }
        }
    const double pixels = static_cast<double>(area.width()) * area.height();
    d.worstChannelMean = *std::max_element(sums.begin(), sums.end()) / pixels;
    return d;
}

bool AllOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

struct ShownCase {
    const char* file;
    QSize box;  // invalid: the whole picture
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.file << " in " << c.box.width() << "x" << c.box.height();
}

class ShownAsBrowsersShow : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownAsBrowsersShow, MatchesTheOutsideDecoderInTheBox) {
    const ShownCase& c = GetParam();
    const QImage expected = Expected(c.file);
    const QImage got = TJPEGImage::Decode(ReadFixture(c.file), c.box);
    const QSize area = c.box.isValid() ? c.box.boundedTo(expected.size()) : expected.size();

    // Exactly the box's part of the upright picture; an upright file keeps the columns its
    // crop was widened by to the next block boundary.
    EXPECT_EQ(got.height(), area.height());
    if (std::string(c.file) == "orientation_1.jpg")
        EXPECT_GE(got.width(), area.width());
    else
        EXPECT_EQ(got.width(), area.width());
    ASSERT_TRUE(got.width() >= area.width() && got.height() >= area.height());
    EXPECT_EQ(got.format(), QImage::Format_RGB32);
    EXPECT_TRUE(AllOpaque(got));

    const Difference d = Compare(got, expected, area);
    EXPECT_LE(d.worstChannelMean, 1.0);
    EXPECT_LE(d.largest, 12);
}

std::vector<ShownCase> Cases() {
    // The tile's box (larger than these pictures), and boxes smaller than them: only a part is
    // decoded, and for orientations 5 to 8 the box's rows are the stored columns.
    const QSize boxes[] = {QSize(), QSize(250, 167), QSize(40, 27), QSize(17, 44)};
    static const char* const kFiles[] = {"orientation_1.jpg",
                                         "orientation_2.jpg",
                                         "orientation_3.jpg",
                                         "orientation_4.jpg",
                                         "orientation_5.jpg",
                                         "orientation_6.jpg",
                                         "orientation_7.jpg",
                                         "orientation_8.jpg",
                                         "orientation_6_progressive.jpg",
                                         "cmyk_press_orientation_8.jpg",
                                         "cmyk_no_profile_orientation_3.jpg",
                                         "adobe_rgb.jpg",
                                         "display_p3.jpg",
                                         "srgb.jpg",
                                         "no_profile.jpg",
                                         "adobe_rgb_orientation_6.jpg",
                                         "grey_gamma18.jpg",
                                         "cmyk_press.jpg",
                                         "cmyk_no_profile.jpg"};
    std::vector<ShownCase> cases;
    for (const char* file : kFiles)
        for (QSize box : boxes)
            cases.push_back({file, box});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ShownAsBrowsersShow, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ShownCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.size() - 4);
                             if (info.param.box.isValid())
                                 name += "_in_" + std::to_string(info.param.box.width()) + "x" +
                                         std::to_string(info.param.box.height());
                             return name;
                         });

// --- The EXIF block, read strictly -------------------------------------------------------

// A TIFF structure as cameras write it, in either byte order, whose IFD0 can be bent.
class ExifBlock {
public:
    explicit ExifBlock(bool bigEndian) : m_bigEndian(bigEndian) {
        m_bytes = {'E', 'x', 'i', 'f', 0, 0};
        if (bigEndian)
            m_bytes.insert(m_bytes.end(), {'M', 'M'});
        else
            m_bytes.insert(m_bytes.end(), {'I', 'I'});
        u16(42);
        u32(8);  // IFD0 right after the header
    }
    ExifBlock& u16(std::uint32_t v) { return put(v, 2); }
    ExifBlock& u32(std::uint32_t v) { return put(v, 4); }
    // One directory entry with its value held in the entry.
    ExifBlock& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint16_t value) {
        u16(tag).u16(type).u32(count).u16(value);
        return u16(0);
    }
    std::vector<unsigned char> bytes() const { return m_bytes; }
    // Overwrites 4 bytes at a position of the TIFF structure.
    ExifBlock& patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = m_bigEndian ? 24 - 8 * i : 8 * i;
            m_bytes[6 + at + i] = static_cast<unsigned char>(v >> shift);
        }
        return *this;
    }

private:
    ExifBlock& put(std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = m_bigEndian ? 8 * (size - 1 - i) : 8 * i;
            m_bytes.push_back(static_cast<unsigned char>(v >> shift));
        }
        return *this;
    }
    bool m_bigEndian;
    std::vector<unsigned char> m_bytes;
};

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// IFD0 of three entries with the orientation in the middle, then the next directory's offset.
std::vector<unsigned char> Camera(bool bigEndian, std::uint16_t orientation) {
    return ExifBlock(bigEndian)
        .u16(3)
        .entry(0x010F, 2, 4, 0)
        .entry(kOrientation, kShort, 1, orientation)
        .entry(0x011A, 5, 1, 0)
        .u32(0)
        .bytes();
}

struct ExifCase {
    const char* name;
    std::vector<unsigned char> block;
    int orientation;
};

void PrintTo(const ExifCase& c, std::ostream* out) {
    *out << c.name;
}

class ExifReading : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifReading, GivesTheOrientationOrUprightForAnythingMalformed) {
    const ExifCase& c = GetParam();
    // Copied to a block of exactly its size, so that the sanitizers see any read past it.
    std::vector<unsigned char> exact(c.block);
    exact.shrink_to_fit();
    auto* block = static_cast<unsigned char*>(std::malloc(exact.size() ? exact.size() : 1));
    std::copy(exact.begin(), exact.end(), block);
    EXPECT_EQ(ExifOrientation(block, exact.size()), c.orientation);
    std::free(block);
}

std::vector<ExifCase> ExifCases() {
    std::vector<ExifCase> cases;
    for (std::uint16_t o = 1; o <= 8; ++o) {
        cases.push_back({"little_endian", Camera(false, o), o});
        cases.push_back({"big_endian", Camera(true, o), o});
    }
    cases.push_back({"value_0", Camera(false, 0), 1});
    cases.push_back({"value_9", Camera(true, 9), 1});
    cases.push_back({"value_65535", Camera(false, 0xFFFF), 1});
    cases.push_back(
        {"no_orientation_tag", ExifBlock(false).u16(1).entry(0x010F, 2, 4, 0).u32(0).bytes(), 1});
    cases.push_back({"orientation_as_long",
                     ExifBlock(false).u16(1).entry(kOrientation, kLong, 1, 6).bytes(), 1});
    cases.push_back({"count_of_2_to_the_32_minus_1",
                     ExifBlock(true).u16(1).entry(kOrientation, kShort, 0xFFFFFFFFu, 6).bytes(),
                     1});
    cases.push_back(
        {"count_of_2", ExifBlock(false).u16(1).entry(kOrientation, kShort, 2, 6).bytes(), 1});
    // IFD0 past the block's end, at its last byte, and where adding to it would wrap around.
    cases.push_back({"directory_past_the_end", ExifBlock(false).patch32(4, 4000).bytes(), 1});
    cases.push_back(
        {"directory_offset_wrapping",
         ExifBlock(true).u16(1).entry(kOrientation, kShort, 1, 6).patch32(4, 0xFFFFFFFEu).bytes(),
         1});
    cases.push_back(
        {"directory_inside_the_header",
         ExifBlock(false).u16(1).entry(kOrientation, kShort, 1, 6).patch32(4, 2).bytes(), 1});
    // More entries claimed than the block holds: the entry that would say 6 is cut off.
    {
        std::vector<unsigned char> cut = Camera(false, 6);
        cut.resize(6 + 8 + 2 + 12 + 6);
        cases.push_back({"entries_running_past_the_end", cut, 1});
    }
    cases.push_back({"entry_count_65535",
                     ExifBlock(true).u16(0xFFFF).entry(kOrientation, kShort, 1, 6).bytes(), 1});
    // IFD0 without an orientation whose next directory is itself: never followed, so read
    // once and done; and a chain onward to a directory that has one, which is not IFD0's.
    cases.push_back(
        {"directory_loop", ExifBlock(false).u16(1).entry(0x010F, 2, 4, 0).u32(8).bytes(), 1});
    cases.push_back({"orientation_only_in_the_next_directory",
                     ExifBlock(false)
                         .u16(1)
                         .entry(0x010F, 2, 4, 0)
                         .u32(26)
                         .u16(1)
                         .entry(kOrientation, kShort, 1, 6)
                         .u32(0)
                         .bytes(),
                     1});
    cases.push_back({"bad_byte_order",
                     [] {
                         std::vector<unsigned char> b = Camera(false, 6);
                         b[6] = 'I';
                         b[7] = 'M';
                         return b;
                     }(),
                     1});
    cases.push_back({"bad_magic",
                     [] {
                         std::vector<unsigned char> b = Camera(false, 6);
                         b[8] = 43;
                         return b;
                     }(),
                     1});
    cases.push_back({"xmp_not_exif",
                     [] {
                         std::vector<unsigned char> b = Camera(false, 6);
                         b[4] = 'X';
                         return b;
                     }(),
                     1});
    cases.push_back({"header_only", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}, 1});
    cases.push_back({"empty", {}, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ExifReading, testing::ValuesIn(ExifCases()),
                         [](const testing::TestParamInfo<ExifCase>& info) {
                             std::string name = info.param.name;
                             if (name == "little_endian" || name == "big_endian")
                                 name += "_" + std::to_string(info.param.orientation);
                             return name;
                         });

// --- Blocks in real files ----------------------------------------------------------------

constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;

struct Segment {
    int marker;
    QByteArray payload;  // after the length
};

// The marker segments before the first scan, and where the scan starts.
std::vector<Segment> SegmentsOf(const QByteArray& jpeg, qsizetype* scan) {
    std::vector<Segment> segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uchar>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<uchar>(jpeg[at + 1]);
        if (marker == 0xDA)
            break;
        const int length =
            (static_cast<uchar>(jpeg[at + 2]) << 8) | static_cast<uchar>(jpeg[at + 3]);
        segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
        at += 2 + length;
    }
    *scan = at;
    return segments;
}

// The file with every segment of the markers in `drop` taken out and `add` put after the first
// segment (JFIF's or Adobe's).
QByteArray Rebuilt(const QByteArray& jpeg, std::vector<int> drop, const std::vector<Segment>& add) {
    qsizetype scan = 0;
    const std::vector<Segment> segments = SegmentsOf(jpeg, &scan);
    QByteArray out("\xFF\xD8", 2);
    auto put = [&out](const Segment& s) {
        const auto length = static_cast<int>(s.payload.size() + 2);
        out.append(static_cast<char>(0xFF)).append(static_cast<char>(s.marker));
        out.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
        out.append(s.payload);
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (std::find(drop.begin(), drop.end(), segments[i].marker) == drop.end())
            put(segments[i]);
        if (i == 0)
            for (const Segment& s : add)
                put(s);
    }
    return out + jpeg.mid(scan);
}

QByteArray ExifPayload(const std::vector<unsigned char>& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

// A profile as APP2 pieces: "ICC_PROFILE\0", the piece's number from 1, how many there are.
std::vector<Segment> IccPieces(const QByteArray& profile, int claimedCount = 0,
                               qsizetype pieceSize = 65519) {
    std::vector<Segment> pieces;
    const auto count = static_cast<int>((profile.size() + pieceSize - 1) / pieceSize);
    for (int i = 0; i < count; ++i) {
        QByteArray payload("ICC_PROFILE", 12);
        payload.append(static_cast<char>(i + 1));
        payload.append(static_cast<char>(claimedCount ? claimedCount : count));
        payload.append(profile.mid(i * pieceSize, pieceSize));
        pieces.push_back({kApp2, payload});
    }
    return pieces;
}

QByteArray ProfileOf(const char* file) {
    qsizetype scan = 0;
    for (const Segment& s : SegmentsOf(ReadFixture(file), &scan))
        if (s.marker == kApp2 && s.payload.startsWith(QByteArray("ICC_PROFILE", 12)))
            return s.payload.mid(14);
    ADD_FAILURE() << "no profile in " << file;
    return {};
}

TEST(ExifInAFile, AHostileBlockLeavesThePictureAsStored) {
    const QByteArray turned = ReadFixture("orientation_6.jpg");
    const QByteArray stripped = Rebuilt(turned, {kApp1}, {});
    const QImage asStored = TJPEGImage::Decode(stripped);
    ASSERT_EQ(asStored.size(), QSize(45, 72));
    const std::vector<unsigned char> hostile[] = {
        ExifBlock(false).u16(1).entry(kOrientation, kShort, 1, 6).patch32(4, 0xFFFFFFF0u).bytes(),
        ExifBlock(true).u16(0xFFFF).entry(kOrientation, kShort, 1, 6).bytes(),
        ExifBlock(false).u16(1).entry(kOrientation, kShort, 0xFFFFFFFFu, 6).bytes(),
        ExifBlock(false).u16(1).entry(0x010F, 2, 4, 0).u32(8).bytes(),
    };
    for (const auto& block : hostile) {
        const QByteArray file = Rebuilt(turned, {kApp1}, {{kApp1, ExifPayload(block)}});
        EXPECT_EQ(TJPEGImage::Decode(file), asStored);
        EXPECT_EQ(TJPEGImage::Decode(file, QSize(40, 27)),
                  TJPEGImage::Decode(stripped, QSize(40, 27)));
    }
}

TEST(ExifInAFile, TheExifBlockIsFoundBehindOtherApp1Blocks) {
    const QByteArray turned = ReadFixture("orientation_6.jpg");
    const Segment xmp{kApp1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42)};
    const QByteArray withXmpFirst = Rebuilt(turned, {}, {xmp});
    EXPECT_EQ(TJPEGImage::Decode(withXmpFirst), TJPEGImage::Decode(turned));
    EXPECT_EQ(TJPEGImage::Decode(withXmpFirst).size(), QSize(72, 45));
}

// A profile that cannot be used leaves the picture exactly as it is without one.
TEST(ProfileInAFile, OneThatCannotBeUsedIsIgnored) {
    const QByteArray plain = ReadFixture("adobe_rgb.jpg");
    const QByteArray stripped = Rebuilt(plain, {kApp2}, {});
    const QImage unconverted = TJPEGImage::Decode(stripped);
    const QByteArray adobe = ProfileOf("adobe_rgb.jpg");
    ASSERT_NE(TJPEGImage::Decode(plain), unconverted) << "the profile is used where it can be";

    // A valid profile made larger than the bound: its header's size says so, and its tags are
    // all still there, so only the bound keeps it out.
    QByteArray oversized = adobe + QByteArray(1100 * 1024, '\0');
    const auto size = static_cast<quint32>(oversized.size());
    for (int i = 0; i < 4; ++i)
        oversized[i] = static_cast<char>(size >> (24 - 8 * i));

    const struct {
        const char* name;
        std::vector<Segment> pieces;
    } cases[] = {
        {"garbage", IccPieces(QByteArray(600, '\x5A'))},
        {"cut_short", IccPieces(adobe.left(200))},
        {"a_grey_profile_on_colour", IccPieces(ProfileOf("grey_gamma18.jpg"))},
        {"a_cmyk_profile_on_colour", IccPieces(ProfileOf("cmyk_press.jpg"))},
        {"one_piece_of_two", IccPieces(adobe, 2)},
        {"larger_than_the_bound", IccPieces(oversized)},
    };
    for (const auto& c : cases) {
        const QByteArray file = Rebuilt(stripped, {}, c.pieces);
        EXPECT_EQ(TJPEGImage::Decode(file), unconverted) << c.name;
        EXPECT_EQ(TJPEGImage::Decode(file, QSize(40, 27)),
                  TJPEGImage::Decode(stripped, QSize(40, 27)))
            << c.name;
    }
    // The same profile in small pieces is one profile.
    EXPECT_EQ(TJPEGImage::Decode(Rebuilt(stripped, {}, IccPieces(adobe, 0, 100))),
              TJPEGImage::Decode(plain));
}

// Most phones and editors tag their pictures sRGB, which is what the program draws in: such a
// picture is drawn exactly as without the tag, whoever wrote the profile.
TEST(ProfileInAFile, AnSrgbProfileLeavesThePictureExactlyAsWithoutOne) {
    const QByteArray tagged = ReadFixture("srgb.jpg");
    const QByteArray stripped = Rebuilt(tagged, {kApp2}, {});
    const QImage untagged = TJPEGImage::Decode(stripped);
    EXPECT_EQ(TJPEGImage::Decode(tagged), untagged);
    const QByteArray qtsSrgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    EXPECT_EQ(TJPEGImage::Decode(Rebuilt(stripped, {}, IccPieces(qtsSrgb))), untagged);
    // Qt's Adobe RGB is converted like the fixture's own.
    const QByteArray qtsAdobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QImage adobe = TJPEGImage::Decode(ReadFixture("adobe_rgb.jpg"));
    const QImage viaQtsProfile =
        TJPEGImage::Decode(Rebuilt(ReadFixture("adobe_rgb.jpg"), {kApp2}, IccPieces(qtsAdobe)));
    EXPECT_LE(Compare(viaQtsProfile, adobe, adobe.size()).worstChannelMean, 1.0);
}

// The tiles and the details window both take their pictures from the pipeline's cache files:
// a camera's picture held on its side, in Adobe RGB, shows upright and converted in both.
TEST(PicturesThroughThePipeline, TileAndDetailsShowThePictureTurnedAndConverted) {
    const std::string body = ReadFixture("adobe_rgb_orientation_6.jpg").toStdString();
    LoopbackServer server;
    for (std::string_view suffix : {kTilePictureSuffix, kDetailsPictureSuffix})
        server.setReply("/bao/camera.jpg" + std::string(suffix),
                        {200, body, {"Content-Type: image/jpeg"}});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PicturePipeline pictures(folder.path().toStdString() + "/image");
    const std::string url = server.baseUrl() + "/bao/camera.jpg";

    std::optional<QImage> tile;
    pictures.setDelivery([&](const std::string& delivered, const QImage& picture) {
        if (delivered == url)
            tile = picture;
    });
    pictures.want({url}, kTilePictureSuffix, QSize(250, 167));
    EXPECT_TRUE(
        pictures.waitForWanted(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    pictures.setDelivery(nullptr);
    const std::optional<QImage> details =
        pictures.load(url, kDetailsPictureSuffix, QSize(313, 209));

    const QImage expected = Expected("adobe_rgb_orientation_6.jpg");
    for (const std::optional<QImage>& shown : {tile, details}) {
        ASSERT_TRUE(shown.has_value());
        ASSERT_EQ(shown->size(), expected.size());
        EXPECT_LE(Compare(*shown, expected, expected.size()).worstChannelMean, 1.0);
    }
}

}  // namespace
