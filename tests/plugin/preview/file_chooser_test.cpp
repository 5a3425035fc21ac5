// The preview file filter against the framework's image importers, and the
// open-file question it restricts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/dialogs.h"
#include "movara/host/imaging.h"
#include "settings/preview_file_chooser.h"
#include "support/fixtures.h"

using namespace movara::ops;

namespace {

constexpr MfFourCC kImporter = mfFourCC("grip");

// True when some image importer declares subType with (or without) the extension flag.
bool importerDeclares(MfFourCC subType, bool asExtension) {
    MfComponentDescription looking{kImporter, 0, 0, 0, 0};
    for (MfComponent c = mf_find_next_component(nullptr, &looking); c != nullptr;
         c = mf_find_next_component(c, &looking)) {
        MfComponentDescription d{};
        if (mf_get_component_info(c, &d, nullptr, nullptr, nullptr) != 0) continue;
        if (d.componentSubType == subType && ((d.componentFlags & 0x1000) != 0) == asExtension) return true;
    }
    return false;
}

MfCatalogInfo catalogRecord(const std::string& name, MfFourCC fileType) {
    MfCatalogInfo info{};
    info.name[0] = uint8_t(name.size());
    std::memcpy(info.name + 1, name.data(), name.size());
    info.fileType = fileType;
    return info;
}

TEST(PreviewFileFilter, ShowsOnlyWhatAnImporterReads) {
    // The framework's JPEG importer is declared by the extension 'jpg ' and by the file type 'JPEG'.
    ASSERT_TRUE(importerDeclares(mfFourCC("jpg "), true));
    ASSERT_TRUE(importerDeclares(mfFourCC("JPEG"), false));
    ASSERT_FALSE(importerDeclares(mfFourCC("TEXT"), false));

    struct Case {
        std::string name;
        MfFourCC fileType;
        bool shown;
    };
    const Case cases[] = {
        {"photo.JPG", 0, true},                     // case and the subtype's trailing blank ignored
        {"photo.jpg  ", 0, true},                   // trailing blanks of the name ignored too
        {std::string("photo.jpg\0", 10), 0, true},  // and trailing NULs
        {"photo.small.jpg", 0, false},              // the extension is everything after the first '.'
        {"photo.", mfFourCC("TEXT"), false},        // a '.' at the end names no extension
        {"photo", 0, false},                        // no '.': only the file type can match
        {"photo", mfFourCC("JPEG"), true},
        {"notes.txt", mfFourCC("JPEG"), true},  // the type matches whatever the name says
        {"notes.txt", mfFourCC("TEXT"), false},
    };
    for (const Case& c : cases) {
        const MfCatalogInfo info = catalogRecord(c.name, c.fileType);
        EXPECT_EQ(previewFileFilter(&info), c.shown ? 0 : 1) << '"' << c.name << '"';
    }
}

TEST(ChoosePreviewFile, TakesTheAnswerOnlyWhenTheFilterShowsIt) {
    px::TempDir dir;
    for (const char* name : {"pano.JPG", "notes.txt", "pano.small.jpg"}) {
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    struct Case {
        std::string preset;  // empty: no preset answer
        bool chosen;
    };
    const Case cases[] = {
        {"pano.JPG", true},
        {"notes.txt", false},
        {"pano.small.jpg", false},
        {"", false},  // nothing preset and no display: cancelled
    };
    movara::setDialogDisplayDisabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        if (c.preset.empty())
            movara::clearOpenFileAnswer();
        else
            movara::presetOpenFileAnswer(dir.file(c.preset));
        FileSpec spec{};
        spec.vRefNum = 7;  // left alone on cancellation
        EXPECT_EQ(choosePreviewFile(spec), c.chosen);
        if (c.chosen) {
            std::string path;
            ASSERT_TRUE(movara::pathFromFileSpec(spec, &path));
            EXPECT_EQ(path, dir.file(c.preset));
        } else {
            EXPECT_EQ(spec.vRefNum, 7);
        }
    }
    movara::clearOpenFileAnswer();
    movara::setDialogDisplayDisabled(false);
}

}  // namespace
