// A window that only takes messages, on a thread of its own that runs them for the rest of the
// process: for services that must hear the system or other processes while the GUI thread sleeps.
#pragma once

#include <windows.h>

namespace kvarnlo {

enum class MessageWindowKind {
  MessageOnly,  // found by its class under HWND_MESSAGE; hears no broadcasts
  Hidden,       // top-level but never shown, so that it hears broadcasts such as "TaskbarCreated"
};

/// Registers `class_name` with `window_proc`, makes the window on a thread of its own and waits
/// until it exists. Null where the thread or the window could not be made.
HWND start_message_window(const wchar_t* class_name, WNDPROC window_proc, MessageWindowKind kind);

}  // namespace kvarnlo
