/*
 * Checks file access and the scope guards against real temporary files and real handles. Each file
 * test makes its own directory, turns a path in it into a FileSpec and drives a FileObject through
 * creating, opening, writing, closing and deleting. Failures arrive as a thrown Status, which a
 * small helper turns into a plain code so that success and failure can be compared alike. The
 * guard tests look at what remains after a scope ends, above all whether a handle is still locked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/fail.h"
#include "foundation/file_object.h"
#include "foundation/handle_lock.h"
#include "foundation/temp_buffer.h"
#include "movara/host/core.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        // mkdtemp fills in the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "movara-foundation-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    FileSpec spec(const std::string& name) const {
        FileSpec s{};
        // The named file need not exist: tests ask for specs of files that are still to be created
        // or stay missing.
        EXPECT_TRUE(movara::fileSpecFromPath(path + "/" + name, &s));
        return s;
    }
    std::string path;
};

// Runs f and returns the code of a thrown Status, or 0 if it returns normally. Exceptions of other
// types pass through and end the test as failed.
template <typename F>
int32_t thrown(F&& f) {
    try {
        f();
    } catch (const Status& failure) {
        return failure.code;
    }
    return 0;
}

}  // namespace

TEST(Fail, ThrowsTheCodeWidenedWithItsSign) {
    // 0xFFDA as a signed 16-bit value is 65498 - 65536 = -38; widening without the sign would give
    // 65498.
    EXPECT_EQ(thrown([] { fail(int16_t(0xFFDA)); }), -38);
    EXPECT_EQ(thrown([] { failIf(0); }), 0);
    EXPECT_EQ(thrown([] { failIf(-48); }), -48);
}

TEST(FileObject, CreateReplacesAnExistingFileAndWrites) {
    TempDir dir;
    std::ofstream(dir.path + "/out.mov") << "old contents";
    FileObject file(dir.spec("out.mov"));
    file.create(mfFourCC("MVPL"), mfFourCC("MooV"), 0);
    // Size 0 shows that the 12 bytes of old contents are gone before anything is written.
    EXPECT_EQ(fs::file_size(dir.path + "/out.mov"), 0u);
    EXPECT_GT(file.openDataFork(3), 0);
    // write takes the count as a variable, which is checked afterwards to hold the bytes written.
    int32_t count = 5;
    file.write("hello", count);
    EXPECT_EQ(count, 5);
    // Setting the end past the 5 bytes written extends the file to 8.
    file.setEndOfFile(8);
    EXPECT_EQ(file.getEndOfFile(), 8);
    file.setPosition(2, 1);
    EXPECT_EQ(file.getPosition(), 2);
    file.closeDataFork();
    EXPECT_EQ(file.dataForkRef(), -1);
    file.closeDataFork();  // a second close does nothing
    file.deleteFile(true);
    EXPECT_FALSE(fs::exists(dir.path + "/out.mov"));
    // The argument decides whether a missing file counts as a failure: true reports it, false lets
    // it pass.
    EXPECT_EQ(thrown([&] { file.deleteFile(true); }), kMfFileNotFound);
    EXPECT_EQ(thrown([&] { file.deleteFile(false); }), 0);
}

TEST(FileObject, ReplacingFailsWhenTheOldOneCannotBeDeleted) {
    TempDir dir;
    fs::create_directory(dir.path + "/taken");
    FileObject file(dir.spec("taken"));
    // A directory stands where the file should go. create has to report that it cannot be replaced
    // and leave it in place.
    EXPECT_EQ(thrown([&] { file.create(0, 0, 0); }), kMfPermission);
    EXPECT_TRUE(fs::is_directory(dir.path + "/taken"));
}

TEST(FileObject, ClosedForkAndMissingSpec) {
    TempDir dir;
    FileObject unopened(dir.spec("never.mov"));
    const std::pair<const char*, std::function<void()>> closedOps[] = {
        {"getEndOfFile", [&] { unopened.getEndOfFile(); }},
        {"getPosition", [&] { unopened.getPosition(); }},
        {"setPosition", [&] { unopened.setPosition(0, 1); }},
        {"setEndOfFile", [&] { unopened.setEndOfFile(0); }},
    };
    for (const auto& [name, op] : closedOps) EXPECT_EQ(thrown(op), kMfFileNotOpen) << name;

    EXPECT_EQ(thrown([&] { unopened.openDataFork(1); }), kMfFileNotFound);
    // A failed open leaves the reference at -1, the same value as after a close.
    EXPECT_EQ(unopened.dataForkRef(), -1);

    FileObject nothing;
    EXPECT_EQ(nothing.fileSpec().name[0], 0);
    EXPECT_EQ(thrown([&] { nothing.deleteFile(true); }), 0);  // not owned: nothing happens
}

TEST(Guards, HandleLockRestoresTheEarlierState) {
    MfHandle h = movara::ops::mf_new_handle(8);
    {
        HandleLock lock(h);
        EXPECT_EQ(movara::ops::mf_get_handle_state(h) & 0x80, 0x80);
    }
    EXPECT_EQ(movara::ops::mf_get_handle_state(h) & 0x80, 0);
    movara::ops::mf_lock_handle(h);
    { HandleLock lock(h); }
    EXPECT_EQ(movara::ops::mf_get_handle_state(h) & 0x80, 0x80);  // was locked before: stays locked
    movara::ops::mf_dispose_handle(h);
    // A null handle is refused in the constructor, so no guard comes into being.
    EXPECT_EQ(thrown([] { HandleLock lock(nullptr); }), kMfNilHandle);
}

TEST(Guards, TempBuffer) {
    {
        TempBuffer buffer(64, true);
        EXPECT_NE(buffer.data(), nullptr);
    }
    // A size of -1 makes the allocation fail. With true the constructor throws; with false it
    // completes and data() returns null, which the caller then has to test.
    EXPECT_EQ(thrown([] { TempBuffer buffer(-1, true); }), kMfParamErr);  // the memory error
    TempBuffer optional(-1, false);
    EXPECT_EQ(optional.data(), nullptr);
}
