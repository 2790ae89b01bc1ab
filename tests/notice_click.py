#!/usr/bin/python3
"""A click on the new-ads notice brings the real program's window forward.

Run in a world of its own (own_world.sh --display --bus: a virtual display, a private session bus
and runtime folder) with a window manager that iconifies (Openbox, started here). This script is the notification server:
it owns org.freedesktop.Notifications, lists "actions", and clicks each notice it is shown.
The program starts minimised against a fake service that publishes one more ad at every check,
and with a preloaded shim that moves its boot clock 31 minutes ahead on SIGUSR1, so that the
periodic check falls due at once. Arguments: the program, the fake service, its port, the shim,
and "watched" to run with one watched search: then the first check's ad does not match it and
brings no notice, and the second check's does, and only it is named.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import checks  # noqa: E402
from checks import check, failures, pump  # noqa: E402

program, fake_service, port, clock_shim = sys.argv[1:5]
watched = sys.argv[5:6] == ["watched"]
notices = []  # (id, app name, summary, body, actions)
clicked = []

INTERFACE = Gio.DBusNodeInfo.new_for_xml("""<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>""").interfaces[0]


def wait_for(condition, seconds=20):
    return checks.wait_for(condition, seconds, step=lambda: pump(0.1))


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "kvarnlo-tests", "1", "1.2")))
    elif method == "CloseNotification":
        invocation.return_value(None)
    else:
        app, _, _, summary, body, actions, _, _ = params.unpack()
        notice = 100 + len(notices)
        notices.append((notice, app, summary, body, actions))
        invocation.return_value(GLib.Variant("(u)", (notice,)))

        def click():
            # As a notification daemon does: the signal comes from the name's owner.
            connection.emit_signal(None, "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", "ActionInvoked",
                                   GLib.Variant("(us)", (notice, "default")))
            clicked.append(notice)
            return False

        GLib.timeout_add(500, click)


def window_state(window):
    return subprocess.run(["xprop", "-id", window, "WM_STATE", "_NET_WM_STATE"],
                          capture_output=True, text=True).stdout


def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                          text=True).stdout.strip()


def program_window():
    found = subprocess.run(["xdotool", "search", "--name", "^Kvarnlo$"], capture_output=True,
                           text=True).stdout.split()
    return found[0] if found and "window state" in window_state(found[0]) else None


def main():
    config = tempfile.mkdtemp(prefix="kvarnlo-notice-")
    processes = []
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.register_object("/org/freedesktop/Notifications", INTERFACE, on_call, None, None)
        owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName",
                              GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)),
                              GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        if not check(owned.unpack()[0] == 1, "the test owns org.freedesktop.Notifications"):
            return

        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        processes.append(wm)
        check(wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
            text=True).stdout, 10), "the window manager runs")

        service = subprocess.Popen([fake_service, port, "--growing"], stdout=subprocess.DEVNULL)
        processes.append(service)

        # Enköping, the watch switched on; the first result only fills the seen set.
        os.makedirs(os.path.join(config, "Kvarnlo"))
        with open(os.path.join(config, "Kvarnlo", "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"selected": ["HGwg_unG_TsG"], "favorites": [], "seen": [],
                       "notify": True, "initialized": False}, f)
        if watched:
            with open(os.path.join(config, "Kvarnlo", "searches.json"), "w",
                      encoding="utf-8") as f:
                json.dump({"searches": [{"name": "lärare • Pedagogik", "text": "lärare",
                                         "city": "", "occupation_field": "Pedagogik",
                                         "working_hours_type": "", "employment_type": ""}]}, f)
        run = os.path.join(config, "run")  # the one-copy claim, apart from any other test's
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=run,
                   XDG_CACHE_HOME=os.path.join(config, "cache"),
                   LD_PRELOAD=clock_shim)
        app = subprocess.Popen([program, "--minimized"], env=env)
        processes.append(app)

        window = wait_for(program_window, 30)
        if not check(window is not None, "the program opens its window"):
            return
        pump(1)  # the window manager has had its say
        check("window state: Iconic" in window_state(window), "it starts iconified")

        def settings():
            try:
                with open(os.path.join(config, "Kvarnlo", "settings.json"),
                          encoding="utf-8") as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        check(wait_for(lambda: len(settings().get("seen", [])) == 3, 30),
              "the start-up fetch tracks the three ads as seen")
        check(not notices, "the start-up fetch shows no notice")
        check(window_state(window).count("Iconic") == 1, "and the window stays iconified")

        # The fake service's next two ads: a personal assistant, then a pre-school teacher.
        expected = ("1 nya jobbannonser i dina valda kommuner\n"
                    "Personlig assistent – Nordic IT-Konsult AB, Enköping C")
        if watched:
            app.send_signal(10)  # SIGUSR1: half an hour passes for the program
            check(wait_for(lambda: len(settings().get("seen", [])) == 4, 30),
                  "the first check tracks its new ad as seen")
            pump(2)
            check(not notices, f"an ad no watched search matches brings no notice: {notices}")
            expected = ("1 nya jobbannonser som matchar dina bevakningar\n"
                        "Förskollärare – Vård i Hemmet Sverige AB, Enköping")
        app.send_signal(10)
        check(wait_for(lambda: notices, 30), "the periodic check shows a notice")
        if notices:
            _, name, summary, body, actions = notices[0]
            print(f"the notice as the server received it: {summary!r} / {body!r}", flush=True)
            check((name, summary, body) == ("Kvarnlo", "Kvarnlo", expected),
                  f"it tells of the one new ad: {notices[0][1:4]}")
            check(actions == ["default", "Öppna Kvarnlo"], f"it offers to open Kvarnlo: {actions}")
        check(wait_for(lambda: clicked, 5), "the notice is clicked")
        check(wait_for(lambda: "window state: Normal" in window_state(window), 10),
              f"the click brings the window up: {window_state(window)}")
        check("_NET_WM_STATE_HIDDEN" not in window_state(window), "no longer hidden")
        check(wait_for(lambda: focused_window() == window, 10), "and in front, with the focus")
        check(app.poll() is None, "the program still runs")
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in processes:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(config, ignore_errors=True)


main()
if failures:
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
print("a click on the notice brought the window forward", flush=True)
