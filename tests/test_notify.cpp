// The notification really crosses D-Bus: a private session bus with a small notification server
// that can offer actions and report a click on a notice.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "platform/notify.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

// Sends notices through show_desktop_notification to a small server on a D-Bus daemon of its own
// and checks what arrives. The server has to exist before a notice is sent, since its constructor
// starts the daemon and points the session bus address at it. A second thread answers the calls
// and stores each Notify as one line of text under a mutex, while the test thread polls for those
// lines. Clicks go the other way, as signals sent from the test thread over the server's
// connection. The argument types in this XML must agree with the format strings that unpack and
// answer the calls.
constexpr const char* INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

/// A notification server on a private session bus; it lists `capabilities`, or has no
/// GetCapabilities at all (an old server) when that is null.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(const char* const* capabilities) : capabilities_(capabilities) {
    // With --fork the started process ends once it has printed the address and the pid, so pclose
    // returns while the daemon lives on. The pid is then the one handle left for stopping it.
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char pid_text[32] = {};
    if (!daemon || !std::fgets(address_, sizeof address_, daemon) ||
        !std::fgets(pid_text, sizeof pid_text, daemon))
      ADD_FAILURE() << "no dbus-daemon";
    if (daemon) ::pclose(daemon);
    // fgets keeps the line break, which would otherwise become part of the address.
    address_[std::strcspn(address_, "\n")] = '\0';
    daemon_pid_ = std::atoi(pid_text);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_, 1);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { serve(); });
    // Waits up to 5 seconds (500 times 10 ms) until the server owns its name, so a notice sent
    // right after construction finds it.
    for (int i = 0; i < 500 && !ready_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The order matters: the loop ends, the thread closes its connection and is joined, and only
  // then are the loop and context released and the daemon stopped.
  ~FakeNotificationServer() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    // The pid stays 0 when no daemon started, and kill with 0 would signal the test's own process
    // group.
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
  }

  /// "app|summary|body|icon|actions joined by commas" of every Notify call, waiting a while for
  /// `count` of them.
  std::vector<std::string> calls(std::size_t count = 1) {
    // Gives up after about 10 seconds and returns what has come, so callers check the size before
    // they read an element.
    for (int i = 0; i < 1000; ++i) {
      {
        // The inner block frees the lock before the sleep; held any longer, it would keep on_call
        // from storing the awaited call.
        std::lock_guard lock(mutex_);
        if (calls_.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex_);
    return calls_;
  }

  /// The server's signal for a click on notice `id`.
  void click(guint32 id, const char* action) {
    // Sent on the connection that owns the notification name, which is what sets it apart from
    // click_as_stranger.
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action), nullptr);
    // Emitting just queues the signal; the flush sends it before the test goes on.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  // The first notice gets 7, the next 8. Starting above 1 means a client has to use the id from
  // the reply instead of counting for itself.
  static constexpr guint32 FIRST_ID = 7;

  /// Another program on the same bus sends the server's signal for notice `id`.
  void click_as_stranger(guint32 id) {
    // A connection of its own has another unique name on the bus. Path, interface, signal and id
    // are those of a real click, so the sender is the one difference.
    GDBusConnection* stranger = g_dbus_connection_new_for_address_sync(
        address_,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(stranger, nullptr);
    g_dbus_connection_emit_signal(stranger, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
    g_dbus_connection_close_sync(stranger, nullptr, nullptr);
    g_object_unref(stranger);
  }

 private:
  // Runs on the server thread. Each path answers the invocation once; a call left unanswered would
  // keep its sender waiting.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer user) {
    auto* self = static_cast<FakeNotificationServer*>(user);
    if (std::string(method) == "GetCapabilities") {
      if (!self->capabilities_) {
        // The XML declares GetCapabilities for every server, so an old one is imitated by the
        // error that a missing method gives.
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", const_cast<char**>(self->capabilities_)));
      return;
    }
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    // The & strings are borrowed from params and need no freeing, while the actions iterator and
    // the hints are owned here and released below.
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    // The icon is moved behind the body, and the replaced id and the timeout are left out. Without
    // icon and actions the line ends in "||".
    std::string call = std::string(app) + "|" + summary + "|" + body + "|" + icon + "|";
    const char* action = nullptr;
    for (bool first = true; g_variant_iter_loop(actions, "&s", &action); first = false)
      call += (first ? "" : ",") + std::string(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    guint32 id = 0;
    {
      // Storing the call and deriving its id under one lock ties the id to the call's place in the
      // list: the second call gets 7 + 2 - 1 = 8.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(call);
      id = FIRST_ID + static_cast<guint32>(self->calls_.size()) - 1;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  void serve() {
    // Must come before the connection and the registration: GDBus delivers calls to the context
    // that is the thread's default when the object is registered.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A private connection, not the one GLib shares within a process, so server and client are
    // separate peers although they run in one program. The message bus flag makes it register with
    // the daemon, which it needs to own a name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // Notify behind it.
    g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
    // Set after bus_ is in place and the name request is answered; the constructor waits for it,
    // so click can use bus_ from the test thread. A call that arrives before the loop runs waits
    // in the context.
    ready_ = true;
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
  }

  // Not copied: the array must outlive the server and end with a null pointer.
  const char* const* capabilities_;
  char address_[512] = {};
  pid_t daemon_pid_ = 0;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::atomic<bool> ready_{false};
  // Started in the constructor's body, when the mutex and the list declared below it already
  // exist.
  std::thread thread_;
  // Guards calls_, which the server thread extends and the test thread copies.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

void announce(int count) {
  show_desktop_notification("Kvarnlo",
                            std::to_string(count) + " nya jobbannonser i dina valda kommuner");
}

TEST(DesktopNotification, ArrivesOnTheSessionBus) {
  // An old server without GetCapabilities, and one that does not take actions: no action offered.
  static const char* const NO_ACTIONS[] = {"body", nullptr};
  // The cast gives both elements one type, so the list can hold the null that stands for an old
  // server. Each pass has a new daemon and address; a notice still sent to the former bus would
  // leave calls empty.
  for (const char* const* capabilities : {static_cast<const char* const*>(nullptr), NO_ACTIONS}) {
    FakeNotificationServer server(capabilities);
    announce(12);
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Kvarnlo|Kvarnlo|12 nya jobbannonser i dina valda kommuner||");
  }
}

TEST(DesktopNotification, BodyIsEscapedOnlyForServersThatReadMarkup) {
  static const char* const MARKUP[] = {"body", "body-markup", nullptr};
  static const char* const PLAIN[] = {"body", nullptr};
  const std::string body = "2 nya jobbannonser\nBygg & <b>Co</b> – Kiruna > Gällivare";
  // The ampersand has to be escaped before the angle brackets or in the same pass: otherwise "<"
  // would arrive as "&amp;lt;" instead of "&lt;". The line break and the dash pass through
  // unchanged.
  struct Case {
    const char* const* capabilities;
    std::string received;
  } cases[] = {
      {MARKUP, "2 nya jobbannonser\nBygg &amp; &lt;b&gt;Co&lt;/b&gt; – Kiruna &gt; Gällivare"},
      {PLAIN, body},
  };
  for (const auto& c : cases) {
    FakeNotificationServer server(c.capabilities);
    show_desktop_notification("Kvarnlo", body);
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Kvarnlo|Kvarnlo|" + c.received + "||");
  }
}

TEST(DesktopNotification, ClickOnTheNoticeCallsTheHandler) {
  static const char* const WITH_ACTIONS[] = {"body", "actions", nullptr};
  // Atomic because the handler may run on another thread than the one that polls it.
  std::atomic<int> clicks{0};
  set_notification_click_handler([&clicks] { ++clicks; });
  FakeNotificationServer server(WITH_ACTIONS);
  announce(2);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            "Kvarnlo|Kvarnlo|2 nya jobbannonser i dina valda kommuner||default,Öppna Kvarnlo");

  // Another program's notice, another action on ours, and the click signal on ours sent by
  // anyone but the server, are not ours to answer.
  server.click(FakeNotificationServer::FIRST_ID + 40, "default");
  server.click(FakeNotificationServer::FIRST_ID, "other");
  server.click_as_stranger(FakeNotificationServer::FIRST_ID);
  // That nothing happens can be shown only by waiting, so wrongly accepted signals get 300 ms to
  // arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(clicks, 0);
  server.click(FakeNotificationServer::FIRST_ID, "default");
  for (int i = 0; i < 500 && clicks == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly one: a late answer to any of the three earlier signals would show up here as a higher
  // count.
  EXPECT_EQ(clicks, 1);
  // The handler refers to the local counter, so it is removed before the counter goes away.
  set_notification_click_handler(nullptr);
}

}  // namespace
}  // namespace kvarnlo
