// A private connection to the session bus whose signals and method calls arrive on a GLib context
// of its own. Private, because the shared connection ends the program when the bus goes away.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace kvarnlo {

struct SessionBus {
  GDBusConnection* connection = nullptr;  // owned; null without a session bus
  GMainContext* context = nullptr;        // owned; what the connection delivers on
};

/// True where a session bus is announced: by its address in the environment or by the socket in
/// the runtime folder that systemd's user session makes. Without one, GLib and libdbus would start
/// a bus of their own through dbus-launch, which costs start-up time, outlives the program and
/// serves nobody: no notification server or screen reader listens there.
bool session_bus_reachable();

/// Connects, and runs `prepare`, with the bus's own context as this thread's default, so that the
/// signals `prepare` subscribes to and the objects it registers are delivered on that context.
/// Both null (and `prepare` not run) where there is no session bus to reach; none is started.
SessionBus open_session_bus(const std::function<void(GDBusConnection*)>& prepare);

/// Delivers the bus's signals and calls on a thread of its own until the connection closes; the
/// thread holds its own reference to the context. False where no thread could be made.
bool dispatch_session_bus(const SessionBus& bus);

/// Closes the connection and drops both references.
void close_session_bus(SessionBus& bus);

}  // namespace kvarnlo
