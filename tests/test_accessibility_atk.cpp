// The AT-SPI bridge really crosses D-Bus: a private session bus starts the accessibility bus, a
// client reads this process's tree through pyatspi as Orca does, and the test's thread stands
// for the GUI thread: it hands trees over and takes the client's actions.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.hpp"

namespace kvarnlo {
namespace {

// Prints what it reads, toggles "Uppsala", then prints the events that follow.
constexpr const char* CLIENT = R"(
import pyatspi, sys, time
from gi.repository import GLib
events = []
def on_event(e):
    events.append(f"{e.type}|{e.source.name}|{e.detail1}|{e.any_data if isinstance(e.any_data, str) else ''}")
pyatspi.Registry.registerEventListener(on_event, "object:state-changed:checked",
                                       "object:state-changed:showing", "object:children-changed")
def pump(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not GLib.MainContext.default().iteration(False):
            time.sleep(0.01)
app = None
for _ in range(500):
    app = next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Kvarnlo"), None)
    if app: break
    pump(0.02)
frame = app[0]
print("app", app.getRoleName(), "|", frame.getRoleName(), frame.name, flush=True)
for child in frame:
    states = child.getState()
    extents = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("child", child.getRoleName(), "|", child.name, "|",
          "checkable" if states.contains(pyatspi.STATE_CHECKABLE) else "-",
          "checked" if states.contains(pyatspi.STATE_CHECKED) else "-",
          "showing" if states.contains(pyatspi.STATE_SHOWING) else "-",
          extents.x, extents.y, extents.width, flush=True)
box = frame[1]
print("action", box.queryAction().getName(0), box.queryAction().doAction(0), flush=True)
for _ in range(500):
    pump(0.02)
    if any(e.startswith("object:state-changed:showing") for e in events) and frame.childCount == 3: break
for e in events:
    print("event", e, flush=True)
print("children", frame.childCount, flush=True)
)";

AccessNode node(std::uint32_t id, AccessRole role, std::string name, std::uint16_t states,
                std::vector<AccessActionKind> actions, float x) {
  AccessNode n;
  n.id = id;
  n.role = role;
  n.name = std::move(name);
  n.states = states;
  n.actions = std::move(actions);
  n.x = x;
  n.y = 40;
  n.width = 100;
  n.height = 20;
  n.parent = 0;
  return n;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

TEST(ScreenReaderBridge, ServesTheHandedOverTreeAndQueuesActions) {
  if (::access("/usr/lib/python3/dist-packages/pyatspi", F_OK) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed";
  FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(daemon, nullptr);
  char address[512] = {}, pid_text[32] = {};
  ASSERT_TRUE(std::fgets(address, sizeof address, daemon));
  ASSERT_TRUE(std::fgets(pid_text, sizeof pid_text, daemon));
  ::pclose(daemon);
  address[std::strcspn(address, "\n")] = '\0';
  const pid_t daemon_pid = std::atoi(pid_text);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ::unsetenv("DISPLAY");  // the bus is found through the session bus, not an X property

  AccessTree tree;
  AccessNode window = node(1, AccessRole::window, "Kvarnlo", 0, {}, 0);
  window.parent = -1;
  window.children = {1, 2, 3};
  tree.nodes = {window,
                node(2, AccessRole::push_button, "Spara inställningar", ACCESS_FOCUSABLE,
                     {AccessActionKind::press}, 10),
                node(3, AccessRole::check_box, "Uppsala", ACCESS_CHECKABLE | ACCESS_FOCUSABLE,
                     {AccessActionKind::toggle}, 120),
                node(4, AccessRole::status, "Laddar kommuner ...", 0, {}, 230)};
  std::atomic<int> wakes{0};
  ASSERT_TRUE(start_accessibility("Kvarnlo", nullptr, [&] { ++wakes; }));

  // The client runs while this thread serves it as the GUI thread would.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<bool> done{false};
  char script[] = "/tmp/kvarnlo-a11y-client-XXXXXX";
  const int fd = ::mkstemp(script);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, CLIENT, std::strlen(CLIENT)), static_cast<ssize_t>(std::strlen(CLIENT)));
  ::close(fd);
  std::thread reader([&] {
    const std::string command = "/usr/bin/python3 " + std::string(script) + " 2>&1";
    FILE* client = ::popen(command.c_str(), "r");
    char line[1024];
    while (client && std::fgets(line, sizeof line, client)) {
      line[std::strcspn(line, "\n")] = '\0';
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    }
    if (client) ::pclose(client);
    done = true;
  });
  bool wanted_before_asked = accessibility_wanted();
  bool handed_over = false;
  std::vector<AccessRequest> requests;
  for (int i = 0; i < 3000 && !done; ++i) {
    if (accessibility_wanted() && !handed_over) {  // the first question: build and hand over
      publish_access_tree(tree);
      handed_over = true;
    }
    for (const AccessRequest& r : take_access_requests()) {
      requests.push_back(r);
      tree.nodes[2].states |= ACCESS_CHECKED;  // the tick, as the GUI thread applies it
      publish_access_tree(tree);
      announce_status("Hämtar annonser ...");
      tree.nodes.pop_back();  // and then a node goes away
      tree.nodes[0].children.pop_back();
      publish_access_tree(tree);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ::unlink(script);
  stop_accessibility();
  ::kill(daemon_pid, SIGTERM);

  EXPECT_FALSE(wanted_before_asked);
  EXPECT_TRUE(handed_over);
  EXPECT_GT(wakes, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, 3u);
  EXPECT_EQ(requests[0].kind, AccessActionKind::toggle);
  const std::string expected[] = {
      "app application | frame Kvarnlo",
      "child push button | Spara inställningar | - - showing 10 40 100",
      "child check box | Uppsala | checkable - showing 120 40 100",
      "child status bar | Laddar kommuner ... | - - showing 230 40 100",
      "child notification |  | - - - 0 0 0",  // nothing said yet
      "action toggle True",
      "event object:state-changed:checked|Uppsala|1|",
      "event object:state-changed:showing|Hämtar annonser ...|1|",  // the notice, spoken
      "children 3",                                                 // two nodes and the notice
  };
  for (const std::string& line : expected) EXPECT_TRUE(has_line(lines, line)) << line;
  if (HasFailure())
    for (const std::string& line : lines) ADD_FAILURE() << "client: " << line;
}

}  // namespace
}  // namespace kvarnlo
