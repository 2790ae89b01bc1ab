// A registry of drawn widgets, filled only when a test installs one, so tests can click real
// widgets.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/ui_memory.hpp"

namespace kvarnlo {

struct UiProbe {
  std::vector<std::string> scope;
  std::unordered_map<std::string, ImVec4> items;        // path -> min.x, min.y, max.x, max.y
  std::unordered_map<std::string, std::string> labels;  // path -> caption, where it changes
  std::vector<std::string> drawn_cards;  // ad ids of the cards drawn this frame, in order
  std::vector<std::string> texts;        // the labels drawn this frame, in order
};

/// The probe installed in the current ImGui context's memory, or null in the real program.
inline UiProbe* ui_probe() {
  const UiMemory* memory = ui_memory();
  return memory ? memory->probe : nullptr;
}

/// Enters and leaves a named scope of the probe's paths; no-ops without a probe.
void probe_push(std::string_view name);
void probe_pop();

/// Records the last item under "scope/.../label" (and, when given, the caption it showed).
void probe_item(std::string_view label, std::string_view caption = {});

/// Records a rectangle that is no single item (min.x, min.y, max.x, max.y) under "scope/.../label".
void probe_rect(std::string_view label, ImVec4 rect);

/// Records the text of a label.
void probe_text(std::string_view text);

/// Forgets the items of the previous frame.
void probe_new_frame();

}  // namespace kvarnlo
