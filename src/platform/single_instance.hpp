// One running copy per user: a later start hands over to the running copy and ends.
#pragma once

#include <functional>

namespace kvarnlo {

enum class InstanceClaim {
  First,       // this process is the one copy: open the window
  HandedOver,  // another copy runs and brought its window forward (or hangs): end now
};

/// Claims the one running copy for this user. When another copy runs, asks it to bring its
/// window forward and returns HandedOver once it has. A copy that answers that it cannot (its
/// window is closing) or goes away meanwhile is waited for, a few seconds at most, and this start
/// becomes the one copy. Otherwise returns First and, until release_single_instance, calls
/// `on_activate` on a thread of its own whenever a later start hands over; it returns whether
/// the window will come forward. When nothing can tell (no session bus and no runtime folder),
/// returns First. `on_close`, likewise on a thread of its own, closes the window as the user
/// would: Windows' installer asks for it before it replaces the program (no one asks on Linux).
/// On Windows the process also takes the program's application id, under which the shell groups
/// its window, its notices and the Start menu shortcut.
InstanceClaim claim_single_instance(std::function<bool()> on_activate,
                                    std::function<void()> on_close);

/// Gives up the claim (bus name, lock file, mutex) as soon as the window is closed, so that a
/// new start opens its own window while this copy still finishes its saves; later starts are
/// refused from now on. Nothing where this copy holds no claim.
void release_single_instance();

}  // namespace kvarnlo
