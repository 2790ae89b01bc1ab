// The "Starta med datorn" check box: what the log-on entry was last seen to be, and whether a
// worker is at it.
#pragma once

namespace kvarnlo {

struct LogonPart {
  /// The system starts the program at log-on, as far as the last look at its entry showed; the
  /// settings file knows nothing of it.
  bool start_at_logon = false;
  /// A worker is reading or changing the log-on entry: the check box waits for it.
  bool busy = false;
};

}  // namespace kvarnlo
