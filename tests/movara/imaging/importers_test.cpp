// Image importer components and the open-file dialog's preset answer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "codecs/pixels.h"
#include "movara/components/registry.h"
#include "movara/host/core.h"
#include "movara/host/dialogs.h"
#include "movara/host/imaging.h"
#include "support/fixtures.h"

using namespace pxt;

namespace {

// Encodes small patterned images in memory, writes them to a temporary directory and opens
// importer components on them, to check which one is chosen, how it draws and which codes damaged
// images give. encoded() supplies good bytes, writeFile() turns bytes into a FileSpec, and
// Importer opens a component on it and closes it again. The damaged images are good ones with a
// rewritten header or a missing end. The last test gives the open-file dialog its answer in
// advance and records what its filter is shown.
std::vector<uint8_t> encoded(MfFourCC type, int width, int height) {
    Offscreen image(width, height);
    image.fillPattern();
    Compressed packed;
    compress(image, type, 24, 1024, packed);
    EXPECT_EQ(packed.result, 0);
    return packed.data;
}

// Writes bytes to dir/name, with a file type when type is not 0.
FileSpec writeFile(const px::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                   MfFourCC type = 0) {
    FileSpec spec{};
    const std::string path = dir.file(name);
    // The file type can only be given when the file is created, so the file is made empty first.
    // Opening the stream then replaces its contents but keeps the same file and its type.
    if (type) {
        EXPECT_TRUE(movara::fileSpecFromPath(path, &spec));
        EXPECT_EQ(mf_file_create(&spec, mfFourCC("test"), type, 0), 0);
    }
    // The stream is a temporary that closes at the end of this statement, so all bytes are in the
    // file before an importer opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(movara::fileSpecFromPath(path, &spec));
    return spec;
}

// The checksum PNG puts after each chunk, computed bit by bit: it starts with all bits set and is
// inverted at the end.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The subtraction gives all ones when the low bit is set and 0 otherwise, so the constant
        // is mixed in only for a set bit. For example, 1 becomes 0xEDB88320 and 2 becomes 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

struct Importer {
    // The members' default values are set before this body runs, so the result of the open is not
    // overwritten by the 0 below. A failed open is left for the test to judge.
    explicit Importer(const FileSpec& file) { result = mf_open_image_importer_for_file(&file, &instance); }
    ~Importer() {
        if (instance) mf_close_component(instance);
    }
    MfComponentInstance instance = nullptr;
    MfResult result = 0;
};

TEST(ImageImporter, ChosenByExtensionThenFileTypeThenContent) {
    px::TempDir dir;
    const auto jpeg = encoded(mfFourCC("jpeg"), 20, 10);
    const auto png = encoded(mfFourCC("png "), 20, 10);
    // The flag 0x1000 is expected only where the extension decided. "photo.JPG" gives the subtype
    // "jpg ", so case does not matter. "image.dat" has neither a known extension nor a type, so
    // its PNG content decides.
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        MfFourCC type;
        MfFourCC subtype;
        uint32_t flags;
    } cases[] = {
        {"photo.JPG", &jpeg, 0, mfFourCC("jpg "), 0x1000},
        {"photo.jpeg", &jpeg, 0, mfFourCC("jpeg"), 0x1000},
        {"picture.png", &png, 0, mfFourCC("png "), 0x1000},
        {"photo", &jpeg, mfFourCC("JPEG"), mfFourCC("JPEG"), 0},
        {"picture", &png, mfFourCC("PNGf"), mfFourCC("PNGf"), 0},
        {"image.dat", &png, 0, mfFourCC("PNGf"), 0},
    };
    for (const Case& c : cases) {
        const FileSpec spec = writeFile(dir, c.name, *c.bytes, c.type);
        Importer importer(spec);
        ASSERT_EQ(importer.result, 0) << c.name;
        MfComponentDescription description{};
        ASSERT_EQ(mf_get_component_info(movara::components::componentOf(importer.instance), &description, nullptr,
                                        nullptr, nullptr),
                  0);
        EXPECT_EQ(description.componentType, mfFourCC("grip"));
        EXPECT_EQ(description.componentSubType, c.subtype) << c.name;
        // Only this one flag is compared; others may be set.
        EXPECT_EQ(description.componentFlags & 0x1000, c.flags) << c.name;
        MfRect bounds{};
        ASSERT_EQ(mf_image_importer_get_natural_bounds(importer.instance, &bounds), 0);
        EXPECT_EQ(bounds.bottom, 10);
        EXPECT_EQ(bounds.right, 20);
    }
}

TEST(ImageImporter, DrawsScaledIntoTheBoundsOfItsPort) {
    px::TempDir dir;
    Offscreen source(20, 10);
    source.fillPattern();
    Compressed packed;
    compress(source, mfFourCC("png "), 24, 1024, packed);
    Importer importer(writeFile(dir, "image.png", packed.data));
    ASSERT_EQ(importer.result, 0);
    Offscreen target(14, 7);
    // Top 1, left 2, bottom 6, right 12: five rows of ten pixels, half of the 10 by 20 source each
    // way. The target is larger, so a margin is left on each side to catch drawing outside the
    // bounds.
    const MfRect bounds{1, 2, 6, 12};  // half size, placed inside the target
    const MfRect natural{0, 0, 10, 20};
    ASSERT_EQ(mf_image_importer_set_port(importer.instance, target.port, nullptr), 0);
    ASSERT_EQ(mf_image_importer_set_bounds_rect(importer.instance, &bounds), 0);
    ASSERT_EQ(mf_image_importer_set_source_rect(importer.instance, &natural), 0);
    ASSERT_EQ(mf_image_importer_set_quality(importer.instance, 0x400), 0);
    ASSERT_EQ(mf_image_importer_draw(importer.instance), 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 14; ++x) {
            const Rgb got = target.get(x, y);
            // The margin must keep the white of the fresh port.
            if (y < 1 || y >= 6 || x < 2 || x >= 12) {
                EXPECT_EQ(got.r, 255) << x << "," << y;
                continue;
            }
            // Each target pixel covers a block of 2 by 2 in the source: (3, 2) comes from columns
            // 2 and 3 of rows 2 and 3.
            const int sx = (x - 2) * 2, sy = (y - 1) * 2;
            int r = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) r += source.get(sx + dx, sy + dy).r;
            // The average of the four source pixels; the tolerance of 1 allows for rounding.
            EXPECT_NEAR(got.r, r / 4.0, 1.0) << x << "," << y;
        }
}

TEST(ImageImporter, BadImagesGiveClearCodes) {
    px::TempDir dir;
    const auto png = encoded(mfFourCC("png "), 16, 16);
    const auto jpeg = encoded(mfFourCC("jpeg"), 64, 64);

    // The size each header declares, with the data left as they are.
    auto pngSized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> b = png;
        // In a PNG the width stands at byte 16 and the height at byte 20, both with the high byte
        // first.
        for (int k = 0; k < 4; ++k) b[size_t(16 + k)] = uint8_t(width >> (24 - 8 * k));
        for (int k = 0; k < 4; ++k) b[size_t(20 + k)] = uint8_t(height >> (24 - 8 * k));
        // The header's checksum covers its four-byte name and 13 bytes of data, 17 bytes from
        // offset 12. Without a new one the file could be refused for its checksum before its size
        // is looked at.
        const uint32_t crc = crc32(b.data() + 12, 17);
        for (int k = 0; k < 4; ++k) b[size_t(29 + k)] = uint8_t(crc >> (24 - 8 * k));
        return b;
    };
    auto jpegSized = [&](uint16_t width, uint16_t height) {
        std::vector<uint8_t> b = jpeg;
        // Looks for the first frame header, which holds the size with the height before the width.
        // The search starts after the two-byte start marker, and the limit keeps the last byte
        // written, i + 8, inside the data.
        for (size_t i = 2; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) {
                b[i + 5] = uint8_t(height >> 8), b[i + 6] = uint8_t(height);
                b[i + 7] = uint8_t(width >> 8), b[i + 8] = uint8_t(width);
                break;
            }
        return b;
    };
    const std::string text = "not an image at all\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MfResult open;
        MfResult draw;  // when the open succeeds
    } cases[] = {
        {"text.png", std::vector<uint8_t>(text.begin(), text.end()), kMfNoImporter, 0},
        {"empty.jpg", {}, kMfNoImporter, 0},
        {"header.png", std::vector<uint8_t>(png.begin(), png.begin() + 30), kMfCodecBadData, 0},
        // Data that do not fill the declared size, or overrun it, are refused at the open.
        {"cut.png", std::vector<uint8_t>(png.begin(), png.end() - 30), kMfCodecBadData, 0},
        {"cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), kMfCodecBadData, 0},
        {"larger.png", pngSized(400, 400), kMfCodecBadData, 0},
        {"smaller.png", pngSized(8, 4), kMfCodecBadData, 0},
        {"larger.jpg", jpegSized(4000, 4000), kMfCodecBadData, 0},
        {"smaller.jpg", jpegSized(16, 8), kMfCodecBadData, 0},
        {"same.png", pngSized(16, 16), 0, 0},
        {"same.jpg", jpegSized(64, 64), 0, 0},
        // Far more pixels than the data can hold: refused without decoding (see below).
        {"much larger.png", pngSized(20000, 20000), kMfCodecBadData, 0},
        {"much larger.jpg", jpegSized(20000, 20000), kMfCodecBadData, 0},
        {"huge.png", pngSized(32768, 32768), kMfImageTooLarge, 0},
        {"huge.jpg", jpegSized(32768, 32768), kMfImageTooLarge, 0},
    };
    Offscreen target(16, 16);
    for (const Case& c : cases) {
        // The peak memory of the process, in kilobytes on Linux. It never falls, so the difference
        // is how far opening this one file has pushed the peak up; the limit is 256 MB.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        Importer importer(writeFile(dir, c.name, c.bytes));
        getrusage(RUSAGE_SELF, &after);
        // A 20000 x 20000 image would take 1.6 GB: none of these comes near.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << c.name << ": peak memory grew (KB)";
        EXPECT_EQ(importer.result, c.open) << c.name;
        if (importer.result != 0) {
            // A failed open must leave no instance behind, as nobody would close it.
            EXPECT_EQ(importer.instance, nullptr);
            continue;
        }
        ASSERT_EQ(mf_image_importer_set_port(importer.instance, target.port, nullptr), 0);
        EXPECT_EQ(mf_image_importer_draw(importer.instance), c.draw) << c.name;
    }
    // The path converts because its directory exists, but the file was never written, so it is the
    // open that has to report it.
    const FileSpec missing = [&] {
        FileSpec s{};
        movara::fileSpecFromPath(dir.file("missing.png"), &s);
        return s;
    }();
    Importer none(missing);
    EXPECT_EQ(none.result, kMfFileNotFound);
}

// The filter is a plain function that gets only the file's details, so what it records and how it
// answers have to be globals.
std::vector<std::string> gFiltered;
bool gHide = false;
// A result other than 0 hides the file. The name has its length in the first byte and is copied by
// that length.
uint8_t recordingFilter(const MfCatalogInfo* info) {
    gFiltered.emplace_back(reinterpret_cast<const char*>(info->name + 1), info->name[0]);
    return gHide ? 1 : 0;
}

TEST(OpenFileDialog, PresetAnswerPassesThroughTheFilter) {
    px::TempDir dir;
    const FileSpec written = writeFile(dir, "chosen.png", encoded(mfFourCC("png "), 4, 4));
    struct Case {
        const char* what;
        std::string preset;  // empty: none
        bool hide;
        uint8_t good;
        size_t filterCalls;
    } cases[] = {
        {"shown by the filter", dir.file("chosen.png"), false, 1, 1},
        {"hidden by the filter", dir.file("chosen.png"), true, 0, 1},
        {"a file that does not exist", dir.file("missing.png"), false, 0, 0},
        {"a folder", dir.path(), false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both globals outlive a round, so they are set anew before each call.
        gFiltered.clear();
        gHide = c.hide;
        movara::presetOpenFileAnswer(c.preset);
        MfFileReply reply;
        // Filled with a value that is neither 0 nor 1, so a reply the call left untouched cannot
        // pass as an answer.
        std::memset(&reply, 0xAB, sizeof reply);
        mf_choose_file_to_open(recordingFilter, 0, nullptr, &reply);
        EXPECT_EQ(reply.good, c.good) << c.what;
        // The filter is asked only about an existing file; a missing one or a folder is turned
        // down before it.
        EXPECT_EQ(gFiltered.size(), c.filterCalls) << c.what;
        if (c.good) {
            EXPECT_EQ(gFiltered[0], "chosen.png");
            EXPECT_EQ(int(reply.file.vRefNum), int(written.vRefNum));
            EXPECT_EQ(int32_t(reply.file.parID), int32_t(written.parID));
            // Compares the length byte and the characters it counts, not the unused rest of the
            // name field.
            EXPECT_EQ(std::memcmp(reply.file.name, written.name, written.name[0] + 1), 0);
        }
    }
    // Without a preset (and no script for the window) the dialog cancels.
    movara::clearOpenFileAnswer();
    // Without a display the call must return at once instead of opening a window and waiting for a
    // user.
    movara::setDialogDisplayDisabled(true);
    MfFileReply reply;
    std::memset(&reply, 0xAB, sizeof reply);
    mf_choose_file_to_open(recordingFilter, 0, nullptr, &reply);
    EXPECT_EQ(reply.good, 0);
    movara::setDialogDisplayDisabled(false);
}

}  // namespace
