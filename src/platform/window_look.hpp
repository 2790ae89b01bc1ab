// The window's own look: the program's icon and a dark title bar where the system offers one.
#pragma once

struct GLFWwindow;

namespace kvarnlo {

/// Gives a newly created window the program's icon and asks the system for a dark frame. Cannot
/// fail: whatever the window system does not support is left as it is.
void apply_window_look(GLFWwindow* window);

}  // namespace kvarnlo
