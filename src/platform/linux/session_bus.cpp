// Private session-bus connections, each delivering on a GLib context of its own.
#include "platform/linux/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace kvarnlo {

bool session_bus_reachable() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

SessionBus open_session_bus(const std::function<void(GDBusConnection*)>& prepare) {
  if (!session_bus_reachable()) return {};
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return {};
  }
  // Made with the context as the thread's default, so that the end of the connection ("closed")
  // is delivered there too.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  g_clear_error(&error);
  if (connection) prepare(connection);
  g_main_context_pop_thread_default(context);
  if (!connection) {
    g_main_context_unref(context);
    return {};
  }
  return {connection, context};
}

bool dispatch_session_bus(const SessionBus& bus) {
  GMainContext* context = g_main_context_ref(bus.context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Ends when the connection closes; the loop then has nothing more to deliver.
  const gulong on_closed =
      g_signal_connect_swapped(bus.connection, "closed", G_CALLBACK(g_main_loop_quit), loop);
  try {
    std::thread([context, loop] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
      g_main_loop_unref(loop);
      g_main_context_unref(context);
    }).detach();
  } catch (const std::system_error&) {
    g_signal_handler_disconnect(bus.connection, on_closed);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    return false;
  }
  return true;
}

void close_session_bus(SessionBus& bus) {
  if (bus.connection) {
    g_dbus_connection_close_sync(bus.connection, nullptr, nullptr);
    g_clear_object(&bus.connection);
  }
  if (bus.context) {
    g_main_context_unref(bus.context);
    bus.context = nullptr;
  }
}

}  // namespace kvarnlo
