// Atomic file replacement on Windows: a new file beside the target, FlushFileBuffers, then
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Paths stay UTF-16.
#include "platform/atomic_file.hpp"

#include <windows.h>

#include <atomic>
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
  std::wstring temp;
  HANDLE file = create_temporary(folder, path.filename().wstring(), attributes, temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = write_all(file, contents) && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  if (ok && fault.stop_before_rename) return false;  // the temporary file stays, as after a crash
  if (ok)
    ok = ::MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace kvarnlo
