// Widget registry for the headless UI tests.
#include "ui/probe.hpp"

namespace kvarnlo {

// Stores each drawn widget's screen rectangle under a path built from the scopes open at that
// moment, so pushes and pops must pair up around the items they name.
void probe_push(std::string_view name) {
  if (UiProbe* probe = ui_probe()) probe->scope.emplace_back(name);
}

void probe_pop() {
  if (UiProbe* probe = ui_probe(); probe && !probe->scope.empty()) probe->scope.pop_back();
}

namespace {

// Scopes "hidden" and "Acme" with label "show" give "hidden/Acme/show"; with no scope open, the
// label alone.
std::string path_of(const UiProbe& probe, std::string_view label) {
  std::string path;
  for (const auto& s : probe.scope) path.append(s).push_back('/');
  path.append(label);
  return path;
}

}  // namespace

void probe_item(std::string_view label, std::string_view caption) {
  UiProbe* probe = ui_probe();
  if (!probe) return;
  std::string path = path_of(*probe, label);
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  // A path recorded twice in a frame keeps the later rectangle.
  probe->items[path] = ImVec4(a.x, a.y, b.x, b.y);
  if (!caption.empty()) probe->labels[path] = std::string(caption);
}

void probe_rect(std::string_view label, ImVec4 rect) {
  if (UiProbe* probe = ui_probe()) probe->items[path_of(*probe, label)] = rect;
}

void probe_text(std::string_view text) {
  if (UiProbe* probe = ui_probe()) probe->texts.emplace_back(text);
}

void probe_new_frame() {
  if (UiProbe* probe = ui_probe()) {
    probe->items.clear();
    probe->labels.clear();
    // Emptied too, so a push left unpopped cannot prefix the next frame's paths.
    probe->scope.clear();
    probe->drawn_cards.clear();
    probe->texts.clear();
  }
}

}  // namespace kvarnlo
