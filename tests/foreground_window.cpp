// Prints the title of the window Windows has in the foreground (empty when none): the Wine test
// of one copy per user checks which window a second start brought forward.
#include <windows.h>

#include <cstdio>

int main() {
  wchar_t title[256] = L"";
  if (HWND window = ::GetForegroundWindow()) ::GetWindowTextW(window, title, 256);
  char utf8[1024] = "";
  ::WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%s\n", utf8);
  return 0;
}
