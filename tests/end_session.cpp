// Ends the desktop session for the Kvarnlo window as Windows does: WM_QUERYENDSESSION, then
// WM_ENDSESSION, and the process is ended as soon as that returns. Exit status 0 when the window
// answered both; 4 when the settings file was already there before the session ended, since
// then nothing was pending and the run proves nothing.
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::wstring settings_path() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
    path = std::wstring(folder) + L"\\Kvarnlo\\settings.json";
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

int main() {
  HWND window = nullptr;
  for (int i = 0; i < 100 && !window; ++i) {
    // Shown only once it is set up, the end of the session included.
    window = FindWindowW(L"GLFW30", L"Kvarnlo");
    if (window && !IsWindowVisible(window)) window = nullptr;
    if (!window) Sleep(100);
  }
  if (!window) {
    std::puts("no Kvarnlo window");
    return 2;
  }
  if (GetFileAttributesW(settings_path().c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::puts("the settings file was written before the session ended");
    return 4;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                           &answer)) {
    std::puts("WM_QUERYENDSESSION got no answer");
    return 3;
  }
  std::printf("WM_QUERYENDSESSION answered %d\n", static_cast<int>(answer));
  const ULONGLONG start = GetTickCount64();
  if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000,
                           &answer)) {
    std::puts("WM_ENDSESSION got no answer");
    return 3;
  }
  std::printf("WM_ENDSESSION returned after %llu ms\n", GetTickCount64() - start);
  if (process) {
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  return 0;
}
