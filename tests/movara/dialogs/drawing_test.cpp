// Regions, clipping, pens, colours and screen devices, drawn into an offscreen port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movara/framework.h"

using namespace movara::ops;

namespace {

// Draws frames into an offscreen port 30 wide and 20 high and compares the pixels, printed as rows
// of characters, with the expected picture. Drawing calls name no port and go to the current one,
// so the fixture makes its own port current and puts the earlier one back before disposing it.
// Pen, clip and colours stay in force from one call to the next, so a test that draws more than
// once has to reset what it changed. The last two tests use no offscreen port and ask about screen
// devices instead.
const MfRGBColor kBlack{0, 0, 0};
const MfRGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const MfRect bounds{0, 0, 20, 30};
        // The depth must stay 32, because picture() steps through the pixels four bytes at a time.
        ASSERT_EQ(mf_new_offscreen(&port_, 32, &bounds, nullptr, nullptr, 0), 0);
        mf_get_port(&saved_);
        mf_set_port(port_);
    }
    void TearDown() override {
        mf_set_port(saved_);
        mf_dispose_offscreen(port_);
    }
    // The port as text, one row a line: '#' black, '.' white, 'g' anything else.
    std::string picture(const MfRect& area) {
        MfPixelMap* map = mf_get_offscreen_pixels(port_);
        // Rows are found by the map's own stride, not by width times four, since a row may be
        // padded. The area is not checked against the port, so callers must keep it inside.
        const int stride = mfRowStride(*map);
        std::string out;
        for (int v = area.top; v < area.bottom; ++v) {
            for (int h = area.left; h < area.right; ++h) {
                const uint8_t* p = map->baseAddr + v * stride + h * 4;
                // Byte 0 of each pixel is not looked at; the three colour bytes follow it.
                out += (p[1] == 0 && p[2] == 0 && p[3] == 0)         ? '#'
                       : (p[1] == 255 && p[2] == 255 && p[3] == 255) ? '.'
                                                                     : 'g';
            }
            out += '\n';
        }
        return out;
    }
    MfPort port_ = nullptr;
    MfPort saved_ = nullptr;
};

TEST_F(DrawingTest, FrameRectDrawsOnePixelBorderWithThePenPattern) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pattern;  // empty: the reset (solid) pen
        const char* expected;          // the area {1,1,6,8}
    };
    const Case cases[] = {
        {"solid pen",
         {},
         ".......\n"
         ".#####.\n"
         ".#...#.\n"
         ".#####.\n"
         ".......\n"},
        // 55 AA ...: set where h + v is odd, anchored at the port's origin.
        {"checkerboard",
         {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
         ".......\n"
         "..#.#..\n"
         ".#...#.\n"
         "..#.#..\n"
         ".......\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MfRect all{0, 0, 20, 30};
        // Clears the frame of the round before; the pen is then reset too, or the pattern of one
        // case would carry over to the next.
        mf_erase_rect(&all);
        mf_reset_pen();
        if (!c.pattern.empty()) mf_set_pen_pattern(c.pattern.data());
        // Bottom and right are excluded: the frame covers rows 2 to 4 and columns 2 to 6. The
        // printed area is one pixel larger on each side, so a stray pixel outside the frame would
        // show.
        const MfRect frame{2, 2, 5, 7};
        mf_frame_rect(&frame);
        EXPECT_EQ(picture(MfRect{1, 1, 6, 8}), c.expected);
    }
}

TEST_F(DrawingTest, ClipWithASubtractedRectangleInterruptsTheFrame) {
    MfRegion saved = mf_new_region();
    mf_get_clip(saved);
    const MfRect whole{-32767, -32767, 32767, 32767};
    // Opens the clip far beyond the port, so that only the rectangle cut out below can interrupt
    // the frame.
    mf_clip_to_rect(&whole);
    MfRegion clip = mf_new_region();
    MfRegion cut = mf_new_region();
    mf_get_clip(clip);
    // Covers columns 3 to 5 of rows 0 to 3. The frame's top edge is row 2, columns 1 to 8, so it
    // keeps 1, 2 and 6 to 8: "##...###".
    const MfRect title{0, 3, 4, 6};
    mf_set_region_to_rect(cut, &title);
    mf_subtract_region(clip, cut, clip);  // the difference may be one of the operands
    mf_set_clip(clip);
    const MfRect frame{2, 1, 6, 9};
    mf_frame_rect(&frame);
    EXPECT_EQ(picture(MfRect{2, 1, 6, 9}),
              "##...###\n"
              "#......#\n"
              "#......#\n"
              "########\n");
    // The saved clip puts everything back: the next frame is whole.
    mf_set_clip(saved);
    // Drawn over the first frame without erasing: the gap in the top row must now be filled.
    mf_frame_rect(&frame);
    EXPECT_EQ(picture(MfRect{2, 1, 3, 9}), "########\n");
    for (MfRegion r : {saved, clip, cut}) mf_dispose_region(r);
}

TEST_F(DrawingTest, DisposedRegionsAreIgnored) {
    MfRegion region = mf_new_region();
    const MfRect small{0, 0, 1, 1};
    mf_set_region_to_rect(region, &small);
    mf_dispose_region(region);
    // If the stale region were still used, the clip would be one pixel and only the corner of the
    // frame would turn black.
    mf_set_clip(region);  // stale: the clip stays the whole port
    mf_dispose_region(region);
    const MfRect frame{0, 0, 3, 3};
    mf_frame_rect(&frame);
    EXPECT_EQ(picture(MfRect{0, 0, 3, 3}), "###\n#.#\n###\n");
}

TEST_F(DrawingTest, ForegroundColoursAndTheirEffectOnTheFrame) {
    const MfRGBColor red{0xFFFF, 0, 0};
    mf_set_foreground_rgb(&red);
    MfRGBColor read{};
    mf_get_foreground_rgb(&read);
    EXPECT_EQ(read.red, 0xFFFF);
    EXPECT_EQ(read.green, 0);
    const MfRect frame{0, 0, 3, 3};
    mf_frame_rect(&frame);
    // Red is neither black nor white, so it prints as 'g'.
    EXPECT_EQ(picture(MfRect{0, 0, 1, 1}), "g\n");
    // Replaces the red set above, so the red channel falls from 0xFFFF to 0. The background must
    // keep its own 0xFFFF through both changes of the foreground.
    mf_set_foreground_basic_color(33);
    mf_get_foreground_rgb(&read);
    EXPECT_EQ(read.red, 0);
    mf_get_background_rgb(&read);
    EXPECT_EQ(read.red, 0xFFFF);
}

TEST(GrayBetween, HalfwayBetweenTwoDistinctColoursOnTheScreen) {
    MfPort port = nullptr;
    MfDevice screen = nullptr;
    mf_get_current_port(&port, &screen);
    struct Case {
        MfRGBColor first, second;
        bool found;
        uint16_t gray;  // each channel of the answer
    };
    // Half of 0xFFFF, rounded down, is 0x7FFF, whichever colour comes first. In the last case the
    // high bytes are 0 and 1, neighbouring values, with no room between them.
    const Case cases[] = {
        {kBlack, kWhite, true, 0x7FFF},
        {kWhite, kBlack, true, 0x7FFF},
        {kWhite, kWhite, false, 0},                              // nothing lies between
        {kBlack, MfRGBColor{0x0100, 0x0100, 0x0100}, false, 0},  // no shade between them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.red);
        MfRGBColor gray{1, 2, 3};
        EXPECT_EQ(mf_find_gray_between(screen, &c.first, &c.second, &gray) != 0, c.found);
        if (c.found) {
            EXPECT_TRUE(gray.red == c.gray && gray.green == c.gray && gray.blue == c.gray);
        }
        // With no place for the answer the result is 0, even for the pairs that do have a grey
        // between them.
        EXPECT_EQ(mf_find_gray_between(screen, &c.first, &c.second, nullptr), 0);
    }
}

TEST(ScreenDevices, TheProcedureRunsOncePerDeviceTheRegionTouches) {
    // Static, so that the lambda can reach it without a capture and still be passed as a plain
    // function. It is cleared first in case the test runs more than once in a process.
    static std::vector<intptr_t> calls;
    calls.clear();
    auto proc = [](int16_t depth, int16_t, MfDevice device, intptr_t refCon) {
        EXPECT_NE(device, nullptr);
        EXPECT_GT(depth, 0);
        calls.push_back(refCon);
    };
    MfRegion region = mf_new_region();
    mf_for_each_screen_device(region, proc, 7, 0);  // empty: no device
    const MfRect r{0, 0, 10, 10};
    mf_set_region_to_rect(region, &r);
    mf_for_each_screen_device(region, proc, 8, 0);
    // A null region stands for all devices, unlike the empty region above, which reaches none.
    mf_for_each_screen_device(nullptr, proc, 9, 0);
    mf_dispose_region(region);
    // The last argument tells the calls apart: 7 is missing because its region was empty, and 8
    // and 9 each ran for one device.
    EXPECT_EQ(calls, (std::vector<intptr_t>{8, 9}));
}

}  // namespace
