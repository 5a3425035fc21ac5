// A media copy whose data file fails part way ends the export with the
// failure's code and leaves no output file. The panorama fixtures carry a
// sound track, which the exporters copy sample by sample into the output.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "flatten_support.h"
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

}  // namespace
}  // namespace flattest
