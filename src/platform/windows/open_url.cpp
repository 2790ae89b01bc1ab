// ShellExecuteW on a short-lived thread: the shell may take a while to start a browser, and the
// frame must not wait for it.
#include "platform/open_url.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <system_error>
#include <thread>

#include "platform/windows/wide.hpp"

namespace kvarnlo {
namespace {

void open_now(const std::wstring& url) {
  // The shell wants COM on the calling thread; ShellExecute's documentation asks for this mode.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace

void open_url(const std::string& url) {
  std::wstring wide = widen(url);
  if (wide.empty()) return;
  try {
    std::thread([wide = std::move(wide)] { open_now(wide); }).detach();
  } catch (const std::system_error&) {
    // No thread, no browser: the click is simply lost.
  }
}

}  // namespace kvarnlo
