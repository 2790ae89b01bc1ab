// One running copy per user: a later start hands over to the running copy and ends.
#pragma once

#include <functional>

namespace kvarnlo {

enum class InstanceClaim {
  First,       // this process is the one copy: open the window
  HandedOver,  // another copy runs and was asked to come forward: end now
};

/// Claims the one running copy for this user. When another copy runs, asks it to bring its
/// window forward and returns HandedOver. Otherwise returns First and, for the rest of the run,
/// calls `on_activate` on a thread of its own whenever a later start hands over. When nothing can
/// tell (no session bus and no runtime folder), returns First.
InstanceClaim claim_single_instance(std::function<void()> on_activate);

}  // namespace kvarnlo
