// One copy per user on Linux: the application id as a name on the session bus, whose owner
// answers org.freedesktop.Application.Activate; where there is no bus, a lock file in the
// runtime folder.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/session_bus.hpp"

namespace kvarnlo {
namespace {

constexpr char APP_ID[] = "se.kvarnlo.Kvarnlo";
constexpr char OBJECT_PATH[] = "/se/kvarnlo/Kvarnlo";
constexpr char INTERFACE[] = "org.freedesktop.Application";
constexpr char INTERFACE_XML[] = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  </interface>
</node>)";
// A running copy that does not answer within this time is hung; the new start ends anyway.
constexpr int ACTIVATE_TIMEOUT_MS = 5000;
constexpr guint32 DO_NOT_QUEUE = 4;   // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 PRIMARY_OWNER = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER

enum class BusClaim { Owner, Taken, NoBus };

struct Service {
  std::function<void()> on_activate;
};

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer user) {
  if (std::string_view(method) == "Activate") static_cast<Service*>(user)->on_activate();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

/// On a private connection, the object registered first so that a later start finds it as soon
/// as the name is ours.
BusClaim claim_on_bus(std::function<void()> on_activate) {
  SessionBus bus = open_session_bus([&on_activate](GDBusConnection* connection) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    auto* service = new Service{std::move(on_activate)};  // lives as long as the process
    g_dbus_connection_register_object(connection, OBJECT_PATH, info->interfaces[0], &vtable,
                                      service, nullptr, nullptr);
    g_dbus_node_info_unref(info);
  });
  if (!bus.connection) return BusClaim::NoBus;
  GError* error = nullptr;
  BusClaim claim = BusClaim::NoBus;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", APP_ID, DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_clear_error(&error);
  if (reply) {
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    claim = result == PRIMARY_OWNER ? BusClaim::Owner : BusClaim::Taken;
  }
  if (claim == BusClaim::Taken) {
    GVariant* answer =
        g_dbus_connection_call_sync(bus.connection, APP_ID, OBJECT_PATH, INTERFACE, "Activate",
                                    g_variant_new("(a{sv})", nullptr), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, ACTIVATE_TIMEOUT_MS, nullptr, &error);
    if (answer) g_variant_unref(answer);
    g_clear_error(&error);
  }
  if (claim != BusClaim::Owner) {
    close_session_bus(bus);
    return claim;
  }
  // Answer later starts for the rest of the run; the connection and the name go with the process.
  // Without a thread this is still the one copy; a later start just cannot bring the window
  // forward.
  dispatch_session_bus(bus);
  return claim;
}

/// Held for the whole run: catches a copy in a session without a bus, or with another bus.
bool take_runtime_lock() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return true;
  const std::string path = std::string(runtime) + "/" + APP_ID + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open: the lock
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  return !taken;
}

}  // namespace

InstanceClaim claim_single_instance(std::function<void()> on_activate) {
  if (claim_on_bus(std::move(on_activate)) == BusClaim::Taken) return InstanceClaim::HandedOver;
  if (!take_runtime_lock()) {
    // The running copy has no bus to be reached by: say why nothing new opens.
    std::fputs("Kvarnlo körs redan.\n", stderr);
    return InstanceClaim::HandedOver;
  }
  return InstanceClaim::First;
}

}  // namespace kvarnlo
