// Where the first window opens and how large: a pure rule, apart from the window system.
#pragma once

namespace kvarnlo {

/// A rectangle on the screen in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

/// The thickness of the window's frame (title bar and borders) on each side, in pixels.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

/// The client area of the first window: `points` wide and high at `scale` where the window,
/// frame included, fits `work_area`; otherwise the largest size that fits. It stays where the
/// system proposed (`proposed_x`, `proposed_y`, the client area's corner) unless that would put
/// part of it outside the work area, in which case it moves just far enough back in.
PixelRect first_window_rect(const PixelRect& work_area, float scale, const FrameMargins& frame,
                            int points_width, int points_height, int proposed_x, int proposed_y);

}  // namespace kvarnlo
