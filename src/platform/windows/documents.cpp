// The Documents folder on Windows: the known folder FOLDERID_Documents, else the profile folder.
// Files through wide-path Win32 calls.
#include "platform/documents.hpp"

#include <algorithm>

#include "platform/open_url.hpp"
#include "platform/windows/known_folder.hpp"  // brings windows.h
#include "platform/windows/wide.hpp"

namespace kvarnlo {

std::optional<std::filesystem::path> documents_folder() {
  std::error_code ec;
  if (auto folder = known_folder(FOLDERID_Documents);
      folder && std::filesystem::is_directory(*folder, ec))
    return folder;
  return known_folder(FOLDERID_Profile);
}

NewFile write_new_file(const std::filesystem::path& path, std::string_view contents) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists
                                                                       : NewFile::failed;
  }
  bool ok = true;
  while (ok && !contents.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
    DWORD written = 0;
    ok = ::WriteFile(file, contents.data(), chunk, &written, nullptr) && written > 0;
    if (ok) contents.remove_prefix(written);
  }
  ok = ok && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  if (ok) return NewFile::written;
  ::DeleteFileW(path.c_str());
  return NewFile::failed;
}

bool move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void open_folder(const std::filesystem::path& folder) { open_url(narrow(folder.wstring())); }

}  // namespace kvarnlo
