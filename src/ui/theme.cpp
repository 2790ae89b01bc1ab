// Theme and fonts: DejaVu Sans is embedded, since ImGui's own font has only ASCII.
#include "ui/theme.hpp"

#include <cstddef>
#include <initializer_list>

extern const unsigned char kvarnlo_dejavu_sans[];
extern const std::size_t kvarnlo_dejavu_sans_size;

namespace kvarnlo {
namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

ImFont* font_at(int index) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  return index < atlas->Fonts.Size ? atlas->Fonts[index] : ImGui::GetFont();
}

}  // namespace

const ImWchar* glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1
      0x0100, 0x017F,  // Latin Extended-A
      0x2000, 0x206F,  // General Punctuation (• – …)
      0x20A0, 0x20CF,  // Currency Symbols (€)
      0x2100, 0x214F,  // Letterlike Symbols (™)
      0x2190, 0x21FF,  // Arrows (↗)
      0x2605, 0x2606,  // ★ ☆
      0x2713, 0x2713,  // ✓
      0x27F3, 0x27F3,  // ⟳
      0xFFFD, 0xFFFD,  // shown for bytes that are not UTF-8
      0,
  };
  return ranges;
}

void install_theme(float scale) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_WindowBg] = rgb(0, 0, 0);
  style.Colors[ImGuiCol_PopupBg] = rgb(13, 13, 13);
  style.Colors[ImGuiCol_FrameBg] = rgb(22, 22, 22);
  style.Colors[ImGuiCol_ScrollbarBg] = rgb(22, 22, 22);  // the non-interactive scroll track
  style.WindowBorderSize = 0.0f;  // panels draw only their own separator lines
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
}

void load_fonts(float scale) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes live in the binary
  // Two sub-pixel steps look the same as ImGui's default three and halve the texture, which the
  // program builds, converts and uploads before its first frame.
  config.OversampleH = 2;
  for (const float size : {BODY_SIZE, HEADING_SIZE, HEADLINE_SIZE, TITLE_SIZE}) {
    atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(kvarnlo_dejavu_sans),
                                static_cast<int>(kvarnlo_dejavu_sans_size), size * scale, &config,
                                glyph_ranges());
  }
  atlas->Build();
}

float ui_scale() { return body_font()->FontSize / BODY_SIZE; }

ImFont* body_font() { return font_at(0); }
ImFont* heading_font() { return font_at(1); }
ImFont* headline_font() { return font_at(2); }
ImFont* title_font() { return font_at(3); }

}  // namespace kvarnlo
