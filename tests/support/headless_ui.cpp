// Headless ImGui harness.
#include "headless_ui.hpp"

#define GLFW_INCLUDE_NONE  // the key codes only
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace kvarnlo::testing {
namespace {

/// The key map ImGui's GLFW backend gives a real window: named keys to GLFW's key codes.
void map_keys_as_glfw(ImGuiIO& io) {
  static constexpr std::pair<ImGuiKey, int> MAP[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},
      {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
      {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
      {ImGuiKey_UpArrow, GLFW_KEY_UP},
      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
      {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
      {ImGuiKey_Home, GLFW_KEY_HOME},
      {ImGuiKey_End, GLFW_KEY_END},
      {ImGuiKey_Insert, GLFW_KEY_INSERT},
      {ImGuiKey_Delete, GLFW_KEY_DELETE},
      {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},
      {ImGuiKey_Enter, GLFW_KEY_ENTER},
      {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
      {ImGuiKey_A, GLFW_KEY_A},
      {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},
      {ImGuiKey_X, GLFW_KEY_X},
      {ImGuiKey_Y, GLFW_KEY_Y},
      {ImGuiKey_Z, GLFW_KEY_Z},
  };
  static_assert(std::size(MAP) == ImGuiKey_COUNT, "every named key has its GLFW code");
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
  for (const auto& [key, code] : MAP) io.KeyMap[key] = code;
}

}  // namespace

HeadlessUi::HeadlessUi(float width, float height, float scale) : context_(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the window runner sets it
  map_keys_as_glfw(io);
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
  apply_key_queue(keys_, ImGui::GetIO());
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
  const int code = ImGui::GetIO().KeyMap[key];
  if (shift) post_key(keys_, GLFW_KEY_LEFT_SHIFT, true);
  post_key(keys_, code, true);
  frame(state);
  post_key(keys_, code, false);
  if (shift) post_key(keys_, GLFW_KEY_LEFT_SHIFT, false);
  frame(state);
}

void HeadlessUi::type(AppState& state, const char* text) {
  for (const char* at = text; *at;) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, nullptr);
    post_char(keys_, c);
  }
  frame(state);
}

}  // namespace kvarnlo::testing

namespace kvarnlo::testing {

std::string HeadlessUi::drawn_text() const {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return {};
  // Each glyph of every font by the corners of its place in the atlas, which a drawn glyph's
  // first and third corners carry as they are.
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) glyphs.emplace(std::make_pair(g.U0, g.V0), &g);
  std::string text;
  bool any = false;
  float last_x = 0, last_y = 0, last_width = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      const auto it = glyphs.find(std::make_pair(v[i].uv.x, v[i].uv.y));
      if (it == glyphs.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1)
        continue;
      const ImFontGlyph& g = *it->second;
      const float x = v[i].pos.x - g.X0, y = v[i].pos.y - g.Y0;  // the pen's place
      if (any && std::fabs(y - last_y) > 0.5f)
        text.push_back('\n');
      else if (any && (x < last_x || x - (last_x + last_width) > 1.0f))
        text.push_back(' ');
      char utf8[5] = {};
      ImTextCharToUtf8(utf8, g.Codepoint);
      text.append(utf8);
      any = true;
      last_x = x;
      last_y = y;
      last_width = g.AdvanceX;
      i += 3;
    }
    text.push_back('\n');
    any = false;
  }
  return text;
}

AppEnv offline_env() {
  AppEnv env;
  env.fetch_municipalities = [](std::optional<ServiceRefusal>&) {
    return Result<std::vector<Municipality>>(fail("x"));
  };
  env.search_ads = [](const std::vector<std::string>&, const SearchProgress&) {
    return Result<AdSearch>(AdSearch{});
  };
  env.save_settings = [](const Settings&) {};
  env.save_hidden = [](const HiddenList&) {};
  env.save_searches = [](const SavedSearchList&) {};
  env.save_applications = [](const ApplicationLog&) {};
  env.show_notification = [](std::string, std::string) {};
  env.open_url = [](const std::string&) {};
  env.now = [] { return MonoTime(0); };
  env.time_of_day = [] { return std::string("09:00"); };
  return env;
}

}  // namespace kvarnlo::testing
