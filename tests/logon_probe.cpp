// Carries out one request on this system's log-on entry for this program, as the check box does,
// and prints the entry's state ("on" or "off") and any error on the next line: the Wine test reads
// the Run value back with `reg query`. With "wait" after the request it first waits for a line on
// its input, in which time the Linux test replaces its file, as an upgrade does.
#include <cstdio>
#include <cstring>

#include "app/logon_start.hpp"

int main(int argc, char** argv) {
  using namespace kvarnlo;
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "wait") == 0)) return 2;
  LogonRequest request = LogonRequest::Check;
  if (std::strcmp(argv[1], "on") == 0)
    request = LogonRequest::On;
  else if (std::strcmp(argv[1], "off") == 0)
    request = LogonRequest::Off;
  else if (std::strcmp(argv[1], "check") != 0)
    return 2;
  if (argc == 3) {
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 2;
  }
  const LogonOutcome outcome = carry_out_logon_request(request);
  std::printf("%s\n%s\n", outcome.on ? "on" : "off", outcome.error.c_str());
  return 0;
}
