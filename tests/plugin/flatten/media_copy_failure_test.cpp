// A media copy whose data file fails part way ends the export with the
// failure's code and leaves no output file. The panorama fixtures carry a
// sound track, which the exporters copy sample by sample into the output.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "flatten_support.h"
#include "movara/fourcc_text.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"

namespace flattest {
namespace {

TEST(MediaCopy, ADataFileThatFailsEndsTheExportWithItsCode) {
    struct Case {
        const char* name;
        MfFourCC kind;
        int error;
    };
    const Case cases[] = {
        {"a full disk under a 2.0 panorama", mfFourCC("vrp2"), ENOSPC},
        {"a write error under a 1.0 panorama", mfFourCC("vrp1"), EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "source.mov", flat = dir / "flat.mov";
        const auto status = authoring::writeVrMovie(in, fixtureOptions(c.kind));
        ASSERT_TRUE(status.ok()) << status.message;
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        // Sample bytes are appended only by the media copy.
        movara::failDataFileTransfers(-1, 0, c.error);
        const int16_t result = runExporter(c.kind, source.movie, specFor(flat), nullptr, nullptr, 0);
        movara::failDataFileTransfers(-1, -1, 0);
        EXPECT_EQ(result, kMfIOErr);
        EXPECT_FALSE(fileExists(flat));
        // The same export succeeds once the disk behaves again.
        EXPECT_EQ(runExporter(c.kind, source.movie, specFor(flat), nullptr, nullptr, 0), 0);
        EXPECT_TRUE(fileExists(flat));
    }
}

// The output file failing at any one of its operations (create, open, write,
// set the end of file) ends the export with the failure's code and leaves no
// output; once the count passes the export's operations it succeeds.
TEST(MediaCopy, AnOutputFileThatFailsAtAnyOperationLeavesNothing) {
    for (MfFourCC kind : {mfFourCC("vrp2"), mfFourCC("vro1")}) {
        SCOPED_TRACE(fourCCText(kind));
        TempDir dir;
        const std::string in = dir / "source.mov", flat = dir / "flat.mov";
        const auto status = authoring::writeVrMovie(in, fixtureOptions(kind));
        ASSERT_TRUE(status.ok()) << status.message;
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        const FileSpec out = specFor(flat);
        int64_t k = 0;
        int16_t result = 0;
        for (; k < 10000; ++k) {
            movara::failFileOperations(k, EIO);
            result = runExporter(kind, source.movie, out, nullptr, nullptr, 0);
            movara::failFileOperations(-1, 0);
            if (result == 0) break;
            ASSERT_EQ(result, kMfIOErr) << "operation " << k;
            ASSERT_FALSE(fileExists(flat)) << "operation " << k;
        }
        EXPECT_EQ(result, 0);
        EXPECT_GT(k, 2);  // the export creates, opens and writes its file
        EXPECT_TRUE(fileExists(flat));
    }
}

}  // namespace
}  // namespace flattest
