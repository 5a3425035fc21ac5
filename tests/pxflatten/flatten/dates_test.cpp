// The times in what pxflatten writes: a flattened movie keeps its source's
// creation time, and SOURCE_DATE_EPOCH fixes every time written, so that two
// runs give the same bytes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

// Reads the creation and modification times straight out of the movie files that pxflatten writes
// and compares them with the time set for the run, the source's time or the clock. The file is
// split into top-level atoms, the movie atom is walked down to its headers, and their times are
// converted from the 1904 epoch to the 1970 one.
constexpr int64_t k1904 = 2082844800;  // seconds from 1904 to 1970

struct HeaderTimes {
    std::string type;
    int64_t created, modified;  // seconds since 1970
};

// The creation and modification times of every 'mvhd', 'tkhd' and 'mdhd'.
void collectTimes(const std::string& bytes, size_t begin, size_t end, std::vector<HeaderTimes>& out) {
    // An atom needs 8 bytes for its size and type, so a shorter rest ends the walk.
    for (size_t at = begin; at + 8 <= end;) {
        const uint32_t size = bigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        // A size below 8 cannot cover the atom's own header, and 0 would keep the loop in place. A
        // size past the end would leave the parent atom. Both end this level and keep the times
        // found so far.
        if (size < 8 || at + size > end) break;
        if (type == "moov" || type == "trak" || type == "mdia") collectTimes(bytes, at + 8, at + size, out);
        // The times are read as 32-bit fields after 8 bytes of atom header and 4 of version and
        // flags. A stored 3082844800 minus 2082844800 gives 1000000000.
        if (type == "mvhd" || type == "tkhd" || type == "mdhd")
            out.push_back(
                {type, int64_t(bigEndian32(bytes, at + 12)) - k1904, int64_t(bigEndian32(bytes, at + 16)) - k1904});
        at += size;
    }
}

std::vector<HeaderTimes> headerTimes(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<HeaderTimes> times;
    for (const TopAtom& a : topLevelAtoms(bytes))
        if (a.type == "moov") collectTimes(bytes, size_t(a.offset) + 8, size_t(a.offset + a.size), times);
    return times;
}

RunResult withEpoch(const char* epoch, std::vector<std::string> args) {
    // env sets the variable for the child process only, so other runs in this test program do not
    // see it.
    args.insert(args.begin(), {"env", std::string("SOURCE_DATE_EPOCH=") + epoch, pxflattenPath()});
    return run(args);
}

}  // namespace

TEST(Dates, SourceDateEpochFixesEveryTimeAndTwoRunsAreIdentical) {
    TempDir dir;
    const std::vector<std::string> make{"make", "vrp2", "", "--size", "256x64", "--tiles", "2x1", "--sound"};
    for (const char* name : {"a.mov", "b.mov"}) {
        std::vector<std::string> args = make;
        // The third argument is an empty place in the shared command, filled here with the output
        // path.
        args[2] = dir.file(name);
        ASSERT_EQ(withEpoch("1000000000", args).status, 0);
    }
    EXPECT_EQ(readFile(dir.file("a.mov")), readFile(dir.file("b.mov"))) << "make wrote different bytes";
    for (const char* out : {"f1.mov", "f2.mov"}) {
        RunResult r = withEpoch("1700000000", {dir.file("a.mov"), dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string first = readFile(dir.file("f1.mov"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, readFile(dir.file("f2.mov"))) << "two flattens wrote different bytes";
    const std::vector<HeaderTimes> times = headerTimes(dir.file("f1.mov"));
    // Nine headers at least, for one movie and four tracks. Without this check an empty list would
    // pass the loop below.
    ASSERT_GE(times.size(), 1u + 2u * 4u);  // the movie, then a track and its media each
    for (const HeaderTimes& t : times) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(t.created, 1700000000);
        EXPECT_EQ(t.modified, 1700000000);
    }
    // The source carries another time than its flattened copy, so the 1700000000 above must come
    // from the second run's setting.
    for (const HeaderTimes& t : headerTimes(dir.file("a.mov"))) EXPECT_EQ(t.created, 1000000000) << t.type;
}

TEST(Dates, TheFlattenedMovieKeepsTheSourcesCreationTime) {
    TempDir dir;
    ASSERT_EQ(withEpoch("1000000000", {"make", "vro2", dir.file("o.mov")}).status, 0);
    RunResult r = pxflatten({dir.file("o.mov"), dir.file("flat.mov")});
    ASSERT_EQ(r.status, 0) << r.err;
    const int64_t now = int64_t(std::time(nullptr));
    const std::vector<HeaderTimes> times = headerTimes(dir.file("flat.mov"));
    ASSERT_FALSE(times.empty());
    for (const HeaderTimes& t : times) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(t.created, 1000000000);
        // Changed now: its modification time is the time of the run.
        EXPECT_LE(std::abs(t.modified - now), 120);
    }
}
