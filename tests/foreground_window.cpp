// Prints the title of the window Windows has in the foreground (empty when none): the Wine test
// of one copy per user checks which window a second start brought forward. With "--iconic", prints
// instead whether the program's window is minimised ("iconic", "shown", or "none" before it
// exists).
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--iconic") == 0) {
    const HWND window = ::FindWindowW(L"GLFW30", L"Kvarnlo");
    std::printf("%s\n", !window ? "none" : ::IsIconic(window) ? "iconic" : "shown");
    return 0;
  }
  wchar_t title[256] = L"";
  if (HWND window = ::GetForegroundWindow()) ::GetWindowTextW(window, title, 256);
  char utf8[1024] = "";
  ::WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%s\n", utf8);
  return 0;
}
