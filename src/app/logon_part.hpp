// The "Starta när jag loggar in" check box: what the log-on entry was last seen to be, and whether
// a worker is at it.
#pragma once

#include "app/logon_start.hpp"

namespace kvarnlo {

struct AppState;

struct LogonPart {
  /// The system starts the program at log-on, as far as the last look at its entry showed; the
  /// settings file knows nothing of it.
  bool start_at_logon = false;
  /// A worker is reading or changing the log-on entry: the check box waits for it.
  bool busy = false;
};

/// Starts a worker that carries out the request on the log-on entry, unless one runs already.
/// Asking for on or off shows that state at once; the worker's answer has the last word.
void start_logon_request(AppState& state, LogonRequest request);

}  // namespace kvarnlo
