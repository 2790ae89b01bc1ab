// OpenGL 3 renderer: the window carries a GL 3.0 context, drawn with ImGui's OpenGL 3 backend.
// Mesa's software renderer gives one on nearly every Linux machine without a GPU.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <string>

#include "platform/glfw/renderer.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

Result<GLFWwindow*> open_drawing_window(int width, int height, const char* title) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fill(TR("Kvarnlo kan inte rita sitt fönster: det behöver OpenGL 3.0 eller "
                        "senare, och det finns inte här ({error}). Mesas OpenGL-drivrutiner "
                        "eller grafikkortets egna drivrutin ger det."),
                     {{"error", why ? why : TR("okänt fel")}}));
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

Result<void> start_renderer(GLFWwindow* window) {
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  return {};
}

void renderer_new_frame() {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
}

void renderer_present(GLFWwindow* window, ImDrawData* data) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
  glfwSwapBuffers(window);
}

void renderer_reload_fonts() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

void close_drawing_window(GLFWwindow* window) {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  glfwDestroyWindow(window);
}

}  // namespace kvarnlo
