// The folders of a batch: those made for a movie, removed again when they
// stayed empty, and a file made in a folder that another batch removed meanwhile.
#include "output/output_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(BatchFolders, OnlyTheFoldersMadeAndStillEmptyAreRemoved) {
    TempDir dir;
    const std::string base = dir.file("out") + "/";
    mkdir(base.c_str(), 0755);
    mkdir((base + "a").c_str(), 0755);
    std::vector<std::string> made;
    std::string error;
    ASSERT_TRUE(pxhost::makeParentFolders(base, "a/b/c/m.mov", &error, &made)) << error;
    EXPECT_EQ(made, (std::vector<std::string>{base + "a/b", base + "a/b/c"}));
    // Made by nobody here: nothing is listed.
    std::vector<std::string> again;
    ASSERT_TRUE(pxhost::makeParentFolders(base, "a/b/c/n.mov", &error, &again)) << error;
    EXPECT_TRUE(again.empty());

    // A file another movie wrote in b keeps b (and a); the empty c goes.
    writeFile(base + "a/b/other.mov", "x");
    pxhost::removeEmptyFolders(made);
    EXPECT_FALSE(isFolder(base + "a/b/c"));
    EXPECT_TRUE(isFolder(base + "a/b"));
    EXPECT_TRUE(isFolder(base + "a"));
    // Once b is empty as well, both go; a, which was there before, stays.
    unlink((base + "a/b/other.mov").c_str());
    pxhost::removeEmptyFolders(made);
    EXPECT_FALSE(isFolder(base + "a/b"));
    EXPECT_TRUE(isFolder(base + "a"));
}

TEST(BatchFolders, AFileIsMadeAgainOnlyInAFolderThatIsGone) {
    struct Case {
        const char* name;
        bool goneAtEachCreate;  // the other batch removes the folder before every create, not only the first
        bool remakeWorks;       // remaking the folders succeeds
        bool folderStays;       // the create fails for another reason
        bool made;
        int creates, remakes;  // calls expected
    };
    const Case cases[] = {
        {"removed once: made again and created", false, true, false, true, 2, 1},
        {"removed each time: one retry only", true, true, false, false, 2, 1},
        {"the folders cannot be made again", false, false, false, false, 1, 1},
        {"another failure is not retried", false, true, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string base = dir.file("out") + "/";
        const std::string folder = base + "x/y";
        std::string error;
        ASSERT_TRUE(pxhost::makeFolders(folder, &error)) << error;
        if (c.folderStays) writeFile(folder + "/m.mov", "there");  // O_EXCL fails
        int creates = 0, remakes = 0;
        const auto create = [&] {
            // As another batch whose movie in x/y failed: it removes the empty folders it made.
            if (!c.folderStays && (creates == 0 || c.goneAtEachCreate)) {
                rmdir(folder.c_str());
                rmdir((base + "x").c_str());
            }
            ++creates;
            return createFile(folder + "/m.mov");
        };
        const auto remake = [&] {
            ++remakes;
            return c.remakeWorks && pxhost::makeFolders(folder, &error);
        };
        EXPECT_EQ(pxhost::createRemakingFolder(folder, create, remake), c.made);
        EXPECT_EQ(creates, c.creates);
        EXPECT_EQ(remakes, c.remakes);
        if (c.made) {
            EXPECT_TRUE(fileExists(folder + "/m.mov"));
        }
    }
}

}  // namespace
