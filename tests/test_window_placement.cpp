// The first window's size and place: the usual screens at 100, 150 and 200 %.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/glfw/window_placement.hpp"

namespace kvarnlo {
namespace {

/// A Windows 10 frame: 8-pixel borders and a 31-pixel title bar at 100 %, growing with the scale.
FrameMargins frame_at(float scale) {
  const auto px = [scale](int points) { return static_cast<int>(std::lround(points * scale)); };
  return {px(8), px(31), px(8), px(8)};
}

TEST(FirstWindow, SizeFitsTheWorkAreaAtEveryScale) {
  struct Case {
    float scale;
    int work_width, work_height;
    int width, height;  // the client area expected
  };
  const Case cases[] = {
      {1.0f, 1366, 768, 1150, 729},   // too short once the title bar is counted
      {1.0f, 1920, 1080, 1150, 760},  // fits as asked
      {1.0f, 3840, 2160, 1150, 760},  {1.5f, 1366, 768, 1342, 709},  // too wide and too tall
      {1.5f, 1920, 1080, 1725, 1021}, {1.5f, 3840, 2160, 1725, 1140}, {2.0f, 1366, 768, 1334, 690},
      {2.0f, 1920, 1080, 1888, 1002}, {2.0f, 3840, 2160, 2300, 1520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.work_width << "x" << c.work_height << " at " << c.scale);
    const FrameMargins frame = frame_at(c.scale);
    const PixelRect work{0, 0, c.work_width, c.work_height};
    const PixelRect got = first_window_rect(work, c.scale, frame, 1150, 760, 100, 100);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    // The whole window, frame included, is on the work area.
    EXPECT_GE(got.x - frame.left, work.x);
    EXPECT_GE(got.y - frame.top, work.y);
    EXPECT_LE(got.x + got.width + frame.right, work.x + work.width);
    EXPECT_LE(got.y + got.height + frame.bottom, work.y + work.height);
  }
}

TEST(FirstWindow, StaysWhereProposedUnlessThatLeavesTheWorkArea) {
  // A second monitor to the right with a 40-pixel taskbar at its top.
  const PixelRect work{1920, 40, 1920, 1040};
  const FrameMargins frame{8, 31, 8, 8};
  struct Case {
    int proposed_x, proposed_y;
    int x, y;
  };
  const Case cases[] = {
      {2000, 120, 2000, 120},  // fits where it is
      {3500, 120, 2682, 120},  // would run off the right edge
      {2000, 500, 2000, 312},  // would run off the bottom
      {100, 0, 1928, 71},      // proposed on another monitor, above the taskbar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.proposed_x << "," << c.proposed_y);
    const PixelRect got =
        first_window_rect(work, 1.0f, frame, 1150, 760, c.proposed_x, c.proposed_y);
    EXPECT_EQ(got, (PixelRect{c.x, c.y, 1150, 760}));
  }
}

TEST(FirstWindow, EachSideMarginCountsOnItsOwn) {
  // Frames whose left and right borders differ (a shadow on one side), on a work area just too
  // narrow: the client area is what is left between both, and it ends at the right border.
  struct Case {
    FrameMargins frame;
    PixelRect expected;
  };
  const Case cases[] = {
      {{2, 30, 20, 6}, {2, 50, 1138, 760}},
      {{20, 30, 2, 6}, {20, 50, 1138, 760}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.frame.left << ", right " << c.frame.right);
    EXPECT_EQ(first_window_rect({0, 0, 1160, 900}, 1.0f, c.frame, 1150, 760, 500, 50), c.expected);
  }
}

TEST(FirstWindow, ATinyWorkAreaKeepsTheTitleBarOnIt) {
  const PixelRect got = first_window_rect({0, 0, 300, 20}, 1.0f, {8, 31, 8, 8}, 1150, 760, 50, 50);
  EXPECT_EQ(got, (PixelRect{8, 31, 284, 1}));
}

}  // namespace
}  // namespace kvarnlo
