// Headless ImGui harness.
#include "headless_ui.hpp"

#include <gtest/gtest.h>

#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace kvarnlo::testing {

HeadlessUi::HeadlessUi(float width, float height) : context_(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  io.UserData = &probe_;
  install_theme(1.0f);
  load_fonts(1.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(context_); }

void HeadlessUi::frame(AppState& state) {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  run_frame(state);
  ImGui::Render();
}

bool HeadlessUi::click(AppState& state, const std::string& path) {
  const auto it = probe_.items.find(path);
  if (it == probe_.items.end()) {
    ADD_FAILURE() << "no widget " << path;
    return false;
  }
  const ImVec4 r = it->second;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
  io.MouseDown[0] = false;
  frame(state);
  io.MouseDown[0] = true;
  frame(state);
  io.MouseDown[0] = false;
  frame(state);
  return true;
}

void HeadlessUi::scroll_wheel(AppState& state, float x, float y, float wheel) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  io.MouseWheel = wheel;
  frame(state);
  io.MouseWheel = 0;
  frame(state);
}

}  // namespace kvarnlo::testing
