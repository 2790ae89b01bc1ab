// The drawing half of the window runner, one per system and picked by CMake: OpenGL 3 on Linux,
// Direct3D 11 on Windows. GUI thread only.
#pragma once

#include "result.hpp"

struct GLFWwindow;
struct ImDrawData;

namespace kvarnlo {

/// Opens a window of the given size in screen units with what the renderer needs (a GL context,
/// a Direct3D device); ImGui is not touched, so fonts may be built meanwhile. Fails with the
/// reason, in words for the user, when nothing can draw here.
Result<GLFWwindow*> open_drawing_window(int width, int height, const char* title);

/// Readies the renderer's and the GLFW backend of ImGui on the window, once the font atlas is
/// built. Fails with the reason, in words for the user.
Result<void> start_renderer(GLFWwindow* window);

/// Starts a frame in the renderer and the GLFW backend, before ImGui::NewFrame.
void renderer_new_frame();

/// Clears to black, draws `data` and shows the result, waiting for the display's refresh.
void renderer_present(GLFWwindow* window, ImDrawData* data);

/// Takes in a rebuilt font atlas.
void renderer_reload_fonts();

/// Shuts the renderer and the GLFW backend down and closes the window.
void close_drawing_window(GLFWwindow* window);

}  // namespace kvarnlo
