// Headless ImGui harness.
#include "headless_ui.hpp"

#include <gtest/gtest.h>

#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace kvarnlo::testing {

HeadlessUi::HeadlessUi(float width, float height, float scale) : context_(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the window runner sets it
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  memory_.probe = &probe_;
  io.UserData = &memory_;
  install_theme(scale);
  load_fonts(scale);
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

namespace kvarnlo::testing {

void HeadlessUi::key(AppState& state, ImGuiKey key, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[key] = true;
  frame(state);
  io.KeysDown[key] = false;
  frame(state);
  io.KeyShift = false;
}

void HeadlessUi::type(AppState& state, const char* text) {
  ImGui::GetIO().AddInputCharactersUTF8(text);
  frame(state);
}

}  // namespace kvarnlo::testing
