// The notification really crosses D-Bus: a private session bus with a small notification server.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "platform/notify.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

constexpr const char* INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

struct Received {
  std::mutex mutex;
  std::vector<std::string> calls;  // "app|summary|body|icon|actions"
};

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer user) {
  auto* received = static_cast<Received*>(user);
  if (std::string(method) == "Notify") {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    std::lock_guard lock(received->mutex);
    received->calls.push_back(std::string(app) + "|" + summary + "|" + body + "|" + icon + "|" +
                              std::to_string(g_variant_iter_n_children(actions)));
    g_variant_iter_free(actions);
    g_variant_unref(hints);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

TEST(DesktopNotification, ArrivesOnTheSessionBus) {
  FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(daemon, nullptr);
  char address[512] = {}, pid_text[32] = {};
  ASSERT_TRUE(std::fgets(address, sizeof address, daemon));
  ASSERT_TRUE(std::fgets(pid_text, sizeof pid_text, daemon));
  ::pclose(daemon);
  address[std::strcspn(address, "\n")] = '\0';
  const pid_t daemon_pid = std::atoi(pid_text);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);

  Received received;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::mutex ready_mutex;
  bool ready = false;
  std::thread server([&] {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                      &vtable, &received, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(ready_mutex);
      ready = true;
    }
    g_main_loop_run(loop);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
  });
  for (int i = 0; i < 500; ++i) {
    std::lock_guard lock(ready_mutex);
    if (ready) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  notify_new_ads(
      [](std::string title, std::string body) {
        show_desktop_notification(std::move(title), std::move(body));
      },
      12);
  std::vector<std::string> calls;
  for (int i = 0; i < 1000 && calls.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(received.mutex);
    calls = received.calls;
  }
  g_main_loop_quit(loop);
  server.join();
  g_main_loop_unref(loop);
  g_main_context_unref(context);
  ::kill(daemon_pid, SIGTERM);

  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "Kvarnlo|Kvarnlo|12 nya jobbannonser i dina valda kommuner||0");
}

}  // namespace
}  // namespace kvarnlo
