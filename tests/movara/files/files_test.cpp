// Files named by FileSpec: names, create, delete, open, read, write, positions, aliases.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/temp_dir.h"
#include "movara/alias.h"
#include "movara/host/core.h"

using namespace movara::ops;
namespace fs = std::filesystem;

namespace {

// Runs the file calls on real files in a temporary directory and checks their result codes and
// what is then on disk. A FileSpec holds a directory ID and a name with its length in the first
// byte. specOf() gets one from a path, while specWithName() builds one by hand, so that names the
// path conversion refuses can still be tried; the name must fit the field. An open file is a
// reference number with its own position, valid until it is closed.
FileSpec specWithName(int32_t parID, const std::string& name) {
    FileSpec spec{};
    spec.parID = parID;
    spec.name[0] = uint8_t(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
    return spec;
}

// The file need not exist, only its directory. If the conversion fails, the test is marked as
// failed but goes on with the spec it has.
FileSpec specOf(const std::string& path) {
    FileSpec spec{};
    EXPECT_TRUE(movara::fileSpecFromPath(path, &spec)) << path;
    return spec;
}

// Opens the file anew, so it sees only what has reached the file and not what a caller may still
// hold back. A missing file reads as an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the direct entries only: a subdirectory counts as one, whatever it holds.
size_t entriesIn(const std::string& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

}  // namespace

TEST(Files, PathsAndSpecsRoundTrip) {
    TempDir dir;
    FileSpec a = specOf(dir / "movie.mov");
    FileSpec b = specOf(dir / "other.mov");
    EXPECT_EQ(a.vRefNum, 0);
    EXPECT_EQ(int32_t(a.parID), int32_t(b.parID));  // one ID per directory
    std::string path;
    ASSERT_TRUE(movara::pathFromFileSpec(a, &path));
    // The temporary directory may be reached through a symbolic link, and the path given back is
    // the resolved one, so the expected path is resolved as well.
    EXPECT_EQ(path, fs::canonical(dir.path).string() + "/movie.mov");

    FileSpec ignored;
    for (const std::string& bad :
         {std::string(), dir / "", dir / ".", dir / "..", dir.path + "/missing/x.mov", dir / std::string(256, 'n')})
        EXPECT_FALSE(movara::fileSpecFromPath(bad, &ignored)) << bad;
    // The name is a good one, so the refusals below can only come from the directory ID, which was
    // not handed out for any directory.
    FileSpec unknown = specWithName(0x7FFF0000, "x");
    EXPECT_FALSE(movara::pathFromFileSpec(unknown, &path));
    int16_t ref;
    EXPECT_EQ(mf_file_create(&unknown, 0, 0, 0), kMfDirNotFound);
    EXPECT_EQ(mf_file_open_data_fork(&unknown, 1, &ref), kMfDirNotFound);
}

TEST(Files, BadNamesTouchNothing) {
    TempDir outer;
    fs::create_directory(outer / "inner");
    std::ofstream(outer / "victim") << "keep";
    std::ofstream(outer / "inner/victim") << "keep";
    // The file "probe" is never made; only the ID of its directory is wanted.
    const int32_t inner = specOf(outer / "inner/probe").parID;

    // The length 8 keeps the zero byte inside the name. Handled as a C string it would end there,
    // and the call would reach the existing file "victim".
    const std::string names[] = {"", "../victim", "a/b", std::string("victim\0x", 8), ".", ".."};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        FileSpec spec = specWithName(inner, name);
        int16_t ref = 99;
        MfHandle alias = nullptr;
        EXPECT_EQ(mf_file_create(&spec, 0, 0, 0), kMfBadName);
        EXPECT_EQ(mf_file_delete(&spec), kMfBadName);
        EXPECT_EQ(mf_file_open_data_fork(&spec, 3, &ref), kMfBadName);
        // It was set to 99, so the failed open must have cleared it.
        EXPECT_EQ(ref, 0);
        EXPECT_EQ(mf_new_file_alias(nullptr, &spec, &alias), kMfBadName);
        EXPECT_EQ(alias, nullptr);
    }
    EXPECT_EQ(contents(outer / "victim"), "keep");
    EXPECT_EQ(contents(outer / "inner/victim"), "keep");
    // Still just "inner" and "victim", and one entry in "inner": no bad name has created or
    // removed anything.
    EXPECT_EQ(entriesIn(outer.path), 2u);
    EXPECT_EQ(entriesIn(outer / "inner"), 1u);
}

TEST(Files, CreateDeleteAndTypeAttributes) {
    TempDir dir;
    FileSpec spec = specOf(dir / "out.mov");
    EXPECT_EQ(mf_file_delete(&spec), kMfFileNotFound);
    // The creator is passed before the type, but the attribute read below holds the type first, so
    // the eight bytes are "MooVMVPL".
    ASSERT_EQ(mf_file_create(&spec, mfFourCC("MVPL"), mfFourCC("MooV"), 0), 0);
    EXPECT_TRUE(fs::exists(dir / "out.mov"));
    EXPECT_EQ(mf_file_create(&spec, 0, 0, 0), kMfDuplicateFile);

    uint8_t value[8];
    // The file system may not support such attributes. The file itself must then still have been
    // created, and only the reason for the failed read is checked.
    ssize_t n = getxattr((dir / "out.mov").c_str(), "user.movara.type-creator", value, sizeof value);
    if (n >= 0) {
        EXPECT_EQ(n, 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 8), "MooVMVPL");
    } else {
        EXPECT_TRUE(errno == ENOTSUP || errno == ENODATA) << "the file system refuses extended attributes";
    }
    EXPECT_EQ(mf_file_delete(&spec), 0);
    EXPECT_FALSE(fs::exists(dir / "out.mov"));

    fs::create_directory(dir / "sub");
    FileSpec directory = specOf(dir / "sub");
    EXPECT_EQ(mf_file_delete(&directory), kMfPermission);  // directories are not files
    EXPECT_TRUE(fs::exists(dir / "sub"));
}

TEST(Files, ReadWritePositionsAndEndOfFile) {
    TempDir dir;
    FileSpec spec = specOf(dir / "data");
    ASSERT_EQ(mf_file_create(&spec, 0, 0, 0), 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
    int32_t count = 11;
    ASSERT_EQ(mf_file_write(ref, &count, "hello world"), 0);
    EXPECT_EQ(count, 11);

    struct Step {
        int16_t mode;
        int32_t offset;
        MfResult result;
        int32_t position;
    };
    // Mode 1 counts from the start, 2 from the end and 3 from the current position. The file has
    // 11 bytes, so mode 2 with -5 gives 6, and mode 3 with -2 goes from 6 to 4.
    const Step steps[] = {
        {1, 6, 0, 6},
        {3, -2, 0, 4},
        {2, -5, 0, 6},
        {2, 0, 0, 11},
        {1, -1, kMfPositionError, 11},  // before the start: refused, position kept
        {7, 0, kMfParamErr, 11},
        {1, 20, 0, 20},  // past the end is allowed
    };
    // The steps depend on their order: each starts from the position the one before has left, and
    // a refused step must not move it.
    for (const Step& s : steps) {
        EXPECT_EQ(mf_file_set_position(ref, s.mode, s.offset), s.result) << s.mode << " " << s.offset;
        int32_t position = -1;
        EXPECT_EQ(mf_file_get_position(ref, &position), 0);
        EXPECT_EQ(position, s.position);
    }

    char buffer[16] = {};
    // The last step left the position at 20, past the end. From 6 there are 11 - 6 = 5 bytes left,
    // which is what the read of 16 must report.
    ASSERT_EQ(mf_file_set_position(ref, 1, 6), 0);
    count = 16;
    EXPECT_EQ(mf_file_read(ref, &count, buffer), kMfEndOfFile);  // a short read reports the end
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    count = 1;
    EXPECT_EQ(mf_file_read(ref, &count, buffer), kMfEndOfFile);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(mf_file_set_end_of_file(ref, 14), 0);  // extends with zeros
    int32_t length = 0;
    EXPECT_EQ(mf_file_get_end_of_file(ref, &length), 0);
    EXPECT_EQ(length, 14);
    // The file is still open through ref here, so writes and changes of length must be visible to
    // others before it is closed.
    EXPECT_EQ(contents(dir / "data"), std::string("hello world\0\0\0", 14));
    EXPECT_EQ(mf_file_set_end_of_file(ref, 5), 0);
    EXPECT_EQ(contents(dir / "data"), "hello");
    EXPECT_EQ(mf_flush_volume(nullptr, 0), 0);

    // A second open of the same file has its own position.
    int16_t reader = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 1, &reader), 0);
    EXPECT_NE(reader, ref);
    count = 5;
    // Reads from the start although ref's own position is elsewhere.
    EXPECT_EQ(mf_file_read(reader, &count, buffer), 0);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    count = 1;
    EXPECT_EQ(mf_file_write(reader, &count, "x"), kMfPermission);  // opened for reading only
    EXPECT_EQ(mf_file_close(reader), 0);

    EXPECT_EQ(mf_file_close(ref), 0);
    // A closed number must be recognised as closed and not passed on again.
    EXPECT_EQ(mf_file_close(ref), kMfFileNotOpen);
    count = 1;
    EXPECT_EQ(mf_file_read(ref, &count, buffer), kMfFileNotOpen);
    EXPECT_EQ(mf_file_set_position(ref, 1, 0), kMfFileNotOpen);
    EXPECT_EQ(mf_file_get_end_of_file(ref, &length), kMfFileNotOpen);

    // The file exists, so it is the unknown mode 9 that is refused.
    EXPECT_EQ(mf_file_open_data_fork(&spec, 9, &ref), kMfParamErr);
    FileSpec missing = specOf(dir / "missing");
    EXPECT_EQ(mf_file_open_data_fork(&missing, 1, &ref), kMfFileNotFound);
}

TEST(Files, PositionsAre64BitAndThe32BitFormsRefuseWhatTheyCannotHold) {
    TempDir dir;
    FileSpec spec = specOf(dir / "big");
    ASSERT_EQ(mf_file_create(&spec, 0, 0, 0), 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
    // The highest position the 32-bit form can report; one more byte would need a 33rd bit when
    // signed.
    EXPECT_EQ(mf_file_set_position(ref, 1, INT32_MAX), 0);
    EXPECT_EQ(mf_file_set_position(ref, 3, 1), kMfFileTooLarge);  // past the 32-bit form: refused, position kept
    int64_t position = 0;
    EXPECT_EQ(mf_file_get_position64(ref, &position), 0);
    EXPECT_EQ(position, INT32_MAX);

    // Past 4 GiB through the 64-bit forms: a sparse file, so nothing big is written.
    const int64_t far = (int64_t(1) << 32) + 5;
    ASSERT_EQ(mf_file_set_position64(ref, 1, far), 0);
    int32_t count = 4;
    EXPECT_EQ(mf_file_write(ref, &count, "abcd"), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(mf_file_get_position64(ref, &position), 0);
    // The write moves the position by the four bytes written, from 2^32 + 5 to 2^32 + 9.
    EXPECT_EQ(position, far + 4);
    int32_t narrow = -1;
    // The position must be refused and not cut to its low 32 bits, which would give 9 and look
    // valid.
    EXPECT_EQ(mf_file_get_position(ref, &narrow), kMfFileTooLarge);
    EXPECT_EQ(mf_file_get_end_of_file(ref, &narrow), kMfFileTooLarge);
    int64_t length = 0;
    EXPECT_EQ(mf_file_get_end_of_file64(ref, &length), 0);
    EXPECT_EQ(length, far + 4);
    // Four back from the current position returns to the start of the bytes just written.
    ASSERT_EQ(mf_file_set_position64(ref, 3, -4), 0);
    char back[4] = {};
    count = 4;
    EXPECT_EQ(mf_file_read(ref, &count, back), 0);
    EXPECT_EQ(std::string(back, 4), "abcd");
    EXPECT_EQ(mf_file_set_position64(ref, 1, -1), kMfPositionError);
    // The position is past 4 GiB, so adding INT64_MAX would overflow 64 bits. It must be refused,
    // not wrapped to a negative position.
    EXPECT_EQ(mf_file_set_position64(ref, 3, INT64_MAX), kMfFileTooLarge);

    // Cuts off exactly the four bytes written at that offset.
    EXPECT_EQ(mf_file_set_end_of_file64(ref, far), 0);
    EXPECT_EQ(mf_file_get_end_of_file64(ref, &length), 0);
    EXPECT_EQ(length, far);
    // The 32-bit form may still shorten a file this large: what has to fit is the new length, not
    // the old one.
    EXPECT_EQ(mf_file_set_end_of_file(ref, 10), 0);
    EXPECT_EQ(mf_file_get_end_of_file(ref, &narrow), 0);
    EXPECT_EQ(narrow, 10);
    EXPECT_EQ(mf_file_close(ref), 0);
}

TEST(Files, AliasNamesTheAbsolutePath) {
    TempDir dir;
    // The target is never created: an alias can be made for a file that does not exist.
    FileSpec spec = specOf(dir / "target.mov");
    MfHandle alias = nullptr;
    ASSERT_EQ(mf_new_file_alias(nullptr, &spec, &alias), 0);
    ASSERT_NE(alias, nullptr);
    auto path = movara::parseAliasRecord(reinterpret_cast<uint8_t*>(*alias), size_t(mf_get_handle_size(alias)));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, fs::canonical(dir.path).string() + "/target.mov");
    mf_dispose_handle(alias);

    auto record = movara::makeAliasRecord("/a/b");
    // Four of these bytes are the path itself, so the rest of the record takes 12.
    EXPECT_EQ(record.size(), 16u);
    // Bytes dropped from the end of the record. Even one missing byte must make it invalid, so a
    // damaged alias never yields a shortened path.
    struct Case {
        size_t cut;
        bool valid;
    };
    for (Case c : {Case{0, true}, Case{1, false}, Case{5, false}})
        EXPECT_EQ(movara::parseAliasRecord(record.data(), record.size() - c.cut).has_value(), c.valid) << c.cut;
    // Changes a byte near the start and leaves the path alone, so the record must be refused for
    // its header.
    record[3] = 'X';
    EXPECT_FALSE(movara::parseAliasRecord(record.data(), record.size()).has_value());
    // Making a record from a relative path is possible, but reading it back is refused: only
    // absolute paths come out of an alias.
    auto relative = movara::makeAliasRecord("a/b");
    EXPECT_FALSE(movara::parseAliasRecord(relative.data(), relative.size()).has_value());
}
