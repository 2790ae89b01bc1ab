// The first window's size and place on the screen.
#include "platform/glfw/window_placement.hpp"

#include <algorithm>
#include <cmath>

namespace kvarnlo {

PixelRect first_window_rect(const PixelRect& work_area, float scale, const FrameMargins& frame,
                            int points_width, int points_height, int proposed_x, int proposed_y) {
  const int room_width = work_area.width - frame.left - frame.right;
  const int room_height = work_area.height - frame.top - frame.bottom;
  PixelRect rect;
  rect.width =
      std::max(1, std::min(static_cast<int>(std::lround(points_width * scale)), room_width));
  rect.height =
      std::max(1, std::min(static_cast<int>(std::lround(points_height * scale)), room_height));
  // The left and top edges win when even the smallest window cannot fit: the title bar with its
  // buttons must stay reachable.
  const int first_x = work_area.x + frame.left;
  const int first_y = work_area.y + frame.top;
  const int last_x = work_area.x + work_area.width - frame.right - rect.width;
  const int last_y = work_area.y + work_area.height - frame.bottom - rect.height;
  rect.x = std::max(first_x, std::min(proposed_x, last_x));
  rect.y = std::max(first_y, std::min(proposed_y, last_y));
  return rect;
}

}  // namespace kvarnlo
