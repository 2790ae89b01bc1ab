// Prints what a screen reader in another process meets in a window: the tree through MSAA and
// through UI Automation, one line per node in reading order, and can press a control by name.
//   kvarnlo_access_dump (--title TEXT | --hwnd NUMBER) [--press NAME] [--wait SECONDS]
// Exits 0 when the MSAA tree could be read (and the press, if asked for, was accepted).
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

/// The first object below `object` (itself included) whose name is `name`.
IAccessible* find_by_name(IAccessible* object, const std::string& name) {
  BSTR own = nullptr;
  if (SUCCEEDED(object->get_accName(SELF, &own)) && take_bstr(own) == name) {
    object->AddRef();
    return object;
  }
  LONG count = 0;
  if (FAILED(object->get_accChildCount(&count)) || count <= 0) return nullptr;
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  LONG obtained = 0;
  if (FAILED(::AccessibleChildren(object, 0, count, children.data(), &obtained))) return nullptr;
  IAccessible* found = nullptr;
  for (LONG i = 0; i < obtained; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    if (!found && child.vt == VT_DISPATCH) {
      Ref<IAccessible> accessible;
      child.pdispVal->QueryInterface(__uuidof(IAccessible),
                                     reinterpret_cast<void**>(accessible.put()));
      if (accessible) found = find_by_name(accessible.get(), name);
    }
    ::VariantClear(&child);
  }
  return found;
}

int dump(HWND window, const std::string& press) {
  std::printf("window %p\n", static_cast<void*>(window));
  Ref<IAccessible> root;
  HRESULT result =
      ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(root.put()));
  std::vector<Seen> seen;
  if (SUCCEEDED(result)) result = read_msaa(root.get(), 0, seen);
  std::printf("msaa: 0x%08lx, %zu nodes\n", static_cast<unsigned long>(result), seen.size());
  for (const Seen& s : seen)
    std::printf("msaa %*s role=%ld (%s) \"%s\" state=0x%lx\n", s.depth * 2, "", s.role,
                role_text(s.role).c_str(), s.name.c_str(), static_cast<unsigned long>(s.state));
  const bool msaa_read = SUCCEEDED(result) && !seen.empty();

  const UiaClientApi api = load_uia_client();
  HUIANODE node = nullptr;
  const HRESULT uia = api.node_from_handle ? api.node_from_handle(window, &node) : E_NOTIMPL;
  std::vector<Seen> uia_seen;
  if (SUCCEEDED(uia) && node) read_uia(api, node, 0, uia_seen);
  if (node) api.node_release(node);
  std::printf("uia: 0x%08lx, %zu nodes\n", static_cast<unsigned long>(uia), uia_seen.size());
  for (const Seen& s : uia_seen)
    std::printf("uia  %*s controltype=%ld \"%s\"\n", s.depth * 2, "", s.role, s.name.c_str());

  bool pressed = true;
  if (!press.empty() && root) {
    Ref<IAccessible> target(find_by_name(root.get(), press));
    const HRESULT done = target ? target->accDoDefaultAction(SELF) : E_INVALIDARG;
    std::printf("press \"%s\": 0x%08lx\n", press.c_str(), static_cast<unsigned long>(done));
    pressed = SUCCEEDED(done);
  }
  std::fflush(stdout);
  return msaa_read && pressed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring title;
  HWND window = nullptr;
  std::string press;
  int wait_seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--title") title = wide(argv[i + 1]);
    if (option == "--hwnd")
      window = reinterpret_cast<HWND>(
          static_cast<std::uintptr_t>(std::strtoull(argv[i + 1], nullptr, 0)));
    if (option == "--press") press = argv[i + 1];
    if (option == "--wait") wait_seconds = std::atoi(argv[i + 1]);
  }
  for (int waited = 0; !window && !title.empty(); ++waited) {
    window = ::FindWindowW(nullptr, title.c_str());
    if (window || waited >= wait_seconds * 10) break;
    ::Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "no window\n");
    return 2;
  }
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  const int status = dump(window, press);
  ::CoUninitialize();
  return status;
}
