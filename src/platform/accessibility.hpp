// What screen readers see: a plain tree of the window's controls, built by the interface each
// time it changes, and the bridge that projects it onto the system's accessibility service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvarnlo {

enum class AccessRole : std::uint8_t {
  window,
  section,
  heading,
  push_button,
  check_box,
  text_field,
  combo_box,
  list,
  list_item,
  status,
  label,
};

/// State bits of a node.
enum AccessState : std::uint16_t {
  ACCESS_CHECKABLE = 1 << 0,
  ACCESS_CHECKED = 1 << 1,
  ACCESS_FOCUSABLE = 1 << 2,
  ACCESS_FOCUSED = 1 << 3,
  ACCESS_DISABLED = 1 << 4,
  ACCESS_EXPANDABLE = 1 << 5,
  ACCESS_EXPANDED = 1 << 6,
  ACCESS_OFFSCREEN = 1 << 7,  // exposed but scrolled out of view
  ACCESS_SELECTED = 1 << 8,   // the chosen entry of an open drop-down list
};

enum class AccessActionKind : std::uint8_t { press, toggle, focus };

/// One control. Rectangles are in screen pixels.
struct AccessNode {
  std::uint32_t id = 0;  // stable across frames while the control is shown
  AccessRole role = AccessRole::label;
  std::uint16_t states = 0;
  std::string name;
  std::string value;  // a text field's text, or the entry a closed drop-down shows
  std::string description;  // read after the name: what else the control stands for
  float x = 0, y = 0, width = 0, height = 0;
  std::int32_t parent = -1;               // index into AccessTree::nodes
  std::vector<std::int32_t> children;     // indices, in reading order
  std::vector<AccessActionKind> actions;  // what an assistive client may ask of it

  bool operator==(const AccessNode&) const = default;
};

/// The whole window: nodes[0] is the window itself.
struct AccessTree {
  std::vector<AccessNode> nodes;
  std::int32_t focus = -1;  // index of the focused node, or -1

  bool operator==(const AccessTree&) const = default;
};

/// An action asked for by an assistive client, applied by the GUI thread as a click would be.
struct AccessRequest {
  std::uint32_t id = 0;
  AccessActionKind kind = AccessActionKind::press;
};

/// Starts the bridge to the system's screen readers on a thread of its own. `native_window` is
/// the window's native handle (see native_window_handle); `wake` is called from the bridge's
/// thread after it queued a request. Returns false where no bridge could be started; the program
/// runs on without one.
bool start_accessibility(std::string app_name, void* native_window, std::function<void()> wake);

/// True once an assistive client has asked for the tree. Until then the interface builds none,
/// so the program costs nothing more without a screen reader. GUI thread; cheap.
bool accessibility_wanted();

/// Hands a changed tree over to the bridge (GUI thread).
void publish_access_tree(AccessTree tree);

/// Speaks a changed status text through the system's live-region mechanism (GUI thread).
void announce_status(std::string text);

/// The requests queued since the last call, oldest first (GUI thread).
std::vector<AccessRequest> take_access_requests();

/// Ends the bridge's thread before the window goes away.
void stop_accessibility();

}  // namespace kvarnlo
