// Prints what a screen reader in another process meets in a window: the tree through MSAA and
// through UI Automation, one line per node in reading order, and can press a control by name.
//   kvarnlo_access_dump (--title TEXT | --hwnd NUMBER) [--wait SECONDS] [--until PREFIX]
//                       [--press NAME | --press-prefix PREFIX] [--no-uia | --uia-depth LEVELS]
//                       [--ask-again-after MILLISECONDS]
// --wait waits that long for the window and, with --until, for a node whose name starts with
// PREFIX: the window builds its tree only once a client has asked, and it changes while the
// program works. --press-prefix presses the first node whose name starts with PREFIX; the pressed
// node is then read again once its name has changed (or --wait has passed). --ask-again-after
// asks for the window's object once more after that much quiet and says how long it took.
// Exits 0 when the MSAA tree could be read (and the press, if asked for, was accepted).
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "windows_access_client.hpp"

using namespace kvarnlo::access_client;

namespace {

std::wstring wide(const char* text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string role_text(long role) {
  wchar_t text[128] = {};
  const UINT n = ::GetRoleTextW(static_cast<DWORD>(role), text, 128);
  return utf8(text, n);
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

long milliseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

struct Options {
  std::string until;          // read again until a name starts with this
  std::string press;          // the name to press
  bool press_prefix = false;  // `press` is the start of the name
  bool uia = true;
  int idle_ms = 0;          // how long to leave the program alone before asking once more
  int uia_depth = INT_MAX;  // the levels read through UI Automation, which is slow under Wine
  int wait_seconds = 0;
};

/// One walk of the MSAA tree, keeping the first node to press.
struct MsaaRead {
  HRESULT result = E_FAIL;
  std::vector<Seen> seen;
  Ref<IAccessible> target;
  std::size_t target_at = 0;  // its line in `seen`
  bool until_met = false;
  long answer_ms = 0;  // how long the window took to answer WM_GETOBJECT
};

MsaaRead read_tree(HWND window, const Options& options) {
  MsaaRead read;
  Ref<IAccessible> root;
  const auto asked = std::chrono::steady_clock::now();
  read.result =
      ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(root.put()));
  read.answer_ms = milliseconds_since(asked);
  if (FAILED(read.result)) return read;
  read.result = read_msaa(root.get(), 0, read.seen, [&](IAccessible* object, const Seen& s) {
    if (!options.until.empty() && starts_with(s.name, options.until)) read.until_met = true;
    const bool match =
        options.press_prefix ? starts_with(s.name, options.press) : s.name == options.press;
    if (!options.press.empty() && !read.target && match) {
      object->AddRef();
      *read.target.put() = object;
      read.target_at = read.seen.size() - 1;
    }
  });
  return read;
}

/// The name of the node that holds line `at` of a depth-first walk.
std::string parent_name(const std::vector<Seen>& seen, std::size_t at) {
  for (std::size_t i = at; i-- > 0;)
    if (seen[i].depth == seen[at].depth - 1) return seen[i].name;
  return {};
}

// The focus, state and name events the window sent, as a screen reader's hook receives them.
struct Event {
  DWORD event;
  HWND window;
  LONG object, child;
};
std::vector<Event> events;

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                       DWORD) {
  events.push_back({event, window, object, child});
}

/// Waits that long, letting the hook's events in (they arrive as messages to this thread).
void pump(DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
}

/// Prints each event with the name of the object it names, looked up as a screen reader does.
void print_events() {
  for (const Event& e : events) {
    const char* kind = e.event == EVENT_OBJECT_FOCUS         ? "focus"
                       : e.event == EVENT_OBJECT_STATECHANGE ? "state"
                       : e.event == EVENT_OBJECT_NAMECHANGE  ? "name"
                                                             : nullptr;
    if (!kind) continue;
    Ref<IAccessible> object;
    VARIANT child;
    ::VariantInit(&child);
    std::string name = "?";
    if (SUCCEEDED(::AccessibleObjectFromEvent(e.window, static_cast<DWORD>(e.object),
                                              static_cast<DWORD>(e.child), object.put(), &child))) {
      BSTR text = nullptr;
      if (object->get_accName(child, &text) == S_OK) name = take_bstr(text);
    }
    std::printf("event %s child=%ld \"%s\"\n", kind, e.child, name.c_str());
  }
}

/// What a screen reader reads of a pressed control once the program has acted on it: its name
/// (a button may rename itself), its state and where it is on the screen, and the events the
/// window sent meanwhile.
void after_press(IAccessible* target, const std::string& name_before, int wait_seconds) {
  std::string name = name_before;
  for (int tries = 0; name == name_before && tries < wait_seconds * 10; ++tries) {
    pump(100);
    BSTR now = nullptr;
    if (target->get_accName(SELF, &now) == S_OK) name = take_bstr(now);
  }
  pump(500);  // events from the frames that acted on the press
  VARIANT state;
  ::VariantInit(&state);
  LONG x = 0, y = 0, width = 0, height = 0;
  target->get_accState(SELF, &state);
  target->accLocation(&x, &y, &width, &height, SELF);
  std::printf("after press: \"%s\" state=0x%lx at %ld %ld %ld %ld\n", name.c_str(),
              static_cast<unsigned long>(state.vt == VT_I4 ? state.lVal : 0), x, y, width, height);
  print_events();
}

int dump(HWND window, const Options& options) {
  std::printf("window %p\n", static_cast<void*>(window));
  const auto start = std::chrono::steady_clock::now();
  const auto give_up = start + std::chrono::seconds(options.wait_seconds);
  MsaaRead read = read_tree(window, options);
  const long first_answer_ms = read.answer_ms;
  int reads = 1;
  // A node can go away between two calls of a walk while the program works: that walk fails
  // and is made again, as is one that has not yet met what --until waits for.
  while ((FAILED(read.result) || (!options.until.empty() && !read.until_met)) &&
         std::chrono::steady_clock::now() < give_up) {
    ::Sleep(500);
    read = read_tree(window, options);
    ++reads;
  }
  const long last_read_ms = milliseconds_since(start);
  std::printf("msaa: 0x%08lx, %zu nodes (%d reads, %ld ms; the first answer took %ld ms)\n",
              static_cast<unsigned long>(read.result), read.seen.size(), reads, last_read_ms,
              first_answer_ms);
  for (const Seen& s : read.seen)
    std::printf("msaa %*s role=%ld (%s) \"%s\" state=0x%lx\n", s.depth * 2, "", s.role,
                role_text(s.role).c_str(), s.name.c_str(), static_cast<unsigned long>(s.state));
  const bool msaa_read =
      SUCCEEDED(read.result) && !read.seen.empty() && (options.until.empty() || read.until_met);

  if (options.uia) {
    const auto uia_start = std::chrono::steady_clock::now();
    const UiaClientApi api = load_uia_client();
    HUIANODE node = nullptr;
    const HRESULT uia = api.node_from_handle ? api.node_from_handle(window, &node) : E_NOTIMPL;
    std::vector<Seen> uia_seen;
    if (SUCCEEDED(uia) && node) read_uia(api, node, 0, uia_seen, options.uia_depth);
    if (node) api.node_release(node);
    std::printf("uia: 0x%08lx, %zu nodes (%ld ms)\n", static_cast<unsigned long>(uia),
                uia_seen.size(), milliseconds_since(uia_start));
    for (const Seen& s : uia_seen)
      std::printf("uia  %*s controltype=%ld \"%s\"\n", s.depth * 2, "", s.role, s.name.c_str());
  }

  bool pressed = true;
  if (!options.press.empty()) {
    RECT client{};
    POINT corner{0, 0};
    ::GetClientRect(window, &client);
    ::ClientToScreen(window, &corner);
    std::printf("client area: %ld %ld %ld %ld\n", corner.x, corner.y, client.right, client.bottom);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    const HWINEVENTHOOK hook =
        ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, on_event, process,
                          0, WINEVENT_OUTOFCONTEXT);
    const HRESULT done = read.target ? read.target->accDoDefaultAction(SELF) : E_INVALIDARG;
    const std::string name = read.target ? read.seen[read.target_at].name : options.press;
    const std::string in = read.target ? parent_name(read.seen, read.target_at) : std::string();
    std::printf("press \"%s\" in \"%s\": 0x%08lx\n", name.c_str(), in.c_str(),
                static_cast<unsigned long>(done));
    pressed = SUCCEEDED(done);
    if (pressed) after_press(read.target.get(), name, options.wait_seconds);
    if (hook) ::UnhookWinEvent(hook);
  }
  if (options.idle_ms > 0) {
    // Asked again once the program has had nothing to do for a while: a screen reader asks at
    // any time, and an idle window must answer at once, not when its loop next wakes.
    ::Sleep(static_cast<DWORD>(options.idle_ms));
    const auto asked = std::chrono::steady_clock::now();
    Ref<IAccessible> root;
    const HRESULT again =
        ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                     __uuidof(IAccessible), reinterpret_cast<void**>(root.put()));
    std::printf("asked after %d ms of quiet: 0x%08lx after %ld ms\n", options.idle_ms,
                static_cast<unsigned long>(again), milliseconds_since(asked));
  }
  std::fflush(stdout);
  return msaa_read && pressed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring title;
  HWND window = nullptr;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--no-uia") {
      options.uia = false;
      continue;
    }
    if (i + 1 >= argc) break;
    const char* value = argv[++i];
    if (option == "--title") title = wide(value);
    if (option == "--hwnd")
      window =
          reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 0)));
    if (option == "--press" || option == "--press-prefix") {
      options.press = value;
      options.press_prefix = option == "--press-prefix";
    }
    if (option == "--until") options.until = value;
    if (option == "--ask-again-after") options.idle_ms = std::atoi(value);
    if (option == "--uia-depth") options.uia_depth = std::atoi(value);
    if (option == "--wait") options.wait_seconds = std::atoi(value);
  }
  for (int waited = 0; !window && !title.empty(); ++waited) {
    window = ::FindWindowW(nullptr, title.c_str());
    if (window || waited >= options.wait_seconds * 10) break;
    ::Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "no window\n");
    return 2;
  }
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  const int status = dump(window, options);
  ::CoUninitialize();
  return status;
}
