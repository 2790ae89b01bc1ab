// Atomic file replacement on Windows: a new file beside the target, FlushFileBuffers, then
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, retried while another
// program briefly holds either file. Paths stay UTF-16.
#include "platform/atomic_file.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>

namespace kvarnlo {
namespace {

// Attributes the new file inherits from the one it replaces; read-only never gets this far.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// Antivirus scanners and the search indexer open a freshly written file for a moment; a replace
// that meets one of them is tried again for this long before the save is given up.
constexpr ULONGLONG REPLACE_RETRY_MS = 2000;

// A temporary file older than this belongs to no running save, whatever its process id says.
constexpr ULONGLONG STALE_AFTER_MS = 3600ull * 1000;

bool process_runs(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool runs = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

/// Removes temporary files for `stem` left by saves that were killed: those of processes that no
/// longer run, and any older than an hour. Another running copy's file in progress stays.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::wstring& stem) {
  const std::wstring start = L"." + stem + L".";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder / (start + L"*.tmp")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const DWORD self = ::GetCurrentProcessId();
  FILETIME now_time;
  ::GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const ULONGLONG now = ticks(now_time);
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The rest must be "<pid>.<counter>.tmp", as create_temporary names them.
    const std::wstring_view name(found.cFileName);
    if (!name.starts_with(start) || !name.ends_with(L".tmp")) continue;
    const std::wstring_view rest = name.substr(start.size(), name.size() - start.size() - 4);
    const std::size_t dot = rest.find(L'.');
    if (dot == 0 || dot == std::wstring_view::npos || dot + 1 == rest.size()) continue;
    const auto digits = [](std::wstring_view text) {
      return std::all_of(text.begin(), text.end(),
                         [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    if (!digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)) || dot > 10) continue;
    const unsigned long long pid =
        std::wcstoull(std::wstring(rest.substr(0, dot)).c_str(), nullptr, 10);
    if (pid > 0xFFFFFFFFull) continue;
    const ULONGLONG written = ticks(found.ftLastWriteTime);  // in 100 ns steps
    const bool old = now > written && now - written > STALE_AFTER_MS * 10000;
    const bool gone = pid != self && !process_runs(static_cast<DWORD>(pid));
    if (gone || old) ::DeleteFileW((folder / std::wstring(name)).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

/// MoveFileExW, tried again while another program holds the target or the temporary file.
bool move_over(const std::wstring& from, const std::wstring& to) {
  const ULONGLONG deadline = ::GetTickCount64() + REPLACE_RETRY_MS;
  DWORD wait_ms = 10;
  while (true) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_LOCK_VIOLATION)
      return false;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(wait_ms, deadline - now)));
    wait_ms = std::min<DWORD>(wait_ms * 2, 200);
  }
}

// A name no other save (in this or another running copy) is using: CREATE_NEW refuses a clash.
HANDLE create_temporary(const std::filesystem::path& folder, const std::wstring& stem,
                        DWORD attributes, std::wstring& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = (folder / (L"." + stem + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                      std::to_wstring(counter++) + L".tmp"))
               .wstring();
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                attributes | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  return replace_file_atomically(path, contents, AtomicWriteFault{});
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const AtomicWriteFault& fault) {
  const std::wstring target = path.wstring();
  DWORD attributes = 0;
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    attributes = existing & KEPT_ATTRIBUTES;
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return false;
  }

  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
  // A killed save leaves its temporary file behind; the next save takes it away.
  remove_stale_temporaries(folder, path.filename().wstring());
  std::wstring temp;
  HANDLE file = create_temporary(folder, path.filename().wstring(), attributes, temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = write_all(file, contents) && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  if (ok && fault.stop_before_rename) return false;  // the temporary file stays, as after a crash
  if (ok) ok = move_over(temp, target);
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead result;
  // Share everything: reading must never get in the way of another program.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Only a file that is certainly absent counts as missing: a folder that cannot be seen (a
    // roaming share not yet connected) may still hold it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
    const DWORD folder_attributes = ::GetFileAttributesW(folder.c_str());
    if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
        folder_attributes != INVALID_FILE_ATTRIBUTES &&
        (folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
      result.outcome = FileRead::Outcome::Missing;
    return result;
  }
  bool ok = true;
  char buffer[65536];
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    result.contents.append(buffer, n);
  }
  ::CloseHandle(file);
  if (ok) {
    result.outcome = FileRead::Outcome::Read;
  } else {
    result.contents.clear();
  }
  return result;
}

}  // namespace kvarnlo
