// Shooting details as another program reads them: the fixtures are small
// images whose tags exiftool wrote, and exiftool reads the WebP that comes out.
#include "image/shooting_details.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "fixtures.h"
#include "image/compress.h"

namespace orlinex::image {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A directory for one test's files, removed with everything in it on destruction. Its name comes
// from the process id alone, so two objects alive in one process would share it, and the first to
// go would delete the other's files.
class Scratch {
public:
    Scratch() : dir_(fs::temp_directory_path() / ("orlinex-details-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // and an exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = dir_ / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path reaches exiftool.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    static Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces make an end-of-stream iterator. A file that cannot be opened therefore
        // reads as empty bytes, not as an error.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path dir_;
};

// Runs a command line (the arguments are the test's own paths and literals).
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // A command that cannot be started looks like one that printed nothing; callers notice by the
    // tags or text they then miss.
    if (p == nullptr) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Every tag exiftool finds, as "Group:Tag" → value in numbers (-n), e.g.
// "ExifIFD:FNumber" → "2.8".
std::map<std::string, std::string> read_tags(const fs::path& file) {
    std::map<std::string, std::string> tags;
    // -args prints one "-Group:Tag=value" line per tag, which the loop below takes apart. -u and
    // -U bring out unknown tags, without which the maker note's entry would not show, and -G1
    // names the exact directory, such as IFD0 or ExifIFD.
    const std::string out = run("exiftool -a -u -U -G1 -n -args '" + file.string() + "' 2>/dev/null");
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        // A last line without a newline still counts: pos then becomes out.size() + 1, which ends
        // the loop.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = line.find('=');
        // Splitting at the first equals sign keeps later ones in the value. Lines of another form
        // are skipped.
        if (line.rfind("-", 0) != 0 || eq == std::string::npos) continue;
        // -a lists repeated tags too; for the same group and name the last value wins.
        tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
    }
    return tags;
}

// A TIFF block with a make and a maker note that is an IFD of one entry, as
// an unknown camera's maker note reads. exiftool writes tags but no maker
// note of its own, so the fixtures get theirs from this block.
Bytes maker_note_tiff() {
    // Little-endian header: the byte order mark, 42, and the offset 8 of the first directory. The
    // offsets below are written by hand, so adding or removing an entry moves all that follows it.
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(2);  // IFD0 at 8: Make, ExifIFD pointer
    // Four bytes fit in the entry's own value field, so "Cam" and its terminator stand where an
    // offset would otherwise be.
    u16(0x010F), u16(2), u32(4), b.insert(b.end(), {'C', 'a', 'm', 0});
    // A directory takes 2 bytes for its count, 12 per entry and 4 for the next offset: IFD0 is 2 +
    // 24 + 4 = 30 bytes, so the Exif directory starts at 8 + 30 = 38.
    u16(0x8769), u16(4), u32(1), u32(38);
    u32(0);
    u16(1);  // ExifIFD at 38: MakerNote at 56
    // The Exif directory has one entry and takes 18 bytes, which puts the note at 38 + 18 = 56.
    // The note is itself such a directory, hence its length of 18.
    u16(0x927C), u16(7), u32(18), u32(56);
    u32(0);
    u16(1), u16(1), u16(3), u32(1), u16(7), u16(0), u32(0);
    return b;
}

constexpr const char* kTagArgs =
    "-EXIF:Model='X 1' -EXIF:LensMake=Lensco -EXIF:LensModel='L 50mm F1.8' "
    "-EXIF:DateTimeOriginal='2024:05:01 10:20:30' -EXIF:OffsetTimeOriginal=+02:00 -EXIF:ExposureTime=1/250 "
    "-EXIF:FNumber=2.8 -EXIF:ISO=400 -EXIF:FocalLength=50 -EXIF:Flash#=16 -EXIF:WhiteBalance#=1 "
    "-EXIF:ExposureProgram#=3 -EXIF:ExposureCompensation=-0.7 -EXIF:MeteringMode#=5 "
    "-EXIF:GPSLatitude=48.85 -EXIF:GPSLatitudeRef=N -EXIF:GPSLongitude=2.35 -EXIF:GPSLongitudeRef=E "
    "-EXIF:SerialNumber=SN123 -EXIF:LensSerialNumber=LS9 -EXIF:OwnerName=Alice -EXIF:Artist=Alice "
    "-EXIF:Copyright=Alice -XMP:Creator=Alice -XMP:Location=Home";

// The tags carried over, as exiftool names them.
const char* const kKeptTags[] = {
    "IFD0:Make",
    "IFD0:Model",
    "ExifIFD:LensMake",
    "ExifIFD:LensModel",
    "ExifIFD:DateTimeOriginal",
    "ExifIFD:OffsetTimeOriginal",
    "ExifIFD:ExposureTime",
    "ExifIFD:FNumber",
    "ExifIFD:ISO",
    "ExifIFD:FocalLength",
    "ExifIFD:Flash",
    "ExifIFD:WhiteBalance",
    "ExifIFD:ExposureProgram",
    "ExifIFD:ExposureCompensation",
    "ExifIFD:MeteringMode",
};

enum class Source { jpeg, png };

// A 16 × 8 image of `source`'s format with the camera, location, owner and
// maker-note tags and an orientation.
fs::path tagged_source(const Scratch& scratch, Source source, int orientation) {
    const Bytes rgb = filled(16 * 8, {200, 60, 30});
    Bytes file;
    if (source == Source::jpeg) {
        file = jpeg_file(rgb, 16, 8, JpegKind::rgb);
    } else {
        PngSpec spec{.width = 16, .height = 8, .color_type = 2};
        spec.samples.assign(rgb.begin(), rgb.end());
        file = png_file(spec);
    }
    const std::string name = std::string(source == Source::jpeg ? "src" : "src") + std::to_string(orientation) +
                             (source == Source::jpeg ? ".jpg" : ".png");
    const fs::path path = scratch.write(name, file);
    const fs::path block = scratch.write(name + ".tiff", maker_note_tiff());
    // This must run before the tags are written: it puts in the block as the whole EXIF data and
    // would replace tags already there. The quotes keep the shell from reading the < as a
    // redirection.
    run("exiftool -q -q -m -overwrite_original '-EXIF<=" + block.string() + "' '" + path.string() + "'");
    run("exiftool -q -q -m -overwrite_original " + std::string(kTagArgs) +
        " -EXIF:Orientation#=" + std::to_string(orientation) + " '" + path.string() + "'");
    return path;
}

// Looks in the whole "Group:Tag" key, so a group such as MakerUnknown or XMP-dc is caught as well
// as a tag such as LensSerialNumber. "Maker" with its r leaves IFD0:Make and ExifIFD:LensMake
// allowed.
bool forbidden(const std::string& key) {
    for (const char* word : {"GPS", "Maker", "Serial", "Owner", "Artist", "Copyright", "XMP"}) {
        if (key.find(word) != std::string::npos) return true;
    }
    return false;
}

struct KeptCase {
    const char* name;
    Source source;
    int orientation;
    std::uint32_t max_side;
    std::uint32_t width, height;  // of the output
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeptCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptDetails : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptDetails, ExiftoolReadsTheCameraTagsAloneUprightAtTheOutputSize) {
    const KeptCase& c = GetParam();
    Scratch scratch;
    const fs::path source = tagged_source(scratch, c.source, c.orientation);
    const auto before = read_tags(source);
    // The fixture carries everything the output must lose.
    ASSERT_TRUE(before.count("GPS:GPSLatitude") && before.count("MakerUnknown:Unknown_0x0001") &&
                before.count("ExifIFD:SerialNumber") && before.count("XMP-dc:Creator"))
        << "exiftool did not write the fixture";

    auto result = compress_image(Scratch::read(source), {.max_side = c.max_side, .keep_details = true});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->details, DetailsOutcome::kept);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    const auto after = read_tags(scratch.write("out.webp", result->bytes));

    for (const char* tag : kKeptTags) {
        ASSERT_TRUE(before.count(tag)) << tag;
        // Both sides went through exiftool, so values are compared as read back, not as typed in
        // kTagArgs. The placeholder lets a lost tag fail with its name, where at() would throw.
        EXPECT_EQ(after.count(tag) ? after.at(tag) : "(absent)", before.at(tag)) << tag;
    }
    // The pixels are already turned in the output, so a source orientation of 6 must become 1, or
    // a viewer would turn the picture a second time.
    EXPECT_EQ(after.count("IFD0:Orientation") ? after.at("IFD0:Orientation") : "", "1");
    EXPECT_EQ(after.count("ExifIFD:ExifImageWidth") ? after.at("ExifIFD:ExifImageWidth") : "", std::to_string(c.width));
    EXPECT_EQ(after.count("ExifIFD:ExifImageHeight") ? after.at("ExifIFD:ExifImageHeight") : "",
              std::to_string(c.height));
    for (const auto& [key, value] : after) EXPECT_FALSE(forbidden(key)) << key << " = " << value;
    // Nothing beyond the kept tags, the orientation and the size.
    const std::size_t exif_tags = std::count_if(after.begin(), after.end(), [](const auto& kv) {
        // IFD1 is where EXIF keeps a thumbnail's tags, so a thumbnail directory carried along
        // would raise the count.
        return kv.first.rfind("IFD0:", 0) == 0 || kv.first.rfind("ExifIFD:", 0) == 0 || kv.first.rfind("IFD1:", 0) == 0;
    });
    // The 15 kept tags plus Orientation, ExifImageWidth and ExifImageHeight make 18. A tag newly
    // carried over must join kKeptTags, or this fails.
    EXPECT_EQ(exif_tags, std::size(kKeptTags) + 3);
    // Compares the full output, padding included, so a single warning line is enough to fail.
    EXPECT_EQ(run("exiftool -validate -warning -a '" + scratch.write("v.webp", result->bytes).string() + "'"),
              "Validate                        : OK\n");
}

// Orientation 6 swaps the sides before the limit applies: 16 × 8 becomes 8 × 16, and a longest
// side of 8 then halves it to 4 × 8. A limit of 0 means no resizing.
INSTANTIATE_TEST_SUITE_P(ShootingDetails, KeptDetails,
                         ::testing::Values(KeptCase{"Jpeg", Source::jpeg, 1, 0, 16, 8},
                                           KeptCase{"JpegTurnedClockwise", Source::jpeg, 6, 0, 8, 16},
                                           KeptCase{"PngResized", Source::png, 1, 8, 8, 4},
                                           KeptCase{"PngTurnedAndResized", Source::png, 6, 8, 4, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

Bytes plain_jpeg() {
    return jpeg_file(filled(16 * 8, {10, 120, 240}), 16, 8, JpegKind::rgb);
}

// An APP1 "Exif" segment of `tiff`.
Bytes exif_payload(const Bytes& tiff) {
    Bytes p(6 + tiff.size());
    // The literal holds "Exif", the written zero and its own terminator: exactly the six bytes
    // that precede the TIFF data in a JPEG segment.
    std::memcpy(p.data(), "Exif\0", 6);
    std::copy(tiff.begin(), tiff.end(), p.begin() + 6);
    return p;
}

TEST(ShootingDetails, WithoutTheOptionOrWithoutExifTheFileIsAsBefore) {
    Scratch scratch;
    const Bytes tagged = Scratch::read(tagged_source(scratch, Source::jpeg, 1));
    auto plain = compress_image(tagged, {});
    auto off = compress_image(tagged, {.keep_details = false});
    ASSERT_TRUE(plain && off);
    EXPECT_EQ(off->bytes, plain->bytes);
    EXPECT_EQ(off->details, DetailsOutcome::none);
    EXPECT_EQ(std::search(off->bytes.begin(), off->bytes.end(), "EXIF", "EXIF" + 4), off->bytes.end());

    const Bytes bare = plain_jpeg();
    auto without = compress_image(bare, {});
    auto asked = compress_image(bare, {.keep_details = true});
    ASSERT_TRUE(without && asked);
    EXPECT_EQ(asked->bytes, without->bytes);
    EXPECT_EQ(asked->details, DetailsOutcome::none);

    // An EXIF block with an orientation and nothing of the camera has no details to keep.
    const Bytes orientation_only = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                    3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    const Bytes oriented = with_segments(bare, 0xE1, {exif_payload(orientation_only)});
    auto only_orientation = compress_image(oriented, {.keep_details = true});
    ASSERT_TRUE(only_orientation);
    EXPECT_EQ(only_orientation->details, DetailsOutcome::none);
    // Compared with the same oriented input, not with the bare one, because the orientation turns
    // the picture whether or not details are asked for.
    auto without_turned = compress_image(oriented, {});
    ASSERT_TRUE(without_turned);
    EXPECT_EQ(only_orientation->bytes, without_turned->bytes);
}

// Damaged blocks: each still compresses, to the file without details.
struct BrokenCase {
    const char* name;
    // Begins at the byte order mark; exif_payload puts the JPEG prefix in front.
    Bytes tiff;
};

std::vector<BrokenCase> broken_cases() {
    // The head is taken by value, so each case extends its own copy of ii. A tail starts with the
    // first directory's offset: F0 FF 00 00 is 65520, far past the block's ten bytes.
    auto with = [](Bytes head, std::initializer_list<std::uint8_t> tail) {
        head.insert(head.end(), tail);
        return head;
    };
    const Bytes ii = {'I', 'I', 42, 0};
    return {
        {"ByteOrderUnknown", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"HeaderCutShort", {'I', 'I', 42}},
        {"FirstDirectoryBeyondTheEnd", with(ii, {0xF0, 0xFF, 0, 0, 0, 0})},
        // 0x7FFF entries announced, none there.
        {"EntryCountBeyondTheEnd", with(ii, {8, 0, 0, 0, 0xFF, 0x7F, 0, 0})},
        // Make: 0x100 ASCII bytes at an offset far beyond the block.
        {"ValueBeyondTheEnd", with(ii, {8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0})},
        // The Exif directory points back at IFD0.
        {"DirectoryLoop", with(ii, {8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0})},
    };
}

TEST(ShootingDetails, DamagedExifStillCompressesWithoutDetails) {
    const Bytes bare = plain_jpeg();
    auto without = compress_image(bare, {});
    ASSERT_TRUE(without);
    for (const BrokenCase& c : broken_cases()) {
        SCOPED_TRACE(c.name);
        auto result = compress_image(with_segments(bare, 0xE1, {exif_payload(c.tiff)}), {.keep_details = true});
        ASSERT_TRUE(result) << result.error();
        // Broken is told apart from none, so a caller can see that details were present but could
        // not be read.
        EXPECT_EQ(result->details, DetailsOutcome::broken);
        // None of the damaged blocks holds an orientation entry, so the picture is not turned and
        // the bare file's output is the right one to match.
        EXPECT_EQ(result->bytes, without->bytes);
    }
}

TEST(ShootingDetails, FoundInEachContainer) {
    const Bytes tiff = exif_tiff(6);
    const Bytes jpeg = with_exif_app1(plain_jpeg(), 6);
    PngSpec spec{.width = 1, .height = 1, .color_type = 6};
    spec.samples = {1, 2, 3, 255};
    spec.exif = tiff;
    const Bytes png = png_file(spec);
    const Bytes webp = webp_with_exif(webp_lossless_rgba({1, 2, 3, 255}, 1, 1), tiff);
    // For a JPEG the result still carries the six-byte prefix, while PNG and WebP give the TIFF
    // data alone; code that reads the result has to accept both forms.
    EXPECT_TRUE(std::ranges::equal(find_exif(jpeg), exif_payload(tiff)));
    EXPECT_TRUE(std::ranges::equal(find_exif(png), tiff));
    EXPECT_TRUE(std::ranges::equal(find_exif(webp), tiff));
    EXPECT_TRUE(find_exif(plain_jpeg()).empty());
}

}  // namespace
}  // namespace orlinex::image
