// What the UI Automation provider and the MSAA objects share: the tree the GUI thread handed over,
// read as an immutable snapshot, and the queue of requests back to it. Both kinds of object are
// called on whatever thread the client's call arrives on, so everything here is thread-safe.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <oleacc.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/accessibility.hpp"
#include "platform/windows/uia_defs.hpp"

namespace kvarnlo::access {

/// One handed-over tree with its id index. Never changed once published.
struct Snapshot {
  AccessTree tree;
  std::unordered_map<std::uint32_t, std::int32_t> index_of;
};

/// The tree and window as they are at the moment of the call. An empty view means no bridge runs:
/// every object then answers that its element is gone.
struct View {
  std::shared_ptr<const Snapshot> snapshot;
  HWND window = nullptr;

  explicit operator bool() const { return snapshot != nullptr; }
  const AccessNode* node(std::int32_t index) const;
  /// The node's index, or -1 when the control is no longer shown.
  std::int32_t index_of(std::uint32_t id) const;
  /// True when `index` is `ancestor` or lies below it.
  bool within(std::int32_t index, std::int32_t ancestor) const;
  /// The deepest shown node under `from` whose rectangle holds the screen point, or -1.
  std::int32_t hit(std::int32_t from, double x, double y) const;

 private:
  std::int32_t hit_below(std::int32_t from, double x, double y, std::size_t depth) const;
};

View current_view();

/// What a node is called: its label; for the status line, a text announced since the tree was
/// handed over, which is a frame ahead of it.
std::wstring display_name(const View& view, std::int32_t index);

/// Queues an action for the GUI thread and wakes it. False when no bridge runs or the queue is
/// full because the GUI thread has stopped taking requests.
bool post_request(std::uint32_t id, AccessActionKind kind);

bool has_action(const AccessNode& node, AccessActionKind kind);

/// The entry points of UIAutomationCore.dll; any may be null on a system that lacks it.
struct UiaApi {
  uia::ReturnRawElementProvider return_raw_element_provider = nullptr;
  uia::HostProviderFromHwnd host_provider_from_hwnd = nullptr;
  uia::RaiseAutomationEvent raise_automation_event = nullptr;
  uia::RaisePropertyChangedEvent raise_property_changed_event = nullptr;
  uia::RaiseNotificationEvent raise_notification_event = nullptr;
  uia::ClientsAreListening clients_are_listening = nullptr;
};
const UiaApi& uia_api();

/// A new UI Automation element for the node at `index`; index 0 is the fragment root.
IRawElementProviderSimple* new_uia_element(const View& view, std::int32_t index);

/// A new MSAA object for the node at `index`; index 0 is the window's client area.
IAccessible* new_msaa_object(const View& view, std::int32_t index);

/// The MSAA child id that names a node anywhere in the tree (negative, as the ids of
/// events are), and back.
LONG msaa_child_id(std::uint32_t id);
std::int32_t index_of_msaa_child_id(const View& view, LONG child);

}  // namespace kvarnlo::access
