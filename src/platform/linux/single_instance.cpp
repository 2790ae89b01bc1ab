// One copy per user on Linux: the application id as a name on the session bus, whose owner
// answers org.freedesktop.Application.Activate; where there is no bus, a lock file in the
// runtime folder.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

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
// A closing copy gives its name up within moments; a new start waits this long for it.
constexpr auto CLOSING_COPY_WAIT = std::chrono::seconds(5);
constexpr auto CLAIM_RETRY_PAUSE = std::chrono::milliseconds(50);
constexpr int RELEASE_TIMEOUT_MS = 2000;
constexpr guint32 DO_NOT_QUEUE = 4;   // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 PRIMARY_OWNER = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER

enum class BusClaim { Owner, Taken, NoBus };

struct Service {
  std::function<bool()> on_activate;
  std::atomic<bool> released{false};
};

// What this copy holds for the run, given up by release_single_instance. Both set on the
// starting thread before any later start can reach them.
GDBusConnection* claimed_bus = nullptr;  // the connection that owns the name
Service* claimed_service = nullptr;
int lock_fd = -1;

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer user) {
  auto* service = static_cast<Service*>(user);
  // A copy whose window is closing says so: the new start then waits for the name instead of
  // ending with no window at all.
  if (std::string_view(method) == "Activate" && (service->released || !service->on_activate())) {
    g_dbus_method_invocation_return_dbus_error(invocation, "se.kvarnlo.Kvarnlo.Error.Closing",
                                               "Kvarnlo stängs");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

/// RequestName's answer: the name is ours, another connection holds it, or no answer.
BusClaim request_name(GDBusConnection* connection) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", APP_ID, DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_clear_error(&error);
  if (!reply) return BusClaim::NoBus;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == PRIMARY_OWNER ? BusClaim::Owner : BusClaim::Taken;
}

/// Asks the name's owner to come forward: true once it did, or when it does not answer in time
/// (a hung copy is not waited for); false when it refused (closing) or is gone.
bool activate_owner(GDBusConnection* connection) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      connection, APP_ID, OBJECT_PATH, INTERFACE, "Activate", g_variant_new("(a{sv})", nullptr),
      nullptr, G_DBUS_CALL_FLAGS_NONE, ACTIVATE_TIMEOUT_MS, nullptr, &error);
  const bool done = answer || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  if (answer) g_variant_unref(answer);
  g_clear_error(&error);
  return done;
}

/// On a private connection, the object registered first so that a later start finds it as soon
/// as the name is ours.
BusClaim claim_on_bus(std::function<bool()> on_activate) {
  auto* service = new Service{std::move(on_activate)};  // lives as long as the process
  SessionBus bus = open_session_bus([service](GDBusConnection* connection) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, OBJECT_PATH, info->interfaces[0], &vtable,
                                      service, nullptr, nullptr);
    g_dbus_node_info_unref(info);
  });
  if (!bus.connection) {
    delete service;  // never registered: nobody can call it
    return BusClaim::NoBus;
  }
  const auto give_up = std::chrono::steady_clock::now() + CLOSING_COPY_WAIT;
  BusClaim claim = request_name(bus.connection);
  while (claim == BusClaim::Taken && !activate_owner(bus.connection) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(CLAIM_RETRY_PAUSE);
    claim = request_name(bus.connection);
  }
  if (claim != BusClaim::Owner) {
    // The connection was never dispatched, so no call reached the object; closed, none will.
    close_session_bus(bus);
    delete service;
    return claim;
  }
  // Answer later starts until the window closes; the connection goes with the process.
  // Without a thread this is still the one copy; a later start just cannot bring the window
  // forward.
  dispatch_session_bus(bus);
  claimed_bus = bus.connection;
  claimed_service = service;
  return claim;
}

/// Held for the whole run: catches a copy in a session without a bus, or with another bus.
bool take_runtime_lock() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return true;
  const std::string path = std::string(runtime) + "/" + APP_ID + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd = fd;  // stays open until the window closes: the lock
    return true;
  }
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  return !taken;
}

}  // namespace

InstanceClaim claim_single_instance(std::function<bool()> on_activate, std::function<void()>) {
  if (claim_on_bus(std::move(on_activate)) == BusClaim::Taken) return InstanceClaim::HandedOver;
  if (!take_runtime_lock()) {
    // The running copy has no bus to be reached by: say why nothing new opens.
    std::fputs("Kvarnlo körs redan.\n", stderr);
    return InstanceClaim::HandedOver;
  }
  return InstanceClaim::First;
}

void release_single_instance() {
  if (claimed_service) claimed_service->released = true;
  if (claimed_bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        claimed_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", APP_ID), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        RELEASE_TIMEOUT_MS, nullptr, &error);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    claimed_bus = nullptr;  // the connection itself goes with the process
  }
  if (lock_fd >= 0) {
    ::close(lock_fd);
    lock_fd = -1;
  }
}

}  // namespace kvarnlo
