// The accessibility tree of the window, built from what the panels draw while a screen reader
// listens, and the actions it asks for, applied at the start of a frame as a click would be.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.hpp"

namespace kvarnlo {

/// What the GUI thread needs to act on a node, beside what the bridge sees.
struct AccessTarget {
  ImGuiID window = 0;  // the ImGui window that draws it
  ImVec2 min, max;     // in ImGui coordinates
  bool text_field = false;
};

struct AccessMemory {
  bool always = false;  // build a tree without a bridge (tests, benchmarks)
  bool building = false;
  AccessTree drawing;
  std::vector<AccessTarget> drawing_targets;
  std::vector<std::int32_t> open;  // the containers being drawn, innermost last
  ImVec2 origin;                   // where the window's client area is on the screen

  AccessTree last;  // the tree handed over last
  std::vector<AccessTarget> last_targets;
  std::uint64_t published = 0;  // trees handed over so far

  struct Pending {
    AccessRequest request;
    int frames = 0;  // frames left to bring the node into view
  };
  std::vector<Pending> pending;
  std::vector<AccessRequest> injected;  // requests a test makes as the bridge would

  bool status_known = false;
  std::string status;
  std::string notice;                  // the notice announced last
  std::vector<std::string> announced;  // kept while `always` is set
};

/// True while this frame builds a tree: the panels add nodes only then.
bool access_building();

/// Takes the bridge's requests and applies those whose widgets are drawn; starts the frame's
/// tree when a screen reader listens. Call after keyboard_frame_start.
void access_frame_start();

/// Finishes the tree, hands it over when it differs from the last one, and announces a changed
/// status text. A lasting `notice` (empty: none) is announced once when it appears, even in the
/// first tree: unlike the status, it is news to whoever starts listening.
void access_frame_end(const std::string& status, std::string_view notice = {});

/// Adds a node under the innermost open container and returns its index (-1 when not
/// building). `id` 0 makes one from the name and the parent.
std::int32_t access_node(AccessRole role, std::string_view name, ImGuiID id, ImVec2 min, ImVec2 max,
                         std::uint16_t states = 0, bool text_field = false);

/// The last ImGui item as a node: its id, rectangle and greyed-out state; buttons, check boxes,
/// text fields and drop-downs are focusable.
std::int32_t access_item(AccessRole role, std::string_view name, std::uint16_t states = 0,
                         std::string_view value = {});

/// Sets the description of a node access_node or access_item returned (nothing for -1).
void access_describe(std::int32_t node, std::string_view description);

/// A label, heading or status line: the last item's rectangle.
void access_text(AccessRole role, std::string_view text);

/// Opens a container; nodes added until access_end are its children.
void access_begin(AccessRole role, std::string_view name, ImGuiID id, ImVec2 min, ImVec2 max,
                  std::uint16_t states = 0);
/// The last ImGui item as an open container.
void access_begin_item(AccessRole role, std::string_view name, std::uint16_t states = 0,
                       std::string_view value = {});
/// The current ImGui window as an open container.
void access_begin_window(AccessRole role, std::string_view name);
void access_end();
/// Closes a container, setting its rectangle.
void access_end(ImVec2 min, ImVec2 max);

/// A caption as a screen reader should say it: no ImGui id suffix, and no symbols or blanks at
/// its ends ("⟳ Uppdatera" reads "Uppdatera", "Öppna annons ↗" reads "Öppna annons").
std::string spoken_name(std::string_view caption);

}  // namespace kvarnlo
