// Builds the accessibility tree from the panels' calls while a screen reader listens, and turns
// its requests into ImGui focus and activation, as Tab and Return do.
#include "ui/access_tree.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "platform/window_runner.hpp"
#include "ui/ui_memory.hpp"

namespace kvarnlo {
namespace {

// Frames an action may wait for its widget to scroll into view.
constexpr int FRAMES_TO_SCROLL = 3;

// Null outside the span from access_frame_start to access_frame_end, where `building` is set, so
// the calls the panels make below return at once when no tree is being built.
AccessMemory* building_memory() {
  UiMemory* memory = ui_memory();
  return memory && memory->access.building ? &memory->access : nullptr;
}

// Gives the index, which also finds the node's entry in the parallel target list, or -1 when the
// id is not in the tree. With a repeated id the first node wins.
std::int32_t find_node(const AccessTree& tree, std::uint32_t id) {
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].id == id) return static_cast<std::int32_t>(i);
  return -1;
}

// Focus is judged by the state bit because access_node and access_item never list it among a
// node's actions.
bool offers(const AccessNode& node, AccessActionKind kind) {
  if (kind == AccessActionKind::focus) return (node.states & ACCESS_FOCUSABLE) != 0;
  return std::find(node.actions.begin(), node.actions.end(), kind) != node.actions.end();
}

/// Focuses the widget and, unless only focus was asked for, activates it as Return does; true
/// when done, false while it must first scroll into view.
bool apply_request(const AccessTree& tree, const std::vector<AccessTarget>& targets,
                   const AccessRequest& request) {
  // True also covers a request that is dropped: the node or its ImGui window is gone, the node is
  // disabled, or it does not offer the action. Only a widget out of view returns false and is
  // tried again.
  ImGuiContext& g = *GImGui;
  const std::int32_t at = find_node(tree, request.id);
  if (at < 0) return true;
  const AccessNode& node = tree.nodes[static_cast<std::size_t>(at)];
  const AccessTarget& target = targets[static_cast<std::size_t>(at)];
  if ((node.states & ACCESS_DISABLED) || !offers(node, request.kind)) return true;
  ImGuiWindow* window = ImGui::FindWindowByID(target.window);
  if (!window) return true;
  const ImRect rect(target.min, target.max);
  if (node.states & ACCESS_OFFSCREEN) {  // not drawn: it is drawn once it is in view
    ImGui::ScrollToBringRectIntoView(window, rect);
    return false;
  }
  // Another widget that is active, say a field being typed in, lets go first; the requested one
  // keeps its state if it is already active.
  if (g.ActiveId != 0 && g.ActiveId != node.id) ImGui::ClearActiveID();
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(node.id, window);
  g.NavDisableHighlight = false;
  ImGui::ScrollToBringRectIntoView(window, rect);
  // This holds for a plain focus request too, so a text field is opened for input whichever action
  // was asked for.
  if (target.text_field) {  // a field with the focus takes what is typed, as after Tab
    g.NavActivateInputId = node.id;
    g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
  } else if (request.kind != AccessActionKind::focus) {
    // ImGui clears these ids in NewFrame, so they act on a widget drawn later in this same frame.
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = node.id;
  }
  return true;
}

// Requests are matched against the last finished tree, since the new one has no nodes yet. A
// request starting with 3 frames is kept with 2, 1 and then 0 left, and is dropped if the fourth
// try still finds the widget out of view.
void apply_pending(AccessMemory& a) {
  std::vector<AccessMemory::Pending> waiting;
  for (AccessMemory::Pending& p : a.pending)
    if (!apply_request(a.last, a.last_targets, p.request) && p.frames-- > 0) waiting.push_back(p);
  a.pending = std::move(waiting);
  if (!a.pending.empty()) wake_window();  // the runner may be about to sleep
}

// List items are not here: access_item makes them focusable itself, and just those that have an
// ImGui id.
bool focusable(AccessRole role) {
  return role == AccessRole::push_button || role == AccessRole::check_box ||
         role == AccessRole::text_field || role == AccessRole::combo_box;
}

// Decodes the UTF-8 character at `i`, which must lie inside `s`; the lead byte alone sets
// `length`, and continuation bytes are not checked. E2 86 BB gives 2, then 0x86, then 0x21BB. A
// sequence cut off by the end of the text counts as one byte, so a caller never steps past the
// end.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + length > s.size()) {
    length = 1;
    return c;
  }
  std::uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

/// Blanks and pictographic symbols (arrows, stars, the refresh sign) that a caption carries as
/// decoration.
bool decoration(std::uint32_t cp) {
  return cp == ' ' || cp == '\t' || cp == 0xA0 || (cp >= 0x2190 && cp <= 0x2BFF);
}

}  // namespace

// Drops ImGui's "##" id suffix, then decoration from both ends: "★ Spara ##1" becomes "Spara".
// Symbols between words stay, and a caption of nothing but decoration gives an empty name.
std::string spoken_name(std::string_view caption) {
  if (const std::size_t hidden = caption.find("##"); hidden != std::string_view::npos)
    caption = caption.substr(0, hidden);
  std::size_t begin = 0;
  while (begin < caption.size()) {
    std::size_t length = 0;
    if (!decoration(decode_at(caption, begin, length))) break;
    begin += length;
  }
  std::size_t end = caption.size();
  while (end > begin) {
    // Walks back over continuation bytes (10xxxxxx) to the lead byte, so the last character is
    // decoded and removed whole.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(caption[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    if (!decoration(decode_at(caption, start, length))) break;
    end = start;
  }
  return std::string(caption.substr(begin, end - begin));
}

bool access_building() { return building_memory() != nullptr; }

// Must run before the panels draw: it applies waiting requests to the previous tree, then empties
// the drawing lists and opens the root node that the panels' nodes hang under.
void access_frame_start() {
  UiMemory* memory = ui_memory();
  if (!memory) return;
  AccessMemory& a = memory->access;
  a.building = a.always || accessibility_wanted();
  if (!a.building) return;
  for (const AccessRequest& r : take_access_requests()) a.pending.push_back({r, FRAMES_TO_SCROLL});
  for (const AccessRequest& r : a.injected) a.pending.push_back({r, FRAMES_TO_SCROLL});
  a.injected.clear();
  if (!a.pending.empty()) apply_pending(a);

  a.drawing.nodes.clear();
  a.drawing.focus = -1;
  a.drawing_targets.clear();
  a.open.clear();
  const ScreenPoint origin = window_screen_origin();  // once per tree: it asks the X server
  a.origin = ImVec2(static_cast<float>(origin.x), static_cast<float>(origin.y));
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  access_begin(AccessRole::window, "Kvarnlo", ImHashStr("kvarnlo-window"), ImVec2(0, 0), display);
}

// Closes the frame: marks the focus, publishes the tree if it changed, and announces a new notice
// or status. Panel calls after this are ignored until the next access_frame_start.
void access_frame_end(const std::string& status, std::string_view notice) {
  AccessMemory* a = building_memory();
  if (!a) return;
  a->open.clear();
  const ImGuiContext& g = *GImGui;
  // An active widget, such as a field being edited, comes before the one keyboard navigation rests
  // on; without a navigation window nothing has the focus.
  const ImGuiID focused = g.NavWindow == nullptr ? 0 : g.ActiveId != 0 ? g.ActiveId : g.NavId;
  if (focused != 0) {
    for (std::size_t i = 0; i < a->drawing.nodes.size(); ++i) {
      AccessNode& node = a->drawing.nodes[i];
      if (node.id != focused || !(node.states & ACCESS_FOCUSABLE)) continue;
      node.states |= ACCESS_FOCUSED;
      a->drawing.focus = static_cast<std::int32_t>(i);
      break;
    }
  }
  // Swapped even when the tree is unchanged, because a target's window or rectangle can differ
  // while the nodes compare equal. The swapped-out lists are emptied at the next frame start.
  std::swap(a->last_targets, a->drawing_targets);
  if (!(a->drawing == a->last)) {
    publish_access_tree(a->drawing);
    ++a->published;
    std::swap(a->last, a->drawing);
  }
  // An empty notice is remembered but not announced, so the same notice shown again after a gap is
  // announced again.
  if (notice != a->notice) {
    a->notice = std::string(notice);
    if (!notice.empty()) {
      announce_status(a->notice);
      if (a->always) a->announced.push_back(a->notice);
    }
  }
  // The first status is only recorded, so starting to listen does not read out a status that was
  // already there.
  if (!a->status_known) {
    a->status_known = true;
    a->status = status;
  } else if (status != a->status) {
    a->status = status;
    announce_status(status);
    if (a->always) a->announced.push_back(status);
  }
  a->building = false;
}

// Appends the node and its target together, keeping both lists index for index, and returns that
// index, or -1 when no tree is being built. The parent is the innermost open container. An append
// may move the nodes, so a reference to one must not be held across this call.
std::int32_t access_node(AccessRole role, std::string_view name, ImGuiID id, ImVec2 min, ImVec2 max,
                         std::uint16_t states, bool text_field) {
  AccessMemory* a = building_memory();
  if (!a) return -1;
  AccessTree& tree = a->drawing;
  const std::int32_t parent = a->open.empty() ? -1 : a->open.back();
  if (id == 0) {
    // Texts have no ImGui id: their place among their parent's children names them.
    const std::uint32_t key[2] = {
        static_cast<std::uint32_t>(role),
        parent < 0 ? 0u
                   : static_cast<std::uint32_t>(
                         tree.nodes[static_cast<std::size_t>(parent)].children.size())};
    // Seeded with the parent's id, so a text keeps its id between frames while its role and place
    // stay the same; a sibling added before it changes the id.
    id = ImHashData(key, sizeof key,
                    parent < 0 ? 0u : tree.nodes[static_cast<std::size_t>(parent)].id);
  }
  AccessNode node;
  node.id = id;
  node.role = role;
  node.name = std::string(name);
  // Nodes hold screen coordinates, while the targets below keep ImGui's own, which scrolling
  // needs.
  node.x = min.x + a->origin.x;
  node.y = min.y + a->origin.y;
  node.width = max.x - min.x;
  node.height = max.y - min.y;
  node.parent = parent;
  if (focusable(role) && !(states & ACCESS_DISABLED)) states |= ACCESS_FOCUSABLE;
  if (role == AccessRole::check_box) {
    states |= ACCESS_CHECKABLE;
    node.actions.push_back(AccessActionKind::toggle);
  } else if (role == AccessRole::push_button || role == AccessRole::combo_box) {
    node.actions.push_back(AccessActionKind::press);
  }
  node.states = states;
  const auto index = static_cast<std::int32_t>(tree.nodes.size());
  tree.nodes.push_back(std::move(node));
  a->drawing_targets.push_back(
      AccessTarget{GImGui->CurrentWindow ? GImGui->CurrentWindow->ID : 0, min, max, text_field});
  if (parent >= 0) tree.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  return index;
}

// Describes the widget ImGui submitted last, so it must be called right after that widget, before
// another item replaces LastItemData.
std::int32_t access_item(AccessRole role, std::string_view name, std::uint16_t states,
                         std::string_view value) {
  AccessMemory* a = building_memory();
  if (!a) return -1;
  const ImGuiLastItemData& item = GImGui->LastItemData;
  if (item.InFlags & ImGuiItemFlags_Disabled) states |= ACCESS_DISABLED;
  const std::int32_t at = access_node(role, name, item.ID, item.Rect.Min, item.Rect.Max, states,
                                      role == AccessRole::text_field);
  AccessNode& node = a->drawing.nodes[static_cast<std::size_t>(at)];
  node.value = std::string(value);
  if (role == AccessRole::list_item && item.ID != 0) {  // an entry to choose
    node.states |= ACCESS_FOCUSABLE;
    node.actions.push_back(AccessActionKind::press);
  }
  return at;
}

// Takes the index access_node or access_item returned in this frame; their -1 is accepted and
// ignored.
void access_describe(std::int32_t node, std::string_view description) {
  AccessMemory* a = building_memory();
  if (!a || node < 0) return;
  a->drawing.nodes[static_cast<std::size_t>(node)].description = std::string(description);
}

// Passes id 0 so that access_node derives one from the text's place, and uses the last item's
// rectangle.
void access_text(AccessRole role, std::string_view text) {
  if (!access_building()) return;
  const ImGuiLastItemData& item = GImGui->LastItemData;
  access_node(role, text, 0, item.Rect.Min, item.Rect.Max);
}

// Nodes added from here to the matching access_end become children of this one. An access_end too
// many would close the root, leaving later nodes without a parent.
void access_begin(AccessRole role, std::string_view name, ImGuiID id, ImVec2 min, ImVec2 max,
                  std::uint16_t states) {
  AccessMemory* a = building_memory();
  if (!a) return;
  a->open.push_back(access_node(role, name, id, min, max, states));
}

void access_begin_item(AccessRole role, std::string_view name, std::uint16_t states,
                       std::string_view value) {
  AccessMemory* a = building_memory();
  if (!a) return;
  a->open.push_back(access_item(role, name, states, value));
}

// Takes its id and rectangle from the current ImGui window, so it belongs between that window's
// Begin and End.
void access_begin_window(AccessRole role, std::string_view name) {
  if (!access_building()) return;
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  access_begin(role, name, window->ID, window->Pos,
               ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
}

void access_end() {
  AccessMemory* a = building_memory();
  if (a && !a->open.empty()) a->open.pop_back();
}

// For a container whose extent is known only once its contents are drawn: replaces the rectangle
// given when it was opened.
void access_end(ImVec2 min, ImVec2 max) {
  AccessMemory* a = building_memory();
  if (!a || a->open.empty()) return;
  AccessNode& node = a->drawing.nodes[static_cast<std::size_t>(a->open.back())];
  node.width = max.x - min.x;
  node.height = max.y - min.y;
  // The node's position already includes the screen origin, so it moves by the difference of the
  // corners. Opened at 10 with origin 100 it stands at 110; a final 4 gives 110 + (4 - 10) = 104.
  // The target's old corner is read here, so it must be overwritten afterwards.
  node.x += min.x - a->drawing_targets[static_cast<std::size_t>(a->open.back())].min.x;
  node.y += min.y - a->drawing_targets[static_cast<std::size_t>(a->open.back())].min.y;
  a->drawing_targets[static_cast<std::size_t>(a->open.back())].min = min;
  a->drawing_targets[static_cast<std::size_t>(a->open.back())].max = max;
  a->open.pop_back();
}

}  // namespace kvarnlo
