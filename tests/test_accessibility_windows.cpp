// The screen-reader bridge as clients meet it: a real window on a GUI thread of its own, a
// hand-built tree of toolbar buttons, a check box, a list with items and a status line, read
// from another thread through oleacc (MSAA) and through UI Automation's client API, and pressed.
// Wine implements MSAA fully, UI Automation's client only in part (see the UI Automation client
// test below); the provider's patterns are also exercised directly, as UI Automation's core
// would call them.
// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <ole2.h>
#include <oleacc.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/windows/accessibility_shared.hpp"
#include "windows_access_client.hpp"

namespace kvarnlo {
namespace {

using namespace access_client;

// --- the hand-built tree ---------------------------------------------------------------------
enum : std::uint32_t {
  ID_WINDOW = 1,
  ID_TOOLBAR = 2,
  ID_REFRESH = 10,
  ID_EXPORT = 11,
  ID_ONLY_NEW = 12,
  ID_CITY = 13,
  ID_SEARCH = 14,
  ID_LIST = 20,
  ID_ALE = 21,
  ID_ALINGSAS = 22,
  ID_ALVESTA = 23,
  ID_STATUS = 30,
};

std::int32_t add(AccessTree& tree, std::int32_t parent, std::uint32_t id, AccessRole role,
                 std::string name, std::uint16_t states, float x, float y, float w, float h,
                 std::vector<AccessActionKind> actions = {}) {
  AccessNode node;
  node.id = id;
  node.role = role;
  node.name = std::move(name);
  node.states = states;
  node.x = x;
  node.y = y;
  node.width = w;
  node.height = h;
  node.parent = parent;
  node.actions = std::move(actions);
  const auto index = static_cast<std::int32_t>(tree.nodes.size());
  tree.nodes.push_back(std::move(node));
  if (parent >= 0) tree.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  return index;
}

struct TreeOptions {
  bool only_new_checked = true;
  std::string refresh_name = "Uppdatera";
  bool with_export = true;
  bool city_open = false;  // the drop-down's list is showing
};

AccessTree sample_tree(const TreeOptions& options = {}) {
  using AccessRole::check_box, AccessRole::combo_box, AccessRole::list_item,
      AccessRole::push_button, AccessRole::section, AccessRole::status, AccessRole::text_field;
  constexpr auto press = AccessActionKind::press;
  constexpr auto toggle = AccessActionKind::toggle;
  AccessTree tree;
  const auto top = add(tree, -1, ID_WINDOW, AccessRole::window, "Kvarnlo", 0, 100, 100, 800, 600);
  const auto bar = add(tree, top, ID_TOOLBAR, section, "Verktygsfält", 0, 100, 100, 800, 40);
  tree.focus = add(tree, bar, ID_REFRESH, push_button, options.refresh_name,
                   ACCESS_FOCUSABLE | ACCESS_FOCUSED, 105, 105, 90, 30, {press});
  if (options.with_export)
    add(tree, bar, ID_EXPORT, push_button, "Exportera", ACCESS_DISABLED, 200, 105, 90, 30, {press});
  add(tree, bar, ID_ONLY_NEW, check_box, "Bara nya",
      ACCESS_CHECKABLE | ACCESS_FOCUSABLE | (options.only_new_checked ? ACCESS_CHECKED : 0), 300,
      105, 90, 30, {toggle});
  add(tree, bar, ID_CITY, combo_box, "Ort",
      ACCESS_EXPANDABLE | ACCESS_FOCUSABLE | (options.city_open ? ACCESS_EXPANDED : 0), 400, 105,
      120, 30, {press});
  const auto search = add(tree, bar, ID_SEARCH, text_field, "Sök", ACCESS_FOCUSABLE, 530, 105, 200,
                          30, {AccessActionKind::focus});
  tree.nodes[static_cast<std::size_t>(search)].value = "lagerarbetare";
  const auto rows = add(tree, top, ID_LIST, AccessRole::list, "Kommuner", 0, 100, 150, 200, 400);
  add(tree, rows, ID_ALE, list_item, "Ale", 0, 100, 150, 200, 24, {press});
  add(tree, rows, ID_ALINGSAS, list_item, "Alingsås", 0, 100, 174, 200, 24, {press});
  add(tree, rows, ID_ALVESTA, list_item, "Alvesta", ACCESS_OFFSCREEN, 100, 560, 200, 24, {press});
  add(tree, top, ID_STATUS, status, "Klar", 0, 100, 680, 800, 20);
  return tree;
}

// --- a window on a GUI thread of its own -----------------------------------------------------
constexpr UINT RUN_ON_GUI = WM_APP + 7;

class GuiWindow {
 public:
  GuiWindow() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~GuiWindow() {
    if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;

  HWND window() const { return window_; }
  bool bridge_started() const { return started_; }
  int wakes() const { return wakes_.load(); }

  /// Runs `work` on the GUI thread, as the program's frame does its work there.
  void on_gui(const std::function<void()>& work) {
    ::SendMessageW(window_, RUN_ON_GUI, 0, reinterpret_cast<LPARAM>(&work));
  }
  void publish(AccessTree tree) {
    on_gui([&] { publish_access_tree(std::move(tree)); });
  }
  std::vector<AccessRequest> take() {
    std::vector<AccessRequest> taken;
    on_gui([&] { taken = take_access_requests(); });
    return taken;
  }
  bool wanted() {
    bool value = false;
    on_gui([&] { value = accessibility_wanted(); });
    return value;
  }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == RUN_ON_GUI) {
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return 0;
    }
    if (message == WM_CLOSE) {
      stop_accessibility();  // before the window goes away, as the program does
      ::DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) {
      ::PostQuitMessage(0);
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void run() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KvarnloAccessibilityTest";
    ::RegisterClassExW(&window_class);
    HWND window =
        ::CreateWindowExW(0, window_class.lpszClassName, L"Kvarnlo", WS_OVERLAPPEDWINDOW, 100, 100,
                          800, 600, nullptr, nullptr, window_class.hInstance, nullptr);
    const bool started = window && start_accessibility("Kvarnlo", window, [this] { ++wakes_; });
    {
      const std::lock_guard lock(mutex_);
      window_ = window;
      started_ = started;
      ready_ = true;
    }
    ready_cv_.notify_one();
    if (!window) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  HWND window_ = nullptr;
  bool started_ = false;
  std::atomic<int> wakes_{0};
};

constexpr long CHECKED = STATE_SYSTEM_CHECKED;
constexpr long FOCUSABLE = STATE_SYSTEM_FOCUSABLE;
constexpr long FOCUSED = STATE_SYSTEM_FOCUSED;

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    window_ = std::make_unique<GuiWindow>();
    ASSERT_NE(window_->window(), nullptr);
    ASSERT_TRUE(window_->bridge_started());
  }
  void TearDown() override {
    window_.reset();
    ::CoUninitialize();
  }

  IAccessible* client_area() {
    IAccessible* accessible = nullptr;
    EXPECT_EQ(
        ::AccessibleObjectFromWindow(window_->window(), static_cast<DWORD>(OBJID_CLIENT),
                                     __uuidof(IAccessible), reinterpret_cast<void**>(&accessible)),
        S_OK);
    return accessible;
  }

  /// The MSAA object of the node with `id`, found through the client area by its event child id.
  IAccessible* object_of(IAccessible* root, std::uint32_t id) {
    IDispatch* dispatch = nullptr;
    EXPECT_EQ(root->get_accChild(child_id(access::msaa_child_id(id)), &dispatch), S_OK);
    if (!dispatch) return nullptr;
    IAccessible* accessible = nullptr;
    dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&accessible));
    dispatch->Release();
    return accessible;
  }

  std::unique_ptr<GuiWindow> window_;
};

// --- MSAA, through oleacc as a screen reader in another thread or process reads it -----------

TEST_F(Accessibility, MsaaClientReadsNamesRolesAndStatesInReadingOrder) {
  window_->publish(sample_tree());
  EXPECT_FALSE(window_->wanted()) << "no client has asked yet";
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  EXPECT_TRUE(window_->wanted());
  EXPECT_EQ(window_->wakes(), 1) << "the first request wakes the GUI thread to build the tree";

  std::vector<Seen> seen;
  ASSERT_EQ(read_msaa(root.get(), 0, seen), S_OK);
  const std::vector<Seen> expected = {
      {0, "Kvarnlo", ROLE_SYSTEM_CLIENT, 0},
      {1, "Verktygsfält", ROLE_SYSTEM_GROUPING, 0},
      {2, "Uppdatera", ROLE_SYSTEM_PUSHBUTTON, FOCUSABLE | FOCUSED},
      {2, "Exportera", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_UNAVAILABLE},
      {2, "Bara nya", ROLE_SYSTEM_CHECKBUTTON, CHECKED | FOCUSABLE},
      {2, "Ort", ROLE_SYSTEM_COMBOBOX, FOCUSABLE | STATE_SYSTEM_COLLAPSED},
      {2, "Sök", ROLE_SYSTEM_TEXT, FOCUSABLE},
      {1, "Kommuner", ROLE_SYSTEM_LIST, 0},
      {2, "Ale", ROLE_SYSTEM_LISTITEM, 0},
      {2, "Alingsås", ROLE_SYSTEM_LISTITEM, 0},
      {2, "Alvesta", ROLE_SYSTEM_LISTITEM, STATE_SYSTEM_OFFSCREEN},
      {1, "Klar", ROLE_SYSTEM_STATUSBAR, STATE_SYSTEM_READONLY},
  };
  EXPECT_EQ(seen, expected);

  // Children by position, the value of the text field, and the parent chain up to the window.
  VARIANT first;
  ASSERT_EQ(root->accNavigate(NAVDIR_FIRSTCHILD, SELF, &first), S_OK);
  ASSERT_EQ(first.vt, VT_DISPATCH);
  Ref<IAccessible> toolbar;
  first.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(toolbar.put()));
  ::VariantClear(&first);
  BSTR name = nullptr;
  ASSERT_EQ(toolbar->get_accName(child_id(3), &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Bara nya");
  BSTR value = nullptr;
  ASSERT_EQ(toolbar->get_accValue(child_id(5), &value), S_OK);
  EXPECT_EQ(take_bstr(value), "lagerarbetare");
  EXPECT_EQ(toolbar->get_accName(child_id(6), &name), E_INVALIDARG);
  Ref<IDispatch> parent;
  ASSERT_EQ(toolbar->get_accParent(parent.put()), S_OK);
  Ref<IAccessible> parent_accessible;
  parent->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(parent_accessible.put()));
  VARIANT role;
  ASSERT_EQ(parent_accessible->get_accRole(SELF, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  Ref<IDispatch> window_object;
  ASSERT_EQ(root->get_accParent(window_object.put()), S_OK);
  EXPECT_TRUE(window_object) << "the client area's parent is the window's standard object";
}

TEST_F(Accessibility, MsaaLocationsFocusAndHitTestsAreInScreenPixels) {
  window_->publish(sample_tree());
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);

  LONG x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(root->accLocation(&x, &y, &w, &h, child_id(access::msaa_child_id(ID_ONLY_NEW))), S_OK);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{300, 105, 90, 30}));

  VARIANT focus;
  ASSERT_EQ(root->get_accFocus(&focus), S_OK);
  ASSERT_EQ(focus.vt, VT_DISPATCH);
  Ref<IAccessible> focused;
  focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(focused.put()));
  ::VariantClear(&focus);
  BSTR name = nullptr;
  ASSERT_EQ(focused->get_accName(SELF, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Uppdatera");

  struct Case {
    LONG x, y;
    const char* expected;  // null: outside the window
  };
  for (const Case& c : {Case{110, 180, "Alingsås"}, Case{310, 110, "Bara nya"},
                        Case{700, 400, "Kvarnlo"}, Case{150, 565, "Kvarnlo"},  // Alvesta is off
                        Case{50, 50, nullptr}}) {
    VARIANT hit;
    const HRESULT result = root->accHitTest(c.x, c.y, &hit);
    if (!c.expected) {
      EXPECT_EQ(result, S_FALSE) << c.x << "," << c.y;
      EXPECT_EQ(hit.vt, VT_EMPTY);
      continue;
    }
    ASSERT_EQ(result, S_OK) << c.x << "," << c.y;
    if (hit.vt == VT_I4) {
      ASSERT_EQ(root->get_accName(hit, &name), S_OK);
    } else {
      ASSERT_EQ(hit.vt, VT_DISPATCH);
      Ref<IAccessible> found;
      hit.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(found.put()));
      ::VariantClear(&hit);
      ASSERT_EQ(found->get_accName(SELF, &name), S_OK);
    }
    EXPECT_EQ(take_bstr(name), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(Accessibility, MsaaDefaultActionsArriveAsRequestsAndTheNextTreeIsWhatClientsSee) {
  window_->publish(sample_tree());
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  Ref<IAccessible> refresh(object_of(root.get(), ID_REFRESH));
  Ref<IAccessible> only_new(object_of(root.get(), ID_ONLY_NEW));
  Ref<IAccessible> city(object_of(root.get(), ID_CITY));
  ASSERT_TRUE(refresh && only_new && city);

  // Each default action is named by what it would do now: a closed drop-down opens.
  const auto default_action = [](IAccessible* object) {
    BSTR action = nullptr;
    EXPECT_EQ(object->get_accDefaultAction(SELF, &action), S_OK);
    return take_bstr(action);
  };
  EXPECT_EQ(default_action(refresh.get()), "Tryck");
  EXPECT_EQ(default_action(only_new.get()), "Avmarkera");
  EXPECT_EQ(default_action(city.get()), "Öppna");

  const int wakes_before = window_->wakes();
  ASSERT_EQ(refresh->accDoDefaultAction(SELF), S_OK);
  ASSERT_EQ(only_new->accDoDefaultAction(SELF), S_OK);
  ASSERT_EQ(root->accSelect(SELFLAG_TAKEFOCUS, child_id(access::msaa_child_id(ID_SEARCH))), S_OK);
  // A disabled button and a status line with no action ask nothing of the GUI thread.
  EXPECT_EQ(root->accDoDefaultAction(child_id(access::msaa_child_id(ID_EXPORT))), E_FAIL);
  EXPECT_EQ(root->accDoDefaultAction(child_id(access::msaa_child_id(ID_STATUS))),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_GE(window_->wakes(), wakes_before + 3);

  const std::vector<AccessRequest> requests = window_->take();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].id, ID_REFRESH);
  EXPECT_EQ(requests[0].kind, AccessActionKind::press);
  EXPECT_EQ(requests[1].id, ID_ONLY_NEW);
  EXPECT_EQ(requests[1].kind, AccessActionKind::toggle);
  EXPECT_EQ(requests[2].id, ID_SEARCH);
  EXPECT_EQ(requests[2].kind, AccessActionKind::focus);
  EXPECT_TRUE(window_->take().empty()) << "taken requests are gone";

  // The GUI thread applies the toggle and hands over the next tree: the objects the client
  // already holds read it, and one whose control went away says so.
  Ref<IAccessible> export_button(object_of(root.get(), ID_EXPORT));
  ASSERT_TRUE(export_button);
  window_->publish(sample_tree({.only_new_checked = false,
                                .refresh_name = "Uppdaterar",
                                .with_export = false,
                                .city_open = true}));
  VARIANT state;
  ASSERT_EQ(only_new->get_accState(SELF, &state), S_OK);
  EXPECT_EQ(state.lVal & CHECKED, 0);
  EXPECT_EQ(default_action(only_new.get()), "Markera");
  EXPECT_EQ(default_action(city.get()), "Stäng");
  BSTR name = nullptr;
  ASSERT_EQ(refresh->get_accName(SELF, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Uppdaterar");
  EXPECT_EQ(export_button->get_accName(SELF, &name), CO_E_OBJNOTCONNECTED);
}

TEST_F(Accessibility, AnnouncedStatusIsTheStatusLinesNameBeforeTheTreeCatchesUp) {
  window_->publish(sample_tree());
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  const VARIANT status = child_id(access::msaa_child_id(ID_STATUS));
  window_->on_gui([] { announce_status("Hämtar annonser ..."); });
  BSTR name = nullptr;
  ASSERT_EQ(root->get_accName(status, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Hämtar annonser ...");
  // Once a tree is handed over, it names the status line again.
  AccessTree next = sample_tree();
  next.nodes.back().name = "300 annonser hämtade";
  window_->publish(std::move(next));
  ASSERT_EQ(root->get_accName(status, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "300 annonser hämtade");
}

TEST_F(Accessibility, StoppedBridgeLeavesHeldObjectsAnsweringThatTheyAreGone) {
  window_->publish(sample_tree());
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  Ref<IAccessible> refresh(object_of(root.get(), ID_REFRESH));
  ASSERT_TRUE(refresh);
  const access::View view = access::current_view();
  Ref<IAccessible> in_process(access::new_msaa_object(view, view.index_of(ID_REFRESH)));
  window_->on_gui([] { stop_accessibility(); });
  // The client's proxy fails as its apartment went away; an object called directly says that
  // its element is gone.
  BSTR name = nullptr;
  EXPECT_TRUE(FAILED(refresh->get_accName(SELF, &name)));
  EXPECT_TRUE(FAILED(refresh->accDoDefaultAction(SELF)));
  EXPECT_EQ(in_process->get_accName(SELF, &name), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(in_process->accDoDefaultAction(SELF), CO_E_OBJNOTCONNECTED);
  EXPECT_FALSE(window_->wanted());
  EXPECT_TRUE(window_->take().empty());
}

TEST_F(Accessibility, BridgeStopsAfterItsWindowIsGoneAndStartsAgainOnANewOne) {
  window_->publish(sample_tree());
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  const access::View view = access::current_view();
  Ref<IAccessible> held(access::new_msaa_object(view, view.index_of(ID_REFRESH)));
  // As the window runner does it: the window goes first, the bridge after it.
  window_->on_gui([window = window_->window()] {
    ::DestroyWindow(window);
    stop_accessibility();
  });
  BSTR name = nullptr;
  EXPECT_EQ(held->get_accName(SELF, &name), CO_E_OBJNOTCONNECTED);
  root = Ref<IAccessible>();
  window_.reset();

  window_ = std::make_unique<GuiWindow>();
  ASSERT_TRUE(window_->bridge_started());
  window_->publish(sample_tree({.refresh_name = "Uppdatera igen"}));
  Ref<IAccessible> again(client_area());
  ASSERT_TRUE(again);
  Ref<IAccessible> refresh(object_of(again.get(), ID_REFRESH));
  ASSERT_TRUE(refresh);
  ASSERT_EQ(refresh->get_accName(SELF, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Uppdatera igen");
}

// --- events, as a screen reader's WinEvent hook receives them ------------------------------------

struct WinEvent {
  DWORD event;
  LONG object;
  LONG child;
  bool operator==(const WinEvent&) const = default;
};
std::vector<WinEvent>* recorded_events = nullptr;

void CALLBACK record_event(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD,
                           DWORD) {
  if (recorded_events && object == OBJID_CLIENT) recorded_events->push_back({event, object, child});
}

/// Events the bridge sends while `work` runs, received through an out-of-context hook on this
/// thread, as a screen reader's own process receives them.
std::vector<WinEvent> events_during(const std::function<void()>& work) {
  std::vector<WinEvent> events;
  recorded_events = &events;
  HWINEVENTHOOK hook =
      ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, record_event,
                        ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  work();
  // Out-of-context events arrive as messages on the hooking thread.
  const ULONGLONG until = ::GetTickCount64() + 500;
  while (::GetTickCount64() < until) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    ::Sleep(10);
  }
  if (hook) ::UnhookWinEvent(hook);
  recorded_events = nullptr;
  return events;
}

bool contains(const std::vector<WinEvent>& events, DWORD event, std::uint32_t id) {
  const WinEvent wanted{event, OBJID_CLIENT, access::msaa_child_id(id)};
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

TEST_F(Accessibility, ChangesAndAnnouncementsGoOutAsWinEventsOnceAClientAsked) {
  window_->publish(sample_tree());
  const auto before_any_client =
      events_during([&] { window_->publish(sample_tree({.only_new_checked = false})); });
  EXPECT_TRUE(before_any_client.empty()) << "no client, no events";

  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  AccessTree next = sample_tree({.only_new_checked = true, .refresh_name = "Uppdaterar"});
  next.nodes[static_cast<std::size_t>(next.focus)].states &= ~ACCESS_FOCUSED;
  next.focus = 4;  // Bara nya
  const auto events = events_during([&] {
    window_->publish(std::move(next));
    window_->on_gui([] { announce_status("Hämtar annonser ..."); });
  });
  EXPECT_TRUE(contains(events, EVENT_OBJECT_STATECHANGE, ID_ONLY_NEW));
  EXPECT_TRUE(contains(events, EVENT_OBJECT_NAMECHANGE, ID_REFRESH));
  EXPECT_TRUE(contains(events, EVENT_OBJECT_FOCUS, ID_ONLY_NEW));
  // No notification events under Wine or before Windows 10 1709: the status line is a live region.
  if (under_wine()) {
    EXPECT_TRUE(contains(events, EVENT_OBJECT_LIVEREGIONCHANGED, ID_STATUS));
  }
  EXPECT_FALSE(contains(events, EVENT_OBJECT_STATECHANGE, ID_ALE)) << "unchanged rows stay quiet";

  // A hook's client finds the focused control from the event's child id.
  IAccessible* found = nullptr;
  VARIANT child;
  ASSERT_EQ(::AccessibleObjectFromEvent(window_->window(), static_cast<DWORD>(OBJID_CLIENT),
                                        static_cast<DWORD>(access::msaa_child_id(ID_ONLY_NEW)),
                                        &found, &child),
            S_OK);
  Ref<IAccessible> focused(found);
  BSTR name = nullptr;
  ASSERT_EQ(focused->get_accName(child, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Bara nya");
}

// --- a screen reader in another process ------------------------------------------------------

/// Runs the dump tool (built next to this program) and returns its exit code and output.
std::pair<DWORD, std::string> run_dump(const std::wstring& arguments) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring program(path, n);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"kvarnlo_access_dump.exe";
  std::wstring command = L"\"" + program + L"\" " + arguments;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return {~0u, "no pipe"};
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  const BOOL created = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  ::CloseHandle(write_end);
  std::string output;
  DWORD code = ~0u;
  if (created) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      output.append(buffer, got);
    ::WaitForSingleObject(process.hProcess, 60000);
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(read_end);
  return {code, output};
}

bool has_line_with(const std::string& output, const std::vector<std::string>& parts) {
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
    start = end + 1;
  }
  return false;
}

TEST_F(Accessibility, ScreenReaderInAnotherProcessReadsTheTreeAndPresses) {
  window_->publish(sample_tree());
  const auto handle = reinterpret_cast<std::uintptr_t>(window_->window());
  const auto [code, output] =
      run_dump(L"--hwnd " + std::to_wstring(handle) + L" --press Uppdatera");
  ASSERT_EQ(code, 0u) << output;
  std::printf("%s", output.c_str());
  EXPECT_TRUE(has_line_with(output, {"msaa", "role=44", "\"Bara nya\"", "state=0x100010"}))
      << output;  // a ticked, focusable check box
  EXPECT_TRUE(has_line_with(output, {"msaa", "role=34", "\"Alingsås\""})) << output;
  EXPECT_TRUE(has_line_with(output, {"uia", "controltype=50000", "\"Uppdatera\""})) << output;
  EXPECT_TRUE(has_line_with(output, {"uia", "controltype=50017", "\"Klar\""})) << output;
  const std::vector<AccessRequest> requests = window_->take();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, ID_REFRESH);
  EXPECT_EQ(requests[0].kind, AccessActionKind::press);
}

// --- UI Automation's client API --------------------------------------------------------------

// Wine 8 implements the client's node, property and navigation calls but neither IUIAutomation
// (CUIAutomation is not registered) nor the pattern calls (stubs): there the press goes through
// MSAA above, and the patterns are checked directly below.
TEST_F(Accessibility, UiaClientReadsTheTreeThroughTheWindowsProvider) {
  const UiaClientApi api = load_uia_client();
  ASSERT_TRUE(api.node_from_handle && api.get_property_value && api.navigate &&
              api.node_from_variant && api.node_release);
  window_->publish(sample_tree());

  const CLSID cui_automation = {
      0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
  const IID iui_automation = {
      0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
  IUnknown* automation = nullptr;
  const HRESULT created = ::CoCreateInstance(cui_automation, nullptr, CLSCTX_INPROC_SERVER,
                                             iui_automation, reinterpret_cast<void**>(&automation));
  if (automation) automation->Release();
  std::printf("IUIAutomation: %s (0x%08lx)\n", SUCCEEDED(created) ? "available" : "not available",
              static_cast<unsigned long>(created));

  HUIANODE root = nullptr;
  ASSERT_EQ(api.node_from_handle(window_->window(), &root), S_OK);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(window_->wanted());

  std::vector<Seen> seen;
  read_uia(api, root, 0, seen);
  // State column: 2 = has keyboard focus, 1 = enabled.
  const std::vector<Seen> expected = {
      {0, "Kvarnlo", uia::WINDOW, 1},     {1, "Verktygsfält", uia::GROUP, 1},
      {2, "Uppdatera", uia::BUTTON, 3},   {2, "Exportera", uia::BUTTON, 0},
      {2, "Bara nya", uia::CHECK_BOX, 1}, {2, "Ort", uia::COMBO_BOX, 1},
      {2, "Sök", uia::EDIT, 1},           {1, "Kommuner", uia::LIST, 1},
      {2, "Ale", uia::LIST_ITEM, 1},      {2, "Alingsås", uia::LIST_ITEM, 1},
      {2, "Alvesta", uia::LIST_ITEM, 1},  {1, "Klar", uia::STATUS_BAR, 1},
  };
  EXPECT_EQ(seen, expected);

  HUIANODE status = uia_find(api, root, "kvarnlo-" + std::to_string(ID_STATUS));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(uia_int(api, status, UIA_LiveSettingPropertyId), uia::LIVE_SETTING_POLITE);
  api.node_release(status);

  if (!under_wine()) {
    ASSERT_TRUE(api.get_pattern_provider && api.invoke && api.pattern_release);
    HUIANODE refresh = uia_find(api, root, "kvarnlo-" + std::to_string(ID_REFRESH));
    ASSERT_NE(refresh, nullptr);
    HUIAPATTERNOBJECT invoke = nullptr;
    ASSERT_EQ(api.get_pattern_provider(refresh, UIA_InvokePatternId, &invoke), S_OK);
    ASSERT_EQ(api.invoke(invoke), S_OK);
    api.pattern_release(invoke);
    api.node_release(refresh);
    const std::vector<AccessRequest> requests = window_->take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, ID_REFRESH);
    EXPECT_EQ(requests[0].kind, AccessActionKind::press);
  }
  api.node_release(root);
}

// --- the provider as UI Automation's core calls it -------------------------------------------

/// The provider object for the node with `id`, as the core gets it by navigating.
Ref<IRawElementProviderSimple> uia_element(std::uint32_t id) {
  const access::View view = access::current_view();
  const std::int32_t index = view.index_of(id);
  if (index < 0) return Ref<IRawElementProviderSimple>();
  return Ref<IRawElementProviderSimple>(access::new_uia_element(view, index));
}

template <class Pattern>
Ref<Pattern> pattern(IRawElementProviderSimple* element, PATTERNID id) {
  Ref<IUnknown> unknown;
  Ref<Pattern> out;
  if (element->GetPatternProvider(id, unknown.put()) == S_OK && unknown)
    unknown->QueryInterface(__uuidof(Pattern), reinterpret_cast<void**>(out.put()));
  return out;
}

TEST_F(Accessibility, UiaPatternsPostRequestsAndReadTheCurrentTree) {
  window_->publish(sample_tree());
  Ref<IRawElementProviderSimple> refresh = uia_element(ID_REFRESH);
  Ref<IRawElementProviderSimple> exporter = uia_element(ID_EXPORT);
  Ref<IRawElementProviderSimple> only_new = uia_element(ID_ONLY_NEW);
  Ref<IRawElementProviderSimple> city = uia_element(ID_CITY);
  Ref<IRawElementProviderSimple> search = uia_element(ID_SEARCH);
  Ref<IRawElementProviderSimple> status = uia_element(ID_STATUS);
  ASSERT_TRUE(refresh && exporter && only_new && city && search && status);

  // Which element offers which pattern.
  EXPECT_TRUE(pattern<IInvokeProvider>(refresh.get(), UIA_InvokePatternId));
  EXPECT_FALSE(pattern<IToggleProvider>(refresh.get(), UIA_TogglePatternId));
  EXPECT_FALSE(pattern<IInvokeProvider>(only_new.get(), UIA_InvokePatternId));
  EXPECT_FALSE(pattern<IInvokeProvider>(status.get(), UIA_InvokePatternId));
  EXPECT_FALSE(pattern<IValueProvider>(refresh.get(), UIA_ValuePatternId));

  ASSERT_EQ(pattern<IInvokeProvider>(refresh.get(), UIA_InvokePatternId)->Invoke(), S_OK);
  EXPECT_EQ(pattern<IInvokeProvider>(exporter.get(), UIA_InvokePatternId)->Invoke(),
            uia::ELEMENT_DISABLED);
  Ref<IToggleProvider> toggle = pattern<IToggleProvider>(only_new.get(), UIA_TogglePatternId);
  ASSERT_TRUE(toggle);
  uia::ToggleState ticked{};
  ASSERT_EQ(toggle->get_ToggleState(&ticked), S_OK);
  EXPECT_EQ(ticked, uia::ToggleState::on);
  ASSERT_EQ(toggle->Toggle(), S_OK);
  Ref<IExpandCollapseProvider> drop_down =
      pattern<IExpandCollapseProvider>(city.get(), UIA_ExpandCollapsePatternId);
  ASSERT_TRUE(drop_down);
  ASSERT_EQ(drop_down->Collapse(), S_OK);  // already closed: nothing to do
  ASSERT_EQ(drop_down->Expand(), S_OK);
  Ref<IValueProvider> text = pattern<IValueProvider>(search.get(), UIA_ValuePatternId);
  ASSERT_TRUE(text);
  BSTR value = nullptr;
  ASSERT_EQ(text->get_Value(&value), S_OK);
  EXPECT_EQ(take_bstr(value), "lagerarbetare");
  Ref<IRawElementProviderFragment> search_fragment;
  search->QueryInterface(__uuidof(IRawElementProviderFragment),
                         reinterpret_cast<void**>(search_fragment.put()));
  ASSERT_EQ(search_fragment->SetFocus(), S_OK);

  const std::vector<AccessRequest> requests = window_->take();
  ASSERT_EQ(requests.size(), 4u);
  const std::vector<std::pair<std::uint32_t, AccessActionKind>> expected = {
      {ID_REFRESH, AccessActionKind::press},
      {ID_ONLY_NEW, AccessActionKind::toggle},
      {ID_CITY, AccessActionKind::press},
      {ID_SEARCH, AccessActionKind::focus}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].id, expected[i].first) << i;
    EXPECT_EQ(requests[i].kind, expected[i].second) << i;
  }

  // The next tree: the box is unticked, the export button gone.
  window_->publish(sample_tree({.only_new_checked = false, .with_export = false}));
  ASSERT_EQ(toggle->get_ToggleState(&ticked), S_OK);
  EXPECT_EQ(ticked, uia::ToggleState::off);
  VARIANT name;
  EXPECT_EQ(exporter->GetPropertyValue(UIA_NamePropertyId, &name), uia::ELEMENT_GONE);
}

TEST_F(Accessibility, IndicesThatPointNowhereAreDroppedNotFollowed) {
  AccessTree tree = sample_tree();
  tree.nodes[1].children.push_back(99);
  tree.nodes[2].parent = 77;
  tree.nodes[7].children.push_back(-3);
  tree.focus = 500;
  window_->publish(std::move(tree));
  Ref<IAccessible> root(client_area());
  ASSERT_TRUE(root);
  std::vector<Seen> seen;
  ASSERT_EQ(read_msaa(root.get(), 0, seen), S_OK);
  EXPECT_EQ(seen.size(), 12u);
  VARIANT focus;
  EXPECT_EQ(root->get_accFocus(&focus), S_FALSE);
  Ref<IAccessible> refresh(object_of(root.get(), ID_REFRESH));
  ASSERT_TRUE(refresh);
  Ref<IDispatch> parent;
  ASSERT_EQ(refresh->get_accParent(parent.put()), S_OK);
  Ref<IAccessible> toolbar;
  parent->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(toolbar.put()));
  BSTR name = nullptr;
  ASSERT_EQ(toolbar->get_accName(SELF, &name), S_OK);
  EXPECT_EQ(take_bstr(name), "Verktygsfält") << "the parent comes from the children lists";
}

TEST_F(Accessibility, RequestsQueueUpOnlyToABoundWhileTheGuiThreadTakesNone) {
  window_->publish(sample_tree());
  Ref<IRawElementProviderSimple> refresh = uia_element(ID_REFRESH);
  Ref<IInvokeProvider> invoke = pattern<IInvokeProvider>(refresh.get(), UIA_InvokePatternId);
  ASSERT_TRUE(invoke);
  int accepted = 0;
  for (int i = 0; i < 300; ++i)
    if (invoke->Invoke() == S_OK) ++accepted;
  EXPECT_EQ(accepted, 256);
  EXPECT_EQ(window_->take().size(), 256u);
  EXPECT_EQ(invoke->Invoke(), S_OK) << "taken requests make room again";
}

TEST_F(Accessibility, UiaFragmentsNavigateHitTestAndNameTheirRuntimeIds) {
  window_->publish(sample_tree());
  const access::View view = access::current_view();
  Ref<IRawElementProviderSimple> root_simple(access::new_uia_element(view, 0));
  Ref<IRawElementProviderFragmentRoot> root;
  ASSERT_EQ(root_simple->QueryInterface(__uuidof(IRawElementProviderFragmentRoot),
                                        reinterpret_cast<void**>(root.put())),
            S_OK);
  auto name_of = [](IUnknown* element) {
    Ref<IRawElementProviderSimple> simple;
    element->QueryInterface(__uuidof(IRawElementProviderSimple),
                            reinterpret_cast<void**>(simple.put()));
    VARIANT v;
    if (simple->GetPropertyValue(UIA_NamePropertyId, &v) != S_OK || v.vt != VT_BSTR)
      return std::string("?");
    return take_bstr(v.bstrVal);
  };

  Ref<IRawElementProviderFragment> found;
  ASSERT_EQ(root->ElementProviderFromPoint(110, 180, found.put()), S_OK);
  EXPECT_EQ(name_of(found.get()), "Alingsås");
  ASSERT_EQ(root->GetFocus(found.put()), S_OK);
  EXPECT_EQ(name_of(found.get()), "Uppdatera");

  // From the focused button: its siblings, its parent, and no sibling past the last.
  Ref<IRawElementProviderFragment> step;
  ASSERT_EQ(found->Navigate(NavigateDirection_NextSibling, step.put()), S_OK);
  EXPECT_EQ(name_of(step.get()), "Exportera");
  ASSERT_EQ(found->Navigate(NavigateDirection_Parent, step.put()), S_OK);
  EXPECT_EQ(name_of(step.get()), "Verktygsfält");
  Ref<IRawElementProviderFragment> last;
  ASSERT_EQ(step->Navigate(NavigateDirection_LastChild, last.put()), S_OK);
  EXPECT_EQ(name_of(last.get()), "Sök");
  ASSERT_EQ(last->Navigate(NavigateDirection_NextSibling, step.put()), S_OK);
  EXPECT_FALSE(step);

  SAFEARRAY* ids = nullptr;
  ASSERT_EQ(found->GetRuntimeId(&ids), S_OK);
  ASSERT_NE(ids, nullptr);
  LONG at = 1;
  int id = 0;
  ::SafeArrayGetElement(ids, &at, &id);
  ::SafeArrayDestroy(ids);
  EXPECT_EQ(id, static_cast<int>(ID_REFRESH));
  UiaRect rect{};
  ASSERT_EQ(found->get_BoundingRectangle(&rect), S_OK);
  EXPECT_EQ((std::vector<double>{rect.left, rect.top, rect.width, rect.height}),
            (std::vector<double>{105, 105, 90, 30}));
}

}  // namespace
}  // namespace kvarnlo
