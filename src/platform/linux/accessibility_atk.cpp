// AT-SPI through ATK: AtkObjects over the tree the interface hands over, an AtkUtil whose root is
// the application, and the AT-SPI bridge, all on a thread of its own that turns a GLib main
// context. Screen readers' actions go back to the GUI thread as requests.
#include <atk-bridge.h>
#include <atk/atk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/linux/session_bus.hpp"

namespace kvarnlo {
namespace {

// How long a first question from a screen reader waits for the GUI thread's first tree.
constexpr auto FIRST_TREE_WAIT = std::chrono::seconds(2);

// ---- What the GUI thread and the bridge's thread share, under `mutex`.

std::mutex mutex;
// Wakes a bridge thread that waits in ensure_tree, either because a tree came or because the
// program is stopping.
std::condition_variable handed_over;
// Holds the newest tree not yet taken. A second tree published before the bridge takes the first
// replaces it, so apply_tree compares with the last tree applied, not with the last one published.
std::optional<AccessTree> handed_tree;
// Unlike the tree, these pile up in order until taken, so two texts handed over in quick
// succession are both kept.
std::vector<std::string> handed_announcements;
std::vector<AccessRequest> requests;
// Cuts short the wait for the first tree, so that closing the window need not sit out
// FIRST_TREE_WAIT.
bool stopping = false;
// True while an idle source that will take the handed-over data is pending. It keeps a burst of
// publications down to one source; take_handed_over clears it under the same lock that empties the
// slots.
bool take_scheduled = false;
// Set before the bridge's thread starts and called from that thread without the mutex, so it must
// be callable from outside the GUI thread.
std::function<void()> wake;

// Goes from false to true at the first question and stays there. Atomic because the GUI thread
// reads it without taking the mutex.
std::atomic<bool> wanted{false};
GMainContext* context = nullptr;  // set before the thread starts, freed after it ends
GMainLoop* loop = nullptr;
std::thread bridge_thread;
// Becomes ready when run_bridge returns. It allows a wait with a time limit, which joining a
// std::thread does not.
std::future<void> bridge_done;
std::string application_name;

// ---- The bridge's thread only.

struct KvAccessible {
  // Must stay the first member: GObject treats a pointer to the instance and a pointer to its
  // parent part as the same address.
  AtkObject parent;
  // The tree's node id, which lets the object find its node again after the tree is replaced. It
  // is 0 and unused for the application, window and notice, which are told apart by kind.
  std::uint32_t id;
  int kind;  // KIND_*
};
// Adds no methods of its own, but GType needs the size of a class structure that begins with the
// parent's.
struct KvAccessibleClass {
  AtkObjectClass parent_class;
};

// The notice is the window's last child: the status line's changes, spoken as they come.
enum { KIND_NODE, KIND_WINDOW, KIND_APP, KIND_NOTICE };

// The state the ATK callbacks answer from. The tree and its index belong together and are replaced
// together; the map of objects owns one reference to each object in it, and outlives single trees
// so that a screen reader keeps the same object for the same id.
struct Bridge {
  AccessTree tree;
  bool have_tree = false;
  std::unordered_map<std::uint32_t, std::int32_t> index;  // node id -> index in tree
  std::unordered_map<std::uint32_t, AtkObject*> objects;  // node id -> object (not the window)
  AtkObject* app = nullptr;
  AtkObject* window = nullptr;
  AtkObject* notice = nullptr;
  std::string notice_text;
  bool notice_shown = false;
};
Bridge* bridge = nullptr;
// Also tells apply_tree that a client may already have been shown a window without content.
bool waited_for_first = false;

// Stays 0 until kv_class_init has run, which happens when the first object is created.
guint activate_signal = 0;

// GLib removes an emission hook by signal and hook number together, so both are kept under the one
// id given to the listener.
struct Listener {
  guint signal = 0;
  gulong hook = 0;
};
std::unordered_map<guint, Listener> listeners;
// Starts at 1 because util_add_listener returns 0 for failure.
guint next_listener = 1;

GType kv_accessible_get_type();
GType kv_text_accessible_get_type();

// An unchecked cast, valid only for objects made by new_object. Taking gpointer lets the interface
// callbacks pass an AtkComponent directly, since it is the same instance.
KvAccessible* kv(gpointer object) { return reinterpret_cast<KvAccessible*>(object); }

// Decides which of the two GTypes a node's object gets. An instance cannot change its type, so a
// role change that alters this answer makes apply_tree replace the object.
bool uses_text(AccessRole role) {
  return role == AccessRole::label || role == AccessRole::heading || role == AccessRole::status ||
         role == AccessRole::text_field || role == AccessRole::combo_box;
}

/// Takes what the GUI thread handed over and applies it; defined below.
void take_handed_over(bool events);

/// The first question of a screen reader turns the tree on: the GUI thread builds one in its
/// next frame, which this waits for, so that the first answer is already whole.
void ensure_tree() {
  // Only the bridge's thread sets the flag, so reading it and then setting it need not be one
  // atomic step, and the GUI thread is woken for this once.
  if (!wanted.load(std::memory_order_relaxed)) {
    wanted = true;
    if (wake) wake();
  }
  if (bridge->have_tree || waited_for_first) return;
  waited_for_first = true;  // once: a GUI thread that is slow to answer is not waited for again
  {
    // The wait releases the mutex, so publish_access_tree can get in. The condition is tested
    // before sleeping too, which catches a tree handed over just before.
    std::unique_lock lock(mutex);
    handed_over.wait_for(lock, FIRST_TREE_WAIT, [] { return handed_tree.has_value() || stopping; });
  }
  // Taken directly, because this thread is inside a callback and its loop cannot run the pending
  // idle source. No change events are asked for: the caller is about to read the new tree anyway.
  // The idle source later finds the slots empty.
  take_handed_over(false);
}

// Finds the node an object stands for now, or null when its id has left the tree or no tree has
// come. The pointer goes into bridge->tree and is dead after the next apply_tree, so it must not
// be kept beyond the callback.
const AccessNode* node_of(AtkObject* object) {
  KvAccessible* k = kv(object);
  if (k->kind == KIND_APP || k->kind == KIND_NOTICE) return nullptr;
  // This can install the first tree, so references into bridge->tree must be taken after it, not
  // before.
  ensure_tree();
  if (!bridge->have_tree || bridge->tree.nodes.empty()) return nullptr;
  // The window is tied to position 0, not to an id, so it stays the same object even if the root's
  // id changes.
  if (k->kind == KIND_WINDOW) return &bridge->tree.nodes[0];
  const auto it = bridge->index.find(k->id);
  return it == bridge->index.end() ? nullptr
                                   : &bridge->tree.nodes[static_cast<std::size_t>(it->second)];
}

// Returns a borrowed pointer; callers that hand it out as a new reference must add one. A negative
// index gives null, so an absent parent or focus can be passed in unchecked.
AtkObject* object_at(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= bridge->tree.nodes.size()) return nullptr;
  if (index == 0) return bridge->window;
  const auto it = bridge->objects.find(bridge->tree.nodes[static_cast<std::size_t>(index)].id);
  return it == bridge->objects.end() ? nullptr : it->second;
}

// ---- AtkObject

const gchar* kv_get_name(AtkObject* object) {
  // The strings returned here are borrowed from their owners: the application's name stays put,
  // but a node's name lasts until the next tree and the notice's text until the next announcement.
  if (kv(object)->kind == KIND_APP) return application_name.c_str();
  if (kv(object)->kind == KIND_NOTICE) return bridge->notice_text.c_str();
  const AccessNode* node = node_of(object);
  return node ? node->name.c_str() : "";
}

const gchar* kv_get_description(AtkObject* object) {
  if (kv(object)->kind == KIND_APP || kv(object)->kind == KIND_NOTICE) return "";
  const AccessNode* node = node_of(object);
  return node ? node->description.c_str() : "";
}

AtkObject* kv_get_parent(AtkObject* object) {
  KvAccessible* k = kv(object);
  if (k->kind == KIND_APP) return nullptr;
  if (k->kind == KIND_WINDOW) return bridge->app;
  if (k->kind == KIND_NOTICE) return bridge->window;
  // Parents are stored as indices, so a parent index of 0 comes back from object_at as the window.
  const AccessNode* node = node_of(object);
  return node ? object_at(node->parent) : nullptr;
}

gint kv_get_n_children(AtkObject* object) {
  if (kv(object)->kind == KIND_APP) return 1;
  const AccessNode* node = node_of(object);
  // Before the first tree the window still has the notice as its one child.
  if (!node) return kv(object)->kind == KIND_WINDOW ? 1 : 0;
  // The notice is counted after the tree's children: a window whose root has 3 children reports 4,
  // and the notice is child 3. kv_ref_child and kv_get_index_in_parent must keep to the same
  // numbering.
  return static_cast<gint>(node->children.size()) + (kv(object)->kind == KIND_WINDOW ? 1 : 0);
}

// Returns a new reference that the caller must release, or null for an index out of range.
AtkObject* kv_ref_child(AtkObject* object, gint i) {
  AtkObject* child = nullptr;
  if (kv(object)->kind == KIND_APP) {
    child = i == 0 ? bridge->window : nullptr;
  } else if (const AccessNode* node = node_of(object);
             node && i >= 0 && static_cast<std::size_t>(i) < node->children.size()) {
    child = object_at(node->children[static_cast<std::size_t>(i)]);
  } else if (kv(object)->kind == KIND_WINDOW &&
             i == static_cast<gint>(node ? node->children.size() : 0)) {
    child = bridge->notice;
  }
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint kv_get_index_in_parent(AtkObject* object) {
  KvAccessible* k = kv(object);
  if (k->kind == KIND_APP) return -1;
  if (k->kind == KIND_WINDOW) return 0;
  // Looks at have_tree directly, so asking about the notice does not start the wait for a first
  // tree.
  if (k->kind == KIND_NOTICE)
    return bridge->have_tree ? static_cast<gint>(bridge->tree.nodes[0].children.size()) : 0;
  const AccessNode* node = node_of(object);
  if (!node || node->parent < 0) return -1;
  const auto& siblings = bridge->tree.nodes[static_cast<std::size_t>(node->parent)].children;
  // The siblings are listed by index while the object knows its id, so the id is translated before
  // the search.
  const auto self = bridge->index.find(k->id);
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (self != bridge->index.end() && siblings[i] == self->second) return static_cast<gint>(i);
  return -1;
}

AtkRole atk_role_of(AccessRole role) {
  // Without a default branch, a compiler that checks switches can point out a role added to the
  // enum but not mapped here.
  switch (role) {
    case AccessRole::window:
      return ATK_ROLE_FRAME;
    case AccessRole::section:
      return ATK_ROLE_PANEL;
    case AccessRole::heading:
      return ATK_ROLE_HEADING;
    case AccessRole::push_button:
      return ATK_ROLE_PUSH_BUTTON;
    case AccessRole::check_box:
      return ATK_ROLE_CHECK_BOX;
    case AccessRole::text_field:
      return ATK_ROLE_ENTRY;
    case AccessRole::combo_box:
      return ATK_ROLE_COMBO_BOX;
    case AccessRole::list:
      return ATK_ROLE_LIST;
    case AccessRole::list_item:
      return ATK_ROLE_LIST_ITEM;
    case AccessRole::status:
      return ATK_ROLE_STATUSBAR;
    case AccessRole::label:
      return ATK_ROLE_LABEL;
  }
  return ATK_ROLE_UNKNOWN;
}

AtkRole kv_get_role(AtkObject* object) {
  KvAccessible* k = kv(object);
  if (k->kind == KIND_APP) return ATK_ROLE_APPLICATION;
  // Answered without the tree, so asking for the window's role does not begin the wait for it.
  if (k->kind == KIND_WINDOW) return ATK_ROLE_FRAME;
  if (k->kind == KIND_NOTICE) return ATK_ROLE_NOTIFICATION;
  const AccessNode* node = node_of(object);
  return node ? atk_role_of(node->role) : ATK_ROLE_UNKNOWN;
}

/// The ATK states that follow from one of ours; ENABLED, SENSITIVE, VISIBLE and SHOWING stand for
/// the absence of DISABLED and OFFSCREEN.
struct StateMap {
  std::uint16_t ours;
  AtkStateType atk;
};
// Read in both directions of use: kv_ref_state_set reports from it and notify_state sends changes
// from it, so a pair added here reaches both.
constexpr StateMap STATE_MAP[] = {
    {ACCESS_CHECKABLE, ATK_STATE_CHECKABLE},   {ACCESS_CHECKED, ATK_STATE_CHECKED},
    {ACCESS_FOCUSABLE, ATK_STATE_FOCUSABLE},   {ACCESS_FOCUSED, ATK_STATE_FOCUSED},
    {ACCESS_EXPANDABLE, ATK_STATE_EXPANDABLE}, {ACCESS_EXPANDED, ATK_STATE_EXPANDED},
    {ACCESS_SELECTED, ATK_STATE_SELECTED},
};

// Builds a new set on each call, which the caller owns.
AtkStateSet* kv_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  KvAccessible* k = kv(object);
  if (k->kind == KIND_APP) return set;
  if (k->kind == KIND_NOTICE) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    if (bridge->notice_shown) {
      atk_state_set_add_state(set, ATK_STATE_VISIBLE);
      atk_state_set_add_state(set, ATK_STATE_SHOWING);
    }
    return set;
  }
  const AccessNode* node = node_of(object);
  if (!node) {
    // A node object without a node has outlived its place in the tree and says so. The window
    // without a node is merely not filled yet, so it returns an empty set instead of DEFUNCT.
    if (k->kind != KIND_WINDOW) atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (const StateMap& m : STATE_MAP)
    if (node->states & m.ours) atk_state_set_add_state(set, m.atk);
  if (node->states & ACCESS_SELECTED) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  if (!(node->states & ACCESS_DISABLED)) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (!(node->states & ACCESS_OFFSCREEN)) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  if (node->role == AccessRole::window) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (node->role == AccessRole::text_field) {
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  }
  return set;
}

// The structure and both strings come from GLib's allocator because whoever receives the set frees
// them with GLib. Prepending avoids walking the list, and leaves the attributes in reverse order
// of adding.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value) {
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value);
  return g_slist_prepend(set, a);
}

AtkAttributeSet* kv_get_attributes(AtkObject* object) {
  AtkAttributeSet* set = nullptr;
  const AccessNode* node = kv(object)->kind == KIND_NODE ? node_of(object) : nullptr;
  if (!node) return set;
  if (node->role == AccessRole::status) {  // a live region: its changes are spoken
    set = add_attribute(set, "live", "polite");
    set = add_attribute(set, "container-live", "polite");
    set = add_attribute(set, "atomic", "true");
  } else if (node->role == AccessRole::heading) {
    // The window's title, then the panels' headings and the cards' headlines.
    const bool title =
        node->parent >= 0 &&
        bridge->tree.nodes[static_cast<std::size_t>(node->parent)].role == AccessRole::section &&
        node->name == application_name;
    const bool headline =
        node->parent >= 0 &&
        bridge->tree.nodes[static_cast<std::size_t>(node->parent)].role == AccessRole::list_item;
    // The title test goes first. A heading directly in a section that bears the application's name
    // gets 1, one directly in a list item gets 3, and the rest get 2.
    set = add_attribute(set, "level", title ? "1" : headline ? "3" : "2");
  }
  return set;
}

// ---- AtkComponent

void kv_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                    AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  // The outputs are zeroed before this, so an object without a node reports an empty rectangle
  // rather than leaving the caller's variables unset.
  const AccessNode* node = node_of(ATK_OBJECT(component));
  if (!node) return;
  float left = node->x, top = node->y;
  // Stays null for screen coordinates, and for parent coordinates of a node without a parent; the
  // node's own position is then returned unshifted.
  const AccessNode* base = nullptr;
  if (coords == ATK_XY_WINDOW)
    base = &bridge->tree.nodes[0];
  else if (coords == ATK_XY_PARENT && node->parent >= 0)
    base = &bridge->tree.nodes[static_cast<std::size_t>(node->parent)];
  // Subtracted as floats, and cut to whole numbers only afterwards. A node at 120.2 in a parent at
  // 100.6 lies at 19.6, given as 19; cutting both first would give 20.
  if (base) {
    left -= base->x;
    top -= base->y;
  }
  *x = static_cast<gint>(left);
  *y = static_cast<gint>(top);
  *width = static_cast<gint>(node->width);
  *height = static_cast<gint>(node->height);
}

// Leaves an action for the GUI thread, which collects it through take_access_requests. Nothing has
// been carried out when this returns.
void queue_request(AtkObject* object, AccessActionKind kind) {
  const AccessNode* node = node_of(object);
  if (!node) return;
  {
    // Locked only after node_of, which may itself lock this non-recursive mutex while it waits for
    // the first tree.
    const std::lock_guard lock(mutex);
    requests.push_back(AccessRequest{node->id, kind});
  }
  // Called after the lock is released, so a GUI thread that wakes at once does not run into a held
  // mutex.
  if (wake) wake();
}

// TRUE means that the focus request was queued, not that the focus has moved; the move shows up as
// an event with a later tree.
gboolean kv_grab_focus(AtkComponent* component) {
  const AccessNode* node = node_of(ATK_OBJECT(component));
  if (!node || !(node->states & ACCESS_FOCUSABLE)) return FALSE;
  queue_request(ATK_OBJECT(component), AccessActionKind::focus);
  return TRUE;
}

AtkLayer kv_get_layer(AtkComponent* component) {
  return kv(component)->kind == KIND_WINDOW ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

gboolean kv_contains(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
  gint left, top, width, height;
  kv_get_extents(component, &left, &top, &width, &height, coords);
  // The right and bottom edges are outside: with left 10 and width 5, x from 10 to 14 is inside
  // and 15 is not. The empty rectangle of a missing node thus contains no point.
  return x >= left && y >= top && x < left + width && y < top + height;
}

// Looks one level down and returns the first child in tree order that holds the point, as a new
// reference. Null means that no child is there; the notice is not among the children tested.
AtkObject* kv_ref_accessible_at_point(AtkComponent* component, gint x, gint y,
                                      AtkCoordType coords) {
  const AccessNode* node = node_of(ATK_OBJECT(component));
  if (!node) return nullptr;
  for (const std::int32_t c : node->children) {
    AtkObject* child = object_at(c);
    if (child && ATK_IS_COMPONENT(child) && kv_contains(ATK_COMPONENT(child), x, y, coords))
      return ATK_OBJECT(g_object_ref(child));
  }
  return nullptr;
}

void component_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<AtkComponentIface*>(g_iface);
  iface->get_extents = kv_get_extents;
  iface->grab_focus = kv_grab_focus;
  iface->get_layer = kv_get_layer;
  iface->contains = kv_contains;
  iface->ref_accessible_at_point = kv_ref_accessible_at_point;
}

// ---- AtkAction

gint kv_get_n_actions(AtkAction* action) {
  const AccessNode* node = node_of(ATK_OBJECT(action));
  return node ? static_cast<gint>(node->actions.size()) : 0;
}

// The action number is a position in the node's own list, so it means something only for this node
// and this tree. The returned pointer is borrowed from that tree.
const AccessActionKind* action_at(AtkAction* action, gint i) {
  const AccessNode* node = node_of(ATK_OBJECT(action));
  if (!node || i < 0 || static_cast<std::size_t>(i) >= node->actions.size()) return nullptr;
  return &node->actions[static_cast<std::size_t>(i)];
}

// FALSE for a number out of range; TRUE once the action is queued for the GUI thread.
gboolean kv_do_action(AtkAction* action, gint i) {
  const AccessActionKind* kind = action_at(action, i);
  if (!kind) return FALSE;
  queue_request(ATK_OBJECT(action), *kind);
  return TRUE;
}

const gchar* kv_get_action_name(AtkAction* action, gint i) {
  const AccessActionKind* kind = action_at(action, i);
  if (!kind) return nullptr;
  return *kind == AccessActionKind::toggle ? "toggle" : "click";
}

const gchar* kv_get_action_description(AtkAction*, gint) { return ""; }
const gchar* kv_get_keybinding(AtkAction*, gint) { return ""; }

void action_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(g_iface);
  iface->get_n_actions = kv_get_n_actions;
  iface->do_action = kv_do_action;
  iface->get_name = kv_get_action_name;
  iface->get_localized_name = kv_get_action_name;
  iface->get_description = kv_get_action_description;
  iface->get_keybinding = kv_get_keybinding;
}

// ---- AtkText, for labels, headings, the status line, text fields and the drop-down.

const std::string* text_of(AtkText* text) {
  const AccessNode* node = node_of(ATK_OBJECT(text));
  if (!node) return nullptr;
  return node->role == AccessRole::text_field || node->role == AccessRole::combo_box ? &node->value
                                                                                     : &node->name;
}

// ATK counts characters, not bytes: "Kö" takes 3 bytes in UTF-8 and counts as 2.
gint kv_get_character_count(AtkText* text) {
  const std::string* s = text_of(text);
  return s ? static_cast<gint>(g_utf8_strlen(s->c_str(), -1)) : 0;
}

// Returns a new string that the caller frees, empty rather than null when there is nothing to
// give.
gchar* kv_get_text(AtkText* text, gint start, gint end) {
  const std::string* s = text_of(text);
  if (!s) return g_strdup("");
  const gint count = static_cast<gint>(g_utf8_strlen(s->c_str(), -1));
  // A negative end means up to the end of the text. The range is clamped because g_utf8_substring
  // expects offsets inside the string: for 5 characters, 2 to 100 becomes 2 to 5, and -1 also
  // becomes 5.
  if (end < 0 || end > count) end = count;
  if (start < 0) start = 0;
  if (start >= end) return g_strdup("");
  return g_utf8_substring(s->c_str(), start, end);
}

gunichar kv_get_character_at_offset(AtkText* text, gint offset) {
  const std::string* s = text_of(text);
  // The range is checked first because g_utf8_offset_to_pointer would walk past the end of the
  // string.
  if (!s || offset < 0 || offset >= static_cast<gint>(g_utf8_strlen(s->c_str(), -1))) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s->c_str(), offset));
}

// Reports the caret at the end of a text field, so 5 for a value of 5 characters, and -1, no
// caret, for the other roles.
gint kv_get_caret_offset(AtkText* text) {
  const AccessNode* node = node_of(ATK_OBJECT(text));
  return node && node->role == AccessRole::text_field ? kv_get_character_count(text) : -1;
}

/// A character by itself, any larger unit as the whole text: the texts are one line each.
gchar* kv_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity,
                               gint* start, gint* end) {
  // In "Sök", offset 1 by character gives the range 1 to 2 and "ö"; by word or line it gives 0 to
  // 3 and the whole text.
  const gint count = kv_get_character_count(text);
  if (granularity == ATK_TEXT_GRANULARITY_CHAR && offset >= 0 && offset < count) {
    *start = offset;
    *end = offset + 1;
  } else {
    *start = 0;
    *end = count;
  }
  return kv_get_text(text, *start, *end);
}

gchar* kv_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                             gint* end) {
  // Serves the older boundary-based question through the newer one; boundaries other than the
  // character become a line, hence the whole text.
  return kv_get_string_at_offset(
      text, offset,
      boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR : ATK_TEXT_GRANULARITY_LINE,
      start, end);
}

void text_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<AtkTextIface*>(g_iface);
  iface->get_text = kv_get_text;
  iface->get_character_count = kv_get_character_count;
  iface->get_character_at_offset = kv_get_character_at_offset;
  iface->get_caret_offset = kv_get_caret_offset;
  iface->get_string_at_offset = kv_get_string_at_offset;
  iface->get_text_at_offset = kv_get_text_at_offset;
}

// ---- The types

void kv_class_init(gpointer klass, gpointer) {
  // GType runs this once, before the first instance exists. The text type has no class initialiser
  // of its own and inherits these methods.
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = kv_get_name;
  atk->get_description = kv_get_description;
  atk->get_parent = kv_get_parent;
  atk->get_n_children = kv_get_n_children;
  atk->ref_child = kv_ref_child;
  atk->get_index_in_parent = kv_get_index_in_parent;
  atk->get_role = kv_get_role;
  atk->ref_state_set = kv_ref_state_set;
  atk->get_attributes = kv_get_attributes;
  // The bridge finds it by name: "window:activate".
  activate_signal = g_signal_new("activate", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                 nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

GType kv_accessible_get_type() {
  // Registered on first use. No lock is needed as the calls come from the bridge's thread, and the
  // test matters because a type name can be registered only once.
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(ATK_TYPE_OBJECT, "KvarnloAccessible",
                                         sizeof(KvAccessibleClass), kv_class_init,
                                         sizeof(KvAccessible), nullptr, GTypeFlags(0));
    const GInterfaceInfo component{component_init, nullptr, nullptr};
    const GInterfaceInfo action{action_init, nullptr, nullptr};
    // Interfaces are added right after registration, before the class is initialised by a first
    // instance, which is when a static type can still take them.
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  }
  return type;
}

GType kv_text_accessible_get_type() {
  static GType type = 0;
  if (type == 0) {
    // Derived from the plain type, so it keeps the component and action interfaces and adds only
    // AtkText. Objects without text thus do not claim the text interface.
    type = g_type_register_static_simple(kv_accessible_get_type(), "KvarnloTextAccessible",
                                         sizeof(KvAccessibleClass), nullptr, sizeof(KvAccessible),
                                         nullptr, GTypeFlags(0));
    const GInterfaceInfo text{text_init, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  }
  return type;
}

// Returns an object with one reference, which the caller owns. For node objects that reference
// sits in bridge->objects until apply_tree releases it.
AtkObject* new_object(std::uint32_t id, int kind, bool text) {
  auto* object = static_cast<AtkObject*>(
      g_object_new(text ? kv_text_accessible_get_type() : kv_accessible_get_type(), nullptr));
  kv(object)->id = id;
  kv(object)->kind = kind;
  return object;
}

// ---- AtkUtil: the root and the bridge's event listeners as emission hooks.

AtkObject* util_get_root() { return bridge ? bridge->app : nullptr; }
const gchar* util_toolkit_name() { return "Kvarnlo"; }
const gchar* util_toolkit_version() { return "1.0"; }

/// "Toolkit:Type:signal" or "window:signal"; 0 when there is no such signal.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
  // "window:activate" splits into two parts and takes the first branch; a name such as
  // "Atk:AtkObject:children-changed" splits into three and is looked up by type and signal.
  gchar** parts = g_strsplit(event_type, ":", 3);
  guint signal = 0;
  if (parts[0] && parts[1] && !parts[2] && std::strcmp(parts[0], "window") == 0) {
    if (std::strcmp(parts[1], "activate") == 0) signal = activate_signal;
  } else if (parts[0] && parts[1] && parts[2]) {
    // g_type_from_name knows only types already registered, so a type nobody has used yet yields
    // no listener.
    if (const GType type = g_type_from_name(parts[1]); type != 0)
      signal = g_signal_lookup(parts[2], type);
  }
  g_strfreev(parts);
  if (signal == 0) return 0;
  // An emission hook hears the signal from all instances, so listeners need not be attached to
  // each object as trees come and go.
  const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
  const guint id = next_listener++;
  listeners[id] = Listener{signal, hook};
  return id;
}

void util_remove_listener(guint id) {
  const auto it = listeners.find(id);
  if (it == listeners.end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  listeners.erase(it);
}

// Writes into the class of AtkUtil itself, which holds for the whole process. The class reference
// is kept, so the class stays loaded with these functions in it.
void install_util() {
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  util->add_global_event_listener = util_add_listener;
  util->remove_global_event_listener = util_remove_listener;
}

// ---- Applying a new tree

void notify_state(AtkObject* object, std::uint16_t before, std::uint16_t after) {
  // Only the bits that differ are reported: from checked and focusable to focusable alone leaves
  // the checked bit, and one event goes out saying it is now off. Focus is skipped here because
  // apply_tree sends its loss and gain in order.
  const std::uint16_t changed = before ^ after;
  if (!changed) return;
  for (const StateMap& m : STATE_MAP)
    if ((changed & m.ours) && m.ours != ACCESS_FOCUSED)
      atk_object_notify_state_change(object, m.atk, (after & m.ours) != 0);
  // ENABLED and SENSITIVE are the inverse of our flag, so the new value is negated.
  if (changed & ACCESS_DISABLED) {
    atk_object_notify_state_change(object, ATK_STATE_ENABLED, !(after & ACCESS_DISABLED));
    atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, !(after & ACCESS_DISABLED));
  }
  if (changed & ACCESS_OFFSCREEN)
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, !(after & ACCESS_OFFSCREEN));
}

// Children are compared by id because indices shift: a node inserted near the front renumbers
// those after it although they are the same nodes.
std::vector<std::uint32_t> child_ids(const AccessTree& tree, const AccessNode& node) {
  std::vector<std::uint32_t> ids;
  ids.reserve(node.children.size());
  for (const std::int32_t c : node.children)
    ids.push_back(tree.nodes[static_cast<std::size_t>(c)].id);
  return ids;
}

/// Makes `tree` the one the objects answer from; with `events`, tells the bridge what changed:
/// children, names, states and the focus.
void apply_tree(AccessTree tree, bool events) {
  // An empty tree is ignored and the previous one stays. Once have_tree is set, nodes[0] therefore
  // exists, which other functions rely on without checking.
  if (tree.nodes.empty()) return;
  AccessTree old = std::move(bridge->tree);
  const bool had_tree = bridge->have_tree;
  std::unordered_map<std::uint32_t, std::int32_t> index;
  index.reserve(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    index.emplace(tree.nodes[i].id, static_cast<std::int32_t>(i));

  // Objects of nodes that are gone (or changed their kind of object) end after the events.
  std::vector<AtkObject*> gone;
  // An object is kept when its id is still in the tree, is not the root, and still needs the same
  // GType. If id 7 turns from a label into a push button, its text object is retired and the next
  // loop makes a plain one.
  for (auto it = bridge->objects.begin(); it != bridge->objects.end();) {
    const auto now = index.find(it->first);
    const bool keep = now != index.end() && now->second != 0 &&
                      uses_text(tree.nodes[static_cast<std::size_t>(now->second)].role) ==
                          (G_OBJECT_TYPE(it->second) == kv_text_accessible_get_type());
    if (keep) {
      ++it;
    } else {
      gone.push_back(it->second);
      it = bridge->objects.erase(it);
    }
  }
  // Starts at 1 because the root is represented by bridge->window, not by an entry in the map.
  for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
    const AccessNode& node = tree.nodes[i];
    if (!bridge->objects.contains(node.id))
      bridge->objects.emplace(node.id, new_object(node.id, KIND_NODE, uses_text(node.role)));
  }
  const std::int32_t old_focus = old.focus;
  // 0 stands for no focus.
  const std::uint32_t old_focus_id =
      old_focus >= 0 ? old.nodes[static_cast<std::size_t>(old_focus)].id : 0;

  std::unordered_map<std::uint32_t, std::int32_t> old_index = std::move(bridge->index);
  // The new tree and index are in place before the first signal goes out, since a listener may
  // question the objects from inside a signal and must get the new answers.
  bridge->tree = std::move(tree);
  bridge->index = std::move(index);
  bridge->have_tree = true;

  for (AtkObject* object : gone) atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  if (events && had_tree) {
    const AccessTree& now = bridge->tree;
    for (std::size_t i = 0; i < now.nodes.size(); ++i) {
      const AccessNode& node = now.nodes[i];
      AtkObject* object = object_at(static_cast<std::int32_t>(i));
      // The root is compared with the old root even if its id changed; the other nodes are matched
      // by id.
      const auto before = i == 0 ? old_index.find(old.nodes.empty() ? 0 : old.nodes[0].id)
                                 : old_index.find(node.id);
      if (before == old_index.end()) continue;  // new: announced by its parent's children
      const AccessNode& was = old.nodes[static_cast<std::size_t>(before->second)];
      if (was.name != node.name) g_object_notify(G_OBJECT(object), "accessible-name");
      notify_state(object, was.states, node.states);
      const std::vector<std::uint32_t> was_children = child_ids(old, was);
      const std::vector<std::uint32_t> children = child_ids(now, node);
      if (was_children == children) continue;
      // Goes from the last child to the first, so each position is still right when it is
      // announced. If the first and third of three children leave, the events say 2 and then 0; in
      // the other direction the third would already have moved to 1.
      for (std::size_t c = was_children.size(); c-- > 0;) {
        // A child counts as kept only if this node is still its parent. One that moved is
        // announced as removed here and as added under its new parent.
        const auto kept = bridge->index.find(was_children[c]);
        if (kept != bridge->index.end() &&
            now.nodes[static_cast<std::size_t>(kept->second)].parent ==
                static_cast<std::int32_t>(i))
          continue;
        // The object may already be gone from the map: say which one by the list of the gone.
        AtkObject* child = nullptr;
        for (AtkObject* g : gone)
          if (kv(g)->id == was_children[c]) child = g;
        if (!child) child = object_at(kept != bridge->index.end() ? kept->second : -1);
        if (child)
          g_signal_emit_by_name(object, "children-changed::remove", static_cast<guint>(c), child);
      }
      // Additions go forward with positions in the new list: from ids 5, 6 to 5, 8, 6, one event
      // adds 8 at position 1.
      for (std::size_t c = 0; c < children.size(); ++c) {
        if (old_index.contains(children[c]) &&
            old.nodes[static_cast<std::size_t>(old_index.at(children[c]))].parent == before->second)
          continue;
        g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(c),
                              object_at(node.children[c]));
      }
    }
    const std::int32_t focus = bridge->tree.focus;
    const std::uint32_t focus_id =
        focus >= 0 ? bridge->tree.nodes[static_cast<std::size_t>(focus)].id : 0;
    // Compared by id, because a node can get a new index while keeping the focus. The loss is sent
    // before the gain, and is left out when the old object no longer exists.
    if (focus_id != old_focus_id) {
      if (const auto was = bridge->objects.find(old_focus_id); was != bridge->objects.end())
        atk_object_notify_state_change(was->second, ATK_STATE_FOCUSED, FALSE);
      if (AtkObject* object = object_at(focus)) {
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
      }
    }
  } else if (!had_tree) {
    // Sent with the first tree even when change events are off: it tells listeners of
    // "window:activate" which window is in use.
    g_signal_emit(bridge->window, activate_signal, 0);
    if (events && waited_for_first)  // a client was told of an empty window: now it is filled
      for (std::size_t c = 0; c < bridge->tree.nodes[0].children.size(); ++c)
        g_signal_emit_by_name(bridge->window, "children-changed::add", static_cast<guint>(c),
                              object_at(bridge->tree.nodes[0].children[c]));
  }
  // Released last, because the removal events above still pass these objects to listeners.
  for (AtkObject* object : gone) g_object_unref(object);
}

/// Speaks a status text: the notice takes it as its name and shows itself anew, which Orca
/// speaks at once (the "object:announcement" event of newer AT-SPI is not heard by Orca 43).
void announce(const std::string& text) {
  // Hidden first, so that showing it again is a real change; the same text announced twice is
  // therefore signalled twice.
  if (bridge->notice_shown)
    atk_object_notify_state_change(bridge->notice, ATK_STATE_SHOWING, FALSE);
  // The text is stored before the signals, as a listener may read the name while handling them.
  bridge->notice_text = text;
  bridge->notice_shown = true;
  g_object_notify(G_OBJECT(bridge->notice), "accessible-name");
  atk_object_notify_state_change(bridge->notice, ATK_STATE_SHOWING, TRUE);
}

void take_handed_over(bool events) {
  std::optional<AccessTree> tree;
  std::vector<std::string> announcements;
  {
    // The data is swapped out under the lock and applied after it. Applying emits signals, whose
    // listeners can come back to code that takes the mutex, and a large tree would otherwise hold
    // up the GUI thread.
    const std::lock_guard lock(mutex);
    tree.swap(handed_tree);
    announcements.swap(handed_announcements);
    take_scheduled = false;
  }
  if (tree) apply_tree(std::move(*tree), events);
  // The tree goes first so that a text is announced over the state it belongs to. Texts taken
  // while there is no tree are dropped, so a later reader does not hear them.
  if (bridge->have_tree)
    for (const std::string& text : announcements) announce(text);
}

gboolean take_from_loop(gpointer) {
  take_handed_over(true);
  // Removes the source after one run; schedule_take attaches a new one when more is handed over.
  return G_SOURCE_REMOVE;
}

/// Has the bridge's thread take what was handed over; called with `mutex` held.
void schedule_take() {
  // A pending source takes whatever is in the slots when it runs, so a second is not needed.
  // Without a context there is no thread to take anything.
  if (take_scheduled || !context) return;
  take_scheduled = true;
  // Attached by hand, since g_idle_add would use GLib's default context, which this thread does
  // not turn. Attaching also wakes the context if it sleeps.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, take_from_loop, nullptr, nullptr);
  g_source_attach(source, context);
  // The context holds its own reference, so the source lives until it has run.
  g_source_unref(source);
}

gboolean quit_loop(gpointer) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

void run_bridge() {
  // Makes this context the default for the thread, so that GLib code that asks for the thread's
  // default attaches its sources where the loop below runs them.
  g_main_context_push_thread_default(context);
  bridge = new Bridge;
  // The order matters: the root functions and the objects must exist before the bridge starts,
  // because it asks for the root and registers listeners. Creating the objects also sets
  // activate_signal, without which "window:activate" would be refused.
  install_util();
  bridge->app = new_object(0, KIND_APP, false);
  bridge->window = new_object(0, KIND_WINDOW, false);
  bridge->notice = new_object(0, KIND_NOTICE, false);
  // If the bridge cannot start, the thread simply ends; the program goes on without accessibility.
  if (atk_bridge_adaptor_init(nullptr, nullptr) == 0) {
    atk_bridge_set_event_context(context);
    g_main_loop_run(loop);
    atk_bridge_adaptor_cleanup();
  }
  g_main_context_pop_thread_default(context);
  // The objects may still be referenced by the bridge's leftovers; the process ends soon after.
}

}  // namespace

// True means that the thread runs, or already did, not that the bridge has registered with the
// bus. False leaves nothing started.
bool start_accessibility(std::string app_name, void*, std::function<void()> wake_gui) {
  if (context) return true;
  // Screen readers reach programs through the session bus: without one nobody can listen, and
  // the bridge would only start a bus of its own.
  if (!session_bus_reachable()) return false;
  // These are set before the thread is created, which makes them visible to it without a lock.
  application_name = std::move(app_name);
  wake = std::move(wake_gui);
  context = g_main_context_new();
  loop = g_main_loop_new(context, FALSE);
  // The packaged task runs run_bridge and fulfils the future when it returns.
  std::packaged_task<void()> task(run_bridge);
  bridge_done = task.get_future();
  try {
    bridge_thread = std::thread(std::move(task));
  } catch (const std::system_error&) {
    // Undone completely, because a non-null context is the mark of a started bridge for the other
    // functions here; a later call may then try again.
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    loop = nullptr;
    context = nullptr;
    return false;
  }
  return true;
}

// Lets the GUI thread ask cheaply whether a tree is worth building; once true, it stays true.
bool accessibility_wanted() { return wanted.load(std::memory_order_relaxed); }

void publish_access_tree(AccessTree tree) {
  {
    const std::lock_guard lock(mutex);
    // The tree can be taken by a waiting ensure_tree or by the idle source; whichever comes first
    // empties the slot, so it is applied once.
    handed_tree = std::move(tree);
    schedule_take();
  }
  handed_over.notify_all();
}

// Does not signal handed_over, since the one wait there is for a tree, not for texts.
void announce_status(std::string text) {
  const std::lock_guard lock(mutex);
  handed_announcements.push_back(std::move(text));
  schedule_take();
}

// Hands over the queued requests in the order they came and leaves the queue empty. Their ids come
// from the tree the bridge had then, so a node may meanwhile have gone.
std::vector<AccessRequest> take_access_requests() {
  std::vector<AccessRequest> taken;
  const std::lock_guard lock(mutex);
  taken.swap(requests);
  return taken;
}

void stop_accessibility() {
  if (!context) return;
  {
    const std::lock_guard lock(mutex);
    // Set under the mutex, so a thread that has just tested the condition but not yet gone to
    // sleep cannot miss the notification that follows.
    stopping = true;
  }
  handed_over.notify_all();
  // The quit is handed to the loop's own context, which also wakes the loop when it is sleeping
  // without events.
  g_main_context_invoke(context, quit_loop, nullptr);
  // A bridge stuck in a call to a hung accessibility bus must not keep the window from closing.
  if (bridge_done.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
    bridge_thread.join();
  else
    bridge_thread.detach();
}

}  // namespace kvarnlo
