// The open-file window lists only what the plug-in's preview file filter lets
// through, and chooses only a listed file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugin_fixture.h"
#include "settings/preview_file_chooser.h"

namespace dialogtest {
namespace {

// A temporary folder that exists as long as the object does and is removed with its content.
struct Folder {
    Folder() {
        // A writable array, because mkdtemp replaces the X characters in place. If it fails,
        // `path` stays empty, which the test checks before going on.
        char pattern[] = "/tmp/px-open-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
        // The files are empty, so only their names tell them apart; one extension is in capitals
        // and one name has a second dot.
        for (const char* name : {"photo.JPG", "pano.png", "notes.txt", "photo.small.jpg", "noextension"}) {
            const int fd = ::open((path + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
        ::mkdir((path + "/sub").c_str(), 0755);
        ::mkdir((path + "/.hidden").c_str(), 0755);
    }
    ~Folder() {
        // Without a folder there is nothing to remove, and the command is not run.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

TEST(OpenFileWindow, ListsWhatTheFilterShowsAndChoosesOnlyThat) {
    Plugin plugin;  // registers the framework's importers as well as the plug-in
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    movara::setOpenFileWindowFolder(folder.path);
    struct Case {
        const char* name;
        std::vector<movara::ScriptedDialogEvent> script;
        bool chosen;
    };
    // Item 1 confirms and item 2 cancels; the first two events differ only in the file name they
    // ask for.
    movara::ScriptedDialogEvent photo = hitItem(1), notes = hitItem(1), cancel = hitItem(2);
    photo.fileName = "photo.JPG";
    notes.fileName = "notes.txt";
    const Case cases[] = {
        {"a listed image", {photo}, true},
        {"a file the filter hides", {notes}, false},
        {"Cancel", {cancel}, false},
        {"nobody answers", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        movara::setDialogScript(c.script);
        MfFileReply reply;
        // The filler is neither 0 nor 1, so `good` must be written in every case, even when nobody
        // answers.
        std::memset(&reply, 0xAB, sizeof reply);
        mf_choose_file_to_open(previewFileFilter, 0, nullptr, &reply);
        movara::clearDialogScript();
        // The listing must be the same whatever the answer is: the subfolder first, marked with a
        // slash, then the files.
        EXPECT_EQ(movara::lastOpenFileWindowListing(), (std::vector<std::string>{"sub/", "pano.png", "photo.JPG"}));
        EXPECT_EQ(reply.good, c.chosen ? 1 : 0);
        // The file in the reply is looked at only after a choice; otherwise it may still be
        // filler.
        if (c.chosen) {
            std::string path;
            ASSERT_TRUE(movara::pathFromFileSpec(reply.file, &path));
            EXPECT_EQ(path, folder.path + "/photo.JPG");
        }
    }
    movara::setOpenFileWindowFolder("");
}

}  // namespace
}  // namespace dialogtest
