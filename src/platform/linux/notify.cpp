// Freedesktop notification over the session D-Bus, sent from a short-lived thread because the
// call is synchronous and a hung notification service could otherwise stall the window.
#include "platform/notify.hpp"

#include <gio/gio.h>

#include <thread>

namespace kvarnlo {
namespace {

constexpr int CALL_TIMEOUT_MS = 25000;

void send_notification(const std::string& title, const std::string& body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Kvarnlo", 0u, "", title.c_str(), body.c_str(), nullptr,
                    nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_object_unref(bus);
}

}  // namespace

void show_desktop_notification(std::string title, std::string body) {
  try {
    std::thread([title = std::move(title), body = std::move(body)] {
      send_notification(title, body);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no notification: it is only ever a courtesy.
  }
}

}  // namespace kvarnlo
