// Where the video lies in each window for every fit mode: the worked layouts of a 1280x720
// video on two 1920x1200 displays side by side, and the edge cases around them.
#include <gtest/gtest.h>

#include "video/video_layout.h"

namespace {

// Two 1920x1200 displays side by side. kBoth is their union, 3840x1200, the area that tile and
// span lay the video out over.
constexpr RECT kDisplayA{0, 0, 1920, 1200};
constexpr RECT kDisplayB{1920, 0, 3840, 1200};
constexpr RECT kBoth{0, 0, 3840, 1200};
// 153, 102 and 51 divided by 255 give the 0.6, 0.4 and 0.2 that every worked layout expects in its
// background.
constexpr COLORREF kBrown = RGB(153, 102, 51);

// The expected layout of one window: a window fraction u lands at u * scale + offset in video
// fractions, as videoX below computes it. tiled is 1 only for tile mode.
struct LayoutCase {
    const char* name;
    FitMode fit;
    RECT window;
    float scaleX, scaleY, offsetX, offsetY, tiled;
};

const LayoutCase kWorkedLayouts[] = {
    {"CenterA", FitCenter, kDisplayA, 1.5f, 1.666667f, -0.25f, -0.333333f, 0},
    {"CenterB", FitCenter, kDisplayB, 1.5f, 1.666667f, -0.25f, -0.333333f, 0},
    {"TileA", FitTile, kDisplayA, 1.5f, 1.666667f, 0, 0, 1},
    {"TileB", FitTile, kDisplayB, 1.5f, 1.666667f, 1.5f, 0, 1},
    {"StretchA", FitStretch, kDisplayA, 1, 1, 0, 0, 0},
    {"StretchB", FitStretch, kDisplayB, 1, 1, 0, 0, 0},
    {"FitA", FitFit, kDisplayA, 1, 1.111111f, 0, -0.055556f, 0},
    {"FitB", FitFit, kDisplayB, 1, 1.111111f, 0, -0.055556f, 0},
    {"FillA", FitFill, kDisplayA, 0.9f, 1, 0.05f, 0, 0},
    {"FillB", FitFill, kDisplayB, 0.9f, 1, 0.05f, 0, 0},
    {"SpanA", FitSpan, kDisplayA, 0.5f, 0.555556f, 0, 0.222222f, 0},
    {"SpanB", FitSpan, kDisplayB, 0.5f, 0.555556f, 0.5f, 0.222222f, 0},
    // An unknown mode stretches.
    {"UnknownStretches", 9, kDisplayB, 1, 1, 0, 0, 0},
};

class WorkedLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WorkedLayout, PlacesTheVideoAsTheStillWallpaperWould)
{
    const LayoutCase& c = GetParam();
    // Display B's results differ from A's only in tile and span. Tile places B at 1920/1280 = 1.5
    // because tiles are counted from kBoth's left edge.
    const VideoWindowLayout layout = computeLayout(c.window, kBoth, 1280, 720, c.fit, kBrown);
    EXPECT_NEAR(layout.scale[0], c.scaleX, 1e-5);
    EXPECT_NEAR(layout.scale[1], c.scaleY, 1e-5);
    EXPECT_NEAR(layout.offset[0], c.offsetX, 1e-5);
    EXPECT_NEAR(layout.offset[1], c.offsetY, 1e-5);
    EXPECT_EQ(layout.tiled, c.tiled);
    EXPECT_NEAR(layout.background[0], 0.6f, 1e-6);
    EXPECT_NEAR(layout.background[1], 0.4f, 1e-6);
    EXPECT_NEAR(layout.background[2], 0.2f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(TwoDisplays, WorkedLayout, testing::ValuesIn(kWorkedLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Where a window pixel at fraction (u, v) of the window lands in the placed video.
float videoX(const VideoWindowLayout& layout, float u)
{
    return u * layout.scale[0] + layout.offset[0];
}
float videoY(const VideoWindowLayout& layout, float v)
{
    return v * layout.scale[1] + layout.offset[1];
}

TEST(VideoLayout, FitLeavesSixtyPixelBarsAboveAndBelowOnATallerDisplay)
{
    // Fit scales 1280x720 by 1920/1280 = 1.5 to 1920x1080, leaving (1200 - 1080) / 2 = 60 rows
    // above and below. Pixel centres at .5 are checked on either side of each edge.
    const VideoWindowLayout layout = computeLayout(kDisplayA, kDisplayA, 1280, 720, FitFit, 0);
    // The video is 1920x1080 inside 1920x1200: rows 0-59 and 1140-1199 show the background.
    EXPECT_LT(videoY(layout, 59.5f / 1200), 0.0f);
    EXPECT_GT(videoY(layout, 60.5f / 1200), 0.0f);
    EXPECT_LT(videoY(layout, 1139.5f / 1200), 1.0f);
    EXPECT_GT(videoY(layout, 1140.5f / 1200), 1.0f);
}

TEST(VideoLayout, FitOnAWiderDisplayLeavesBarsLeftAndRight)
{
    // 2560x720 is wider than 16:9, so fit scales by height. The video stays 1280 wide, with 640
    // columns on each side.
    const RECT wide{0, 0, 2560, 720};
    const VideoWindowLayout layout = computeLayout(wide, wide, 1280, 720, FitFit, 0);
    EXPECT_LT(videoX(layout, 639.5f / 2560), 0.0f);
    EXPECT_GT(videoX(layout, 640.5f / 2560), 0.0f);
    EXPECT_LT(videoX(layout, 1919.5f / 2560), 1.0f);
    EXPECT_GT(videoX(layout, 1920.5f / 2560), 1.0f);
    EXPECT_NEAR(videoY(layout, 0.0f), 0.0f, 1e-6);
}

TEST(VideoLayout, CenterOfALargerVideoCropsEvenlyOnAllSides)
{
    const RECT small{0, 0, 640, 360};
    // The video is twice the window's size, so the window shows the middle half: u maps to 0.25 +
    // 0.5u.
    const VideoWindowLayout layout = computeLayout(small, small, 1280, 720, FitCenter, 0);
    EXPECT_NEAR(videoX(layout, 0.0f), 0.25f, 1e-6);
    EXPECT_NEAR(videoX(layout, 1.0f), 0.75f, 1e-6);
    EXPECT_NEAR(videoY(layout, 0.0f), 0.25f, 1e-6);
    EXPECT_NEAR(videoY(layout, 1.0f), 0.75f, 1e-6);
}

TEST(VideoLayout, TileOfALargerVideoContinuesTheSameCopyAcrossDisplays)
{
    const RECT left{0, 0, 640, 480};
    const RECT right{640, 0, 1280, 480};
    const RECT both{0, 0, 1280, 480};
    // Each 640-wide window covers a third of the 1920-wide video, counted from the union's left
    // edge. A therefore ends at 1/3, where B begins.
    const VideoWindowLayout a = computeLayout(left, both, 1920, 1080, FitTile, 0);
    const VideoWindowLayout b = computeLayout(right, both, 1920, 1080, FitTile, 0);
    EXPECT_NEAR(videoX(a, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(videoX(a, 1.0f), videoX(b, 0.0f), 1e-6); // seamless at the shared edge
    EXPECT_NEAR(videoX(b, 1.0f), 1280.0f / 1920, 1e-6);
}

TEST(VideoLayout, DisplaysAtNegativeCoordinatesSpanFromTheUnionsCorner)
{
    const RECT left{-1920, 0, 0, 1200};
    const RECT both{-1920, 0, 1920, 1200};
    // Offsets count from the union's corner at -1920, so the left display starts the video at 0.
    // The vertical crop is the same 0.222222 as with kBoth, since this union is also 3840x1200.
    const VideoWindowLayout layout = computeLayout(left, both, 1280, 720, FitSpan, 0);
    EXPECT_NEAR(layout.offset[0], 0.0f, 1e-6);
    EXPECT_NEAR(layout.offset[1], 0.222222f, 1e-5);
}

TEST(VideoLayout, OnlyTileAndSpanDependOnTheOtherDisplays)
{
    // Display B is laid out once inside kBoth and once on its own. Only the modes that use the
    // union may give a different layout.
    for (const FitMode fit : {FitCenter, FitStretch, FitFit, FitFill, FitTile, FitSpan}) {
        const VideoWindowLayout withB = computeLayout(kDisplayB, kBoth, 1280, 720, fit, 0);
        const VideoWindowLayout withoutA = computeLayout(kDisplayB, kDisplayB, 1280, 720, fit, 0);
        const bool changed = withB.offset[0] != withoutA.offset[0] || withB.offset[1] != withoutA.offset[1] ||
                             withB.scale[0] != withoutA.scale[0] || withB.scale[1] != withoutA.scale[1];
        EXPECT_EQ(changed, fit == FitTile || fit == FitSpan) << "fit " << fit;
    }
}

TEST(VideoLayout, AnEmptyVideoShowsOnlyTheBackground)
{
    // With a 0x0 video, even the window's centre maps outside the video, to the left of 0.
    const VideoWindowLayout layout = computeLayout(kDisplayA, kDisplayA, 0, 0, FitFill, kBrown);
    EXPECT_LT(videoX(layout, 0.5f), 0.0f);
    EXPECT_EQ(layout.tiled, 0.0f);
}

} // namespace
