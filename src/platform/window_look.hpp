// The window's own look: the program's icon and a dark title bar where the system offers one.
#pragma once

struct GLFWwindow;

namespace kvarnlo {

/// Asks the system for a dark frame for a newly created window, before it is shown. Cannot fail:
/// whatever the window system does not support is left as it is.
void apply_window_look(GLFWwindow* window);

/// Gives the window the program's icon where the window system needs a call for it. Called after
/// the first frame is drawn: decoding the icon's pictures would otherwise delay that frame.
void apply_window_icon(GLFWwindow* window);

}  // namespace kvarnlo
