// The shell's known folders (Roaming, Local, Documents …) as paths.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shlobj.h>
// clang-format on

#include <filesystem>
#include <optional>

namespace kvarnlo {

/// The known folder `id`; nothing when the shell has none for this user.
std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id);

}  // namespace kvarnlo
