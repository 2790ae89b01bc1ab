// The "Starta när jag loggar in" check box: the request on the log-on entry, carried out on a
// worker.
#include "app/logon_part.hpp"

#include <utility>

#include "app/app_state.hpp"

namespace kvarnlo {

void start_logon_request(AppState& state, LogonRequest request) {
  if (!state.env.logon_entry || state.logon.busy) return;
  state.logon.busy = true;
  const bool was_on = state.logon.start_at_logon;
  if (request != LogonRequest::Check) state.logon.start_at_logon = request == LogonRequest::On;
  auto work = [sender = state.sender, entry = state.env.logon_entry, request] {
    sender.send(LogonEntryState{entry(request)});
  };
  if (!state.env.spawn(work)) {
    // Nothing changed: the box goes back to what the entry was.
    state.sender.send(
        LogonEntryState{{was_on, fill(TR("Kunde inte ändra start vid inloggning: {error}"),
                                      {{"error", TR("kunde inte starta en bakgrundstråd")}})}});
  }
}

}  // namespace kvarnlo
