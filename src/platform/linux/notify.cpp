// Freedesktop notification over the session D-Bus. Each notice is sent from a short-lived thread
// because the call is synchronous and a hung notification service could otherwise stall the
// window; a GLib thread of its own listens for the click on a notice (ActionInvoked).
#include "platform/notify.hpp"

#include <gio/gio.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/linux/session_bus.hpp"

namespace kvarnlo {
namespace {

constexpr int CALL_TIMEOUT_MS = 25000;
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char OBJECT_PATH[] = "/org/freedesktop/Notifications";
// A click on the notice itself; servers that show it as a button use the label.
constexpr char DEFAULT_ACTION[] = "default";
constexpr char DEFAULT_ACTION_LABEL[] = "Öppna Kvarnlo";

struct Listener {
  std::mutex mutex;
  std::function<void()> on_click;
  GDBusConnection* bus = nullptr;  // private: a lost bus must not end the program
  std::set<guint32> shown;         // notices of ours that carry the default action
};

Listener& listener() {
  static Listener* instance = new Listener;  // threads may still use it while the process ends
  return *instance;
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
               GVariant* params, gpointer) {
  Listener& l = listener();
  std::function<void()> click;
  {
    const std::lock_guard lock(l.mutex);
    guint32 id = 0;
    if (std::string_view(name) == "ActionInvoked") {
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &id, &action);
      if (std::string_view(action) != DEFAULT_ACTION || !l.shown.erase(id)) return;
      click = l.on_click;
    } else {
      g_variant_get(params, "(uu)", &id, nullptr);
      l.shown.erase(id);
    }
  }
  if (click) click();
}

/// The listening connection, made (again, after the bus went away) on first use; null without a
/// session bus. The signals are dispatched on a GLib thread that lives as long as the connection.
GDBusConnection* listening_bus() {
  Listener& l = listener();
  const std::lock_guard lock(l.mutex);
  if (l.bus && !g_dbus_connection_is_closed(l.bus)) return G_DBUS_CONNECTION(g_object_ref(l.bus));
  if (l.bus) g_clear_object(&l.bus);
  l.shown.clear();
  SessionBus bus = open_session_bus([](GDBusConnection* connection) {
    for (const char* name : {"ActionInvoked", "NotificationClosed"})
      g_dbus_connection_signal_subscribe(connection, SERVICE, SERVICE, name, OBJECT_PATH, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
  });
  if (!bus.connection) return nullptr;
  if (!dispatch_session_bus(bus)) {
    close_session_bus(bus);
    return nullptr;
  }
  g_main_context_unref(bus.context);  // the dispatching thread holds its own
  l.bus = bus.connection;
  return G_DBUS_CONNECTION(g_object_ref(l.bus));
}

/// What the server says it can do, of what matters here.
struct Capabilities {
  bool actions = false;      // the default action is only offered where it takes actions
  bool body_markup = false;  // the body is read as markup: & < > must be escaped
};

/// The server's capabilities; none when it does not answer.
Capabilities server_capabilities(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, SERVICE, OBJECT_PATH, SERVICE, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  g_clear_error(&error);
  Capabilities found;
  if (!reply) return found;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const char* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    const std::string_view name(capability);
    if (name == "actions") found.actions = true;
    if (name == "body-markup") found.body_markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return found;
}

/// `text` with & < > as entities, so that a headline's own "<b>" shows as it is written.
std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

void send_notification(const std::string& title, const std::string& body,
                       const std::string& open_label) {
  GDBusConnection* bus = listening_bus();
  if (!bus) return;
  const Capabilities capabilities = server_capabilities(bus);
  const bool actions = capabilities.actions;
  const std::string shown_body = capabilities.body_markup ? escape_markup(body) : body;
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  if (actions) {
    g_variant_builder_add(&action_list, "s", DEFAULT_ACTION);
    g_variant_builder_add(&action_list, "s",
                          open_label.empty() ? DEFAULT_ACTION_LABEL : open_label.c_str());
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, SERVICE, OBJECT_PATH, SERVICE, "Notify",
      g_variant_new("(susssasa{sv}i)", "Kvarnlo", 0u, "", title.c_str(), shown_body.c_str(),
                    &action_list, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply && actions) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    Listener& l = listener();
    const std::lock_guard lock(l.mutex);
    l.shown.insert(id);
  }
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_object_unref(bus);
}

}  // namespace

void show_desktop_notification(std::string title, std::string body, std::string open_label) {
  try {
    std::thread([title = std::move(title), body = std::move(body),
                 open_label = std::move(open_label)] {
      send_notification(title, body, open_label);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no notification: it is only ever a courtesy.
  }
}

std::size_t notice_body_limit() { return 1000; }

void set_notification_click_handler(std::function<void()> on_click) {
  Listener& l = listener();
  const std::lock_guard lock(l.mutex);
  l.on_click = std::move(on_click);
}

void end_desktop_notifications() {}

}  // namespace kvarnlo
