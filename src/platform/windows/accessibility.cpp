// The Windows bridge to screen readers. The window answers WM_GETOBJECT with a UI Automation
// provider (Narrator, NVDA and JAWS on current Windows) and, for clients that ask the older way,
// an MSAA IAccessible over the same tree. Both read the tree the GUI thread last handed over and
// turn actions into requests that the GUI thread takes as it would a click.
#include "platform/accessibility.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <commctrl.h>
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/windows/accessibility_shared.hpp"
#include "platform/windows/wide.hpp"

namespace kvarnlo {
namespace access {
namespace {

// Another part of the program subclasses the same window; each subclass has its own id.
constexpr UINT_PTR SUBCLASS_ID = 0x4b41;  // "KA"
// Requests beyond this wait for the GUI thread to catch up are dropped, so a client that
// hammers a stalled window cannot grow the queue without bound.
constexpr std::size_t MAX_QUEUED_REQUESTS = 256;

struct Shared {
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot;  // null while no bridge runs
  HWND window = nullptr;
  std::wstring status;        // the last announced status text
  bool status_ahead = false;  // announced after the current tree was handed over
  std::vector<AccessRequest> requests;
  std::function<void()> wake;
};

// Outlives every COM object a client may still hold after the bridge stopped (or the program
// began to exit): those objects then find no snapshot and answer that their element is gone.
Shared& shared() {
  static Shared* const state = new Shared;
  return *state;
}

std::atomic<bool> wanted{false};

// GUI thread only.
struct GuiSide {
  HWND window = nullptr;
  bool com_initialized = false;
  std::wstring app_name;
};
GuiSide gui;

UiaApi load_uia_api() {
  UiaApi api;
  HMODULE module = ::LoadLibraryW(L"uiautomationcore.dll");
  if (!module) return api;
  auto get = [module](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        reinterpret_cast<void*>(::GetProcAddress(module, name)));
  };
  get(api.return_raw_element_provider, "UiaReturnRawElementProvider");
  get(api.host_provider_from_hwnd, "UiaHostProviderFromHwnd");
  get(api.raise_automation_event, "UiaRaiseAutomationEvent");
  get(api.raise_property_changed_event, "UiaRaiseAutomationPropertyChangedEvent");
  get(api.raise_notification_event, "UiaRaiseNotificationEvent");  // Windows 10 1709 and later
  get(api.clients_are_listening, "UiaClientsAreListening");
  return api;
}

std::shared_ptr<const Snapshot> make_snapshot(AccessTree tree, const std::wstring& app_name) {
  auto snapshot = std::make_shared<Snapshot>();
  if (tree.nodes.empty()) {
    AccessNode window;
    window.role = AccessRole::window;
    window.name = narrow(app_name);
    tree.nodes.push_back(std::move(window));
  }
  // Indices that point nowhere are dropped here, once, so that no client call can follow one.
  const auto count = static_cast<std::int32_t>(tree.nodes.size());
  const auto valid = [count](std::int32_t i) { return i >= 0 && i < count; };
  for (AccessNode& node : tree.nodes) {
    if (!valid(node.parent)) node.parent = -1;
    std::erase_if(node.children, [&](std::int32_t i) { return !valid(i); });
  }
  // A parent that pointed nowhere is taken from the children lists, which read in order.
  for (std::int32_t i = 0; i < count; ++i)
    for (const std::int32_t child : tree.nodes[static_cast<std::size_t>(i)].children)
      if (child != 0 && tree.nodes[static_cast<std::size_t>(child)].parent < 0)
        tree.nodes[static_cast<std::size_t>(child)].parent = i;
  if (!valid(tree.focus)) tree.focus = -1;
  snapshot->index_of.reserve(tree.nodes.size());
  for (std::int32_t i = 0; i < count; ++i) snapshot->index_of.emplace(tree.nodes[i].id, i);
  snapshot->tree = std::move(tree);
  return snapshot;
}

LRESULT answer_uia(HWND window, WPARAM wparam, LPARAM lparam) {
  const auto raw = uia_api().return_raw_element_provider;
  const View view = current_view();
  if (!raw || !view) return 0;
  IRawElementProviderSimple* root = new_uia_element(view, 0);
  const LRESULT result = raw(window, wparam, lparam, root);
  root->Release();
  return result;
}

LRESULT answer_msaa(WPARAM wparam) {
  const View view = current_view();
  if (!view) return 0;
  IAccessible* client = new_msaa_object(view, 0);
  // __uuidof, not IID_IAccessible: mingw-w64's oleacc import library resolves that data export
  // to a code thunk, and COM would be asked to marshal a nonsense interface.
  const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wparam, client);
  client->Release();
  return result;
}

/// Notes that a client asked. The first time, the GUI loop is woken: the interface builds no
/// tree until now, so this answer holds only the window, and the next frame brings the rest
/// (with the events that tell the client to look again).
void note_client() {
  if (wanted.exchange(true, std::memory_order_relaxed)) return;
  Shared& state = shared();
  std::function<void()> wake;
  {
    const std::lock_guard lock(state.mutex);
    wake = state.wake;
  }
  if (wake) wake();
}

LRESULT CALLBACK subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR) {
  if (message == WM_GETOBJECT) {
    // The object id is a DWORD; compare it as one, whatever sign extension it came with.
    const auto object = static_cast<DWORD>(lparam);
    if (object == static_cast<DWORD>(UiaRootObjectId)) {
      note_client();
      if (const LRESULT result = answer_uia(window, wparam, lparam)) return result;
    } else if (object == static_cast<DWORD>(OBJID_CLIENT)) {
      note_client();
      if (const LRESULT result = answer_msaa(wparam)) return result;
    }
  } else if (message == WM_DESTROY) {
    // UI Automation lets go of the providers it holds for a window that is going away.
    if (const auto raw = uia_api().return_raw_element_provider) raw(window, 0, 0, nullptr);
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, subclass_proc, id);
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

// Events go out only once a client has asked for the tree; UI Automation's also only while a
// client listens. They are raised on the GUI thread, from the handed-over tree.
void raise_uia_event(const View& view, std::int32_t index, EVENTID event) {
  const UiaApi& api = uia_api();
  if (!api.raise_automation_event) return;
  IRawElementProviderSimple* element = new_uia_element(view, index);
  api.raise_automation_event(element, event);
  element->Release();
}

void raise_uia_property(const View& view, std::int32_t index, PROPERTYID property, VARIANT before,
                        VARIANT after) {
  const UiaApi& api = uia_api();
  if (!api.raise_property_changed_event) return;
  IRawElementProviderSimple* element = new_uia_element(view, index);
  api.raise_property_changed_event(element, property, before, after);
  element->Release();
}

VARIANT int_variant(int value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT text_variant(const std::string& text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  const std::wstring wide = widen(text);
  v.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return v;
}

int toggle_state(const AccessNode& node) {
  return static_cast<int>((node.states & ACCESS_CHECKED) ? uia::ToggleState::on
                                                         : uia::ToggleState::off);
}

int expand_state(const AccessNode& node) {
  if (!(node.states & ACCESS_EXPANDABLE)) return static_cast<int>(uia::ExpandCollapseState::leaf);
  return static_cast<int>((node.states & ACCESS_EXPANDED) ? uia::ExpandCollapseState::expanded
                                                          : uia::ExpandCollapseState::collapsed);
}

/// Tells clients what changed between two handed-over trees: focus, ticks, expansion, names,
/// values, and that the children changed when the set of controls did.
void raise_changes(const View& before, const View& after) {
  const UiaApi& api = uia_api();
  const bool uia_listening = api.clients_are_listening && api.clients_are_listening();
  const HWND window = after.window;
  const AccessTree& old_tree = before.snapshot->tree;
  const AccessTree& new_tree = after.snapshot->tree;

  bool structure_changed = old_tree.nodes.size() != new_tree.nodes.size();
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(new_tree.nodes.size()); ++i) {
    const AccessNode& now = new_tree.nodes[i];
    const std::int32_t j = before.index_of(now.id);
    if (j < 0) {
      structure_changed = true;
      continue;
    }
    const AccessNode& was = old_tree.nodes[j];
    if (was.parent < 0
            ? now.parent >= 0
            : now.parent < 0 || old_tree.nodes[was.parent].id != new_tree.nodes[now.parent].id) {
      structure_changed = true;
    }
    const LONG child = i == 0 ? CHILDID_SELF : msaa_child_id(now.id);
    const std::uint16_t flipped = was.states ^ now.states;
    if (flipped & (ACCESS_CHECKED | ACCESS_EXPANDED | ACCESS_DISABLED)) {
      ::NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, child);
    }
    if (uia_listening && (flipped & ACCESS_CHECKED)) {
      raise_uia_property(after, i, UIA_ToggleToggleStatePropertyId, int_variant(toggle_state(was)),
                         int_variant(toggle_state(now)));
    }
    if (uia_listening && (flipped & ACCESS_EXPANDED)) {
      raise_uia_property(after, i, UIA_ExpandCollapseExpandCollapseStatePropertyId,
                         int_variant(expand_state(was)), int_variant(expand_state(now)));
    }
    if (was.name != now.name) {
      ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, child);
      if (uia_listening) {
        VARIANT old_name = text_variant(was.name), new_name = text_variant(now.name);
        raise_uia_property(after, i, UIA_NamePropertyId, old_name, new_name);
        ::VariantClear(&old_name);
        ::VariantClear(&new_name);
      }
    }
    if (was.value != now.value) {
      ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, child);
      if (uia_listening) {
        VARIANT old_value = text_variant(was.value), new_value = text_variant(now.value);
        raise_uia_property(after, i, UIA_ValueValuePropertyId, old_value, new_value);
        ::VariantClear(&old_value);
        ::VariantClear(&new_value);
      }
    }
  }
  if (structure_changed) ::NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);

  const std::uint32_t old_focus = old_tree.focus >= 0 ? old_tree.nodes[old_tree.focus].id : 0;
  if (new_tree.focus > 0 &&
      (old_tree.focus < 0 || new_tree.nodes[new_tree.focus].id != old_focus)) {
    ::NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT,
                     msaa_child_id(new_tree.nodes[new_tree.focus].id));
    if (uia_listening) raise_uia_event(after, new_tree.focus, uia::FOCUS_CHANGED);
  }
}

}  // namespace

const AccessNode* View::node(std::int32_t index) const {
  if (!snapshot || index < 0 || index >= static_cast<std::int32_t>(snapshot->tree.nodes.size()))
    return nullptr;
  return &snapshot->tree.nodes[static_cast<std::size_t>(index)];
}

std::int32_t View::index_of(std::uint32_t id) const {
  if (!snapshot) return -1;
  const auto found = snapshot->index_of.find(id);
  return found == snapshot->index_of.end() ? -1 : found->second;
}

bool View::within(std::int32_t index, std::int32_t ancestor) const {
  // Bounded by the node count so a malformed parent chain cannot loop forever.
  for (std::size_t steps = 0; index >= 0 && steps <= snapshot->tree.nodes.size(); ++steps) {
    if (index == ancestor) return true;
    index = snapshot->tree.nodes[static_cast<std::size_t>(index)].parent;
  }
  return false;
}

std::int32_t View::hit(std::int32_t from, double x, double y) const {
  return hit_below(from, x, y, 0);
}

std::int32_t View::hit_below(std::int32_t from, double x, double y, std::size_t depth) const {
  const AccessNode* n = node(from);
  // The depth bound keeps a malformed tree with a cycle from recursing forever.
  if (!n || (n->states & ACCESS_OFFSCREEN) || depth > snapshot->tree.nodes.size()) return -1;
  // Children drawn later lie on top: look from the last.
  for (auto child = n->children.rbegin(); child != n->children.rend(); ++child)
    if (const std::int32_t found = hit_below(*child, x, y, depth + 1); found >= 0) return found;
  const bool inside = x >= n->x && y >= n->y && x < n->x + n->width && y < n->y + n->height;
  return inside ? from : -1;
}

View current_view() {
  Shared& state = shared();
  const std::lock_guard lock(state.mutex);
  return View{state.snapshot, state.window};
}

std::wstring display_name(const View& view, std::int32_t index) {
  const AccessNode* n = view.node(index);
  if (!n) return {};
  if (n->role == AccessRole::status) {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    if (state.status_ahead) return state.status;
  }
  return widen(n->name);
}

bool post_request(std::uint32_t id, AccessActionKind kind) {
  Shared& state = shared();
  std::function<void()> wake;
  {
    const std::lock_guard lock(state.mutex);
    if (!state.snapshot || state.requests.size() >= MAX_QUEUED_REQUESTS) return false;
    state.requests.push_back(AccessRequest{id, kind});
    wake = state.wake;
  }
  if (wake) wake();
  return true;
}

bool has_action(const AccessNode& node, AccessActionKind kind) {
  return std::find(node.actions.begin(), node.actions.end(), kind) != node.actions.end();
}

const UiaApi& uia_api() {
  static const UiaApi api = load_uia_api();
  return api;
}

LONG msaa_child_id(std::uint32_t id) { return -static_cast<LONG>(id & 0x7fffffffu) - 1; }

std::int32_t index_of_msaa_child_id(const View& view, LONG child) {
  if (child >= 0 || !view) return -1;
  const auto low = static_cast<std::uint32_t>(-(child + 1));
  if (const std::int32_t i = view.index_of(low); i >= 0) return i;
  // An id with its top bit set maps to the same child id: find it the slow way.
  const auto& nodes = view.snapshot->tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if ((nodes[i].id & 0x7fffffffu) == low) return static_cast<std::int32_t>(i);
  return -1;
}

}  // namespace access

bool start_accessibility(std::string app_name, void* native_window, std::function<void()> wake) {
  using namespace access;
  const auto window = static_cast<HWND>(native_window);
  if (!window || gui.window) return false;
  // MSAA hands its objects out through COM; an apartment of the GUI thread's own keeps calls
  // from other processes on it. A thread already in another apartment serves as it is.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool com_initialized = SUCCEEDED(com);
  gui.app_name = widen(app_name);
  {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    state.snapshot = make_snapshot(AccessTree{}, gui.app_name);
    state.window = window;
    state.status.clear();
    state.status_ahead = false;
    state.requests.clear();
    state.wake = std::move(wake);
  }
  uia_api();  // loads the library now rather than inside the first client's call
  if (!::SetWindowSubclass(window, subclass_proc, SUBCLASS_ID, 0)) {
    {
      Shared& state = shared();
      const std::lock_guard lock(state.mutex);
      state.snapshot.reset();
      state.window = nullptr;
      state.wake = nullptr;
    }
    if (com_initialized) ::CoUninitialize();
    return false;
  }
  gui.window = window;
  gui.com_initialized = com_initialized;
  return true;
}

bool accessibility_wanted() { return access::wanted.load(std::memory_order_relaxed); }

void publish_access_tree(AccessTree tree) {
  using namespace access;
  if (!gui.window) return;
  const View after{make_snapshot(std::move(tree), gui.app_name), gui.window};
  View before;
  {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    before = View{std::exchange(state.snapshot, after.snapshot), state.window};
    state.status_ahead = false;
  }
  if (wanted.load(std::memory_order_relaxed) && before) raise_changes(before, after);
}

void announce_status(std::string text) {
  using namespace access;
  if (!gui.window) return;
  std::wstring wide = widen(text);
  View view;
  {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    if (state.status == wide) return;
    state.status = wide;
    state.status_ahead = true;
    view = View{state.snapshot, state.window};
  }
  if (!wanted.load(std::memory_order_relaxed) || wide.empty()) return;

  std::int32_t status = -1;
  const auto& nodes = view.snapshot->tree.nodes;
  for (std::size_t i = 0; i < nodes.size() && status < 0; ++i)
    if (nodes[i].role == AccessRole::status) status = static_cast<std::int32_t>(i);

  const UiaApi& api = uia_api();
  if (api.raise_notification_event) {
    IRawElementProviderSimple* element = new_uia_element(view, std::max(status, 0));
    BSTR display = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    BSTR activity = ::SysAllocString(L"Kvarnlo.Status");
    api.raise_notification_event(element, uia::NotificationKind::other,
                                 uia::NotificationProcessing::most_recent, display, activity);
    ::SysFreeString(display);
    ::SysFreeString(activity);
    element->Release();
    return;
  }
  // Older systems: the status line is a polite live region whose name just changed.
  if (status < 0) return;
  const LONG child = status == 0 ? CHILDID_SELF : msaa_child_id(nodes[status].id);
  ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, view.window, OBJID_CLIENT, child);
  ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, view.window, OBJID_CLIENT, child);
  if (api.clients_are_listening && api.clients_are_listening())
    raise_uia_event(view, status, uia::LIVE_REGION_CHANGED);
}

std::vector<AccessRequest> take_access_requests() {
  access::Shared& state = access::shared();
  const std::lock_guard lock(state.mutex);
  return std::exchange(state.requests, {});
}

void stop_accessibility() {
  using namespace access;
  if (!gui.window) return;
  // The window may already be gone, its subclass with it (the runner destroys the window as its
  // loop ends); then only the shared state is left to clear.
  const bool window_alive = ::IsWindow(gui.window);
  if (window_alive) ::RemoveWindowSubclass(gui.window, subclass_proc, SUBCLASS_ID);
  {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    state.snapshot.reset();
    state.window = nullptr;
    state.status.clear();
    state.status_ahead = false;
    state.requests.clear();
    state.wake = nullptr;
  }
  // Lets UI Automation drop the providers it still holds for the window.
  if (const auto raw = uia_api().return_raw_element_provider; raw && window_alive)
    raw(gui.window, 0, 0, nullptr);
  if (gui.com_initialized) ::CoUninitialize();
  gui = GuiSide{};
  wanted.store(false, std::memory_order_relaxed);
}

}  // namespace kvarnlo
