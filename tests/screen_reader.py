#!/usr/bin/env python3
"""The real program under Xvfb, read and driven through AT-SPI as Orca does.

Run in a world of its own (own_world.sh --display --bus): a virtual display, a private session
bus and runtime folder, so that the accessibility bus is started for this test alone. Arguments:
the program (built against the fake service), the fake service, its port, and the shim that makes
reads of settings.json fail (for a start with unreadable settings).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

import checks
from checks import check, failures, pump

program, fake_service, port, eio_shim = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
events = []  # (type, source name, detail1, any_data)


def settle(quiet=0.5, most=5):
    """Lets the events still on their way arrive: until none came for `quiet` seconds."""
    end = time.monotonic() + most
    while time.monotonic() < end:
        count = len(events)
        pump(quiet)
        if len(events) == count:
            return


def wait_for(condition, seconds=20):
    # The tree can change under a walk: that try counts as not yet.
    return checks.wait_for(condition, seconds, step=lambda: pump(0.1), retry_on=(Exception,))


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, starts=None):
    for node in walk(root):
        if node.getRole() != role:
            continue
        if name is not None and node.name != name:
            continue
        if starts is not None and not node.name.startswith(starts):
            continue
        return node
    return None


def on_event(event):
    name, what = "", ""
    try:
        if event.source:
            name = event.source.name
            what = event.source.getRoleName()
            if event.source.getState().contains(pyatspi.STATE_CHECKABLE):
                checked = event.source.getState().contains(pyatspi.STATE_CHECKED)
                what += ", checked" if checked else ", not checked"
    except Exception:
        pass
    events.append((event.type, name, event.detail1, event.any_data, what))


def settings(config):
    try:
        with open(os.path.join(config, "Kvarnlo", "settings.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def main():
    config = tempfile.mkdtemp(prefix="kvarnlo-a11y-")
    processes = []
    try:
        service = subprocess.Popen([fake_service, port], stdout=subprocess.DEVNULL)
        processes.append(service)
        env = dict(os.environ, XDG_CONFIG_HOME=config,
                   XDG_CACHE_HOME=os.path.join(config, "cache"))
        app_process = subprocess.Popen([program], env=env)
        processes.append(app_process)

        pyatspi.Registry.registerEventListener(
            on_event, "object:state-changed:focused", "object:state-changed:checked",
            "object:state-changed:showing", "object:children-changed",
            "object:property-change:accessible-name")

        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for(lambda: next((a for a in desktop if a and a.name == "Kvarnlo"), None), 30)
        if not check(app is not None, 'the application "Kvarnlo" is on the accessibility bus'):
            return
        frame = wait_for(lambda: app.getChildAtIndex(0) if app.childCount == 1 else None)
        check(frame is not None and frame.getRole() == pyatspi.ROLE_FRAME and
              frame.name == "Kvarnlo", 'its one window is a frame named "Kvarnlo"')

        panels = [c.name for c in frame if c.getRole() == pyatspi.ROLE_PANEL]
        check(panels == ["Verktygsrad", "Kommuner och filter", "Annonser"],
              f"the three panels are named: {panels}")

        # The toolbar.
        for role, name in ((pyatspi.ROLE_PUSH_BUTTON, "Uppdatera"),
                           (pyatspi.ROLE_CHECK_BOX, "Kontrollera nya jobb var 30:e minut"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Spara inställningar")):
            check(wait_for(lambda: find(frame, role, name)) is not None,
                  f'toolbar: {role} "{name}"')
        title = find(frame, pyatspi.ROLE_HEADING, "Kvarnlo")
        check(title is not None, 'the title is a heading "Kvarnlo"')

        # The municipality list, once the catalogue is in and Enköping is ticked by itself.
        municipalities = wait_for(lambda: (lambda l: l if l and l.childCount >= 290 else None)(
            find(frame, pyatspi.ROLE_LIST, "Kommuner")), 30)
        if not check(municipalities is not None, "the municipality list holds all 290 check boxes"):
            return
        rows = {row.name: row for row in municipalities}
        check(all(r.getRole() == pyatspi.ROLE_CHECK_BOX for r in rows.values()),
              "every municipality row is a check box")
        enkoping = rows.get("Enköping")
        check(enkoping is not None and wait_for(
            lambda: enkoping.getState().contains(pyatspi.STATE_CHECKED)),
              "Enköping is checked")
        stockholm = rows.get("Stockholm")
        check(stockholm is not None and
              not stockholm.getState().contains(pyatspi.STATE_CHECKED) and
              not stockholm.getState().contains(pyatspi.STATE_SHOWING),
              "Stockholm is unchecked and scrolled out of view, yet listed")

        # The ad cards.
        ads = wait_for(lambda: find(frame, pyatspi.ROLE_LIST, starts="Visar "), 30)
        if not check(ads is not None and ads.childCount > 0,
                     'the ad list is named by its count line ("Visar ...") and holds cards'):
            return
        card = ads.getChildAtIndex(0)
        # The headline is the card's first button (it opens the ad in the reading view).
        buttons = [c for c in card if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        headline = buttons[0].name if buttons else ""
        texts = [c.queryText().getText(0, -1) for c in card
                 if c.getRole() in (pyatspi.ROLE_HEADING, pyatspi.ROLE_LABEL)]
        check(card.getRole() == pyatspi.ROLE_LIST_ITEM and headline and
              card.name.startswith(headline + ", ") and "Publicerad: " in card.name,
              f'a card reads as headline, employer, place and date: "{card.name}"')
        check(len(texts) in (2, 3) and " \u2022 " in texts[0] and
              texts[1].startswith("Publicerad: ") and
              (len(texts) == 2 or texts[2] in card.name),
              f"a card's texts are its place line, publication line and terms: {texts}")
        names = [b.name for b in buttons[1:]]
        check(names[:2] == [f"Öppna annons: {headline}", f"Favorit: {headline}"] and
              names[-1] == f"Jag har sökt: {headline}" and len(names) <= 4 and
              all(n.startswith("Dölj arbetsgivare: ") for n in names[2:-1]),
              f"a card's buttons name their ad, its employer and the application: {names}")
        # Tabbing from card to card, a screen reader hears each whole card once, with its button.
        check(buttons and buttons[0].description == card.name,
              f'the first button describes the whole card: "{buttons[0].description if buttons else ""}"')

        # Focus follows Tab, from the start.
        window = subprocess.run(["xdotool", "search", "--name", "^Kvarnlo$"], env=env,
                                capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env, check=False)
        settle()  # the focus events of windowfocus itself are not Tab's
        # Buttons greyed out while a fetch or a look at the log-on entry runs are no Tab stops:
        # a slow build may still be busy, so wait until they are usable.
        for name, role in (("Uppdatera", pyatspi.ROLE_PUSH_BUTTON),
                           ("Starta när jag loggar in", pyatspi.ROLE_CHECK_BOX)):
            wait_for(lambda: (lambda n: n is not None and
                              n.getState().contains(pyatspi.STATE_SENSITIVE))(
                                  find(frame, role, name)), 60)
        # Tab goes through the focusable widgets in view, in the tree's order, from the one that
        # has the focus (the window opens with it in the ad search field), round to the start.
        stops = [node for node in walk(frame)
                 if node.getState().contains(pyatspi.STATE_FOCUSABLE) and
                 node.getState().contains(pyatspi.STATE_SHOWING) and
                 node.getRole() != pyatspi.ROLE_LIST_ITEM]
        names = [node.name for node in stops]
        focused = [i for i, node in enumerate(stops) if node.getState().contains(pyatspi.STATE_FOCUSED)]
        at = focused[0] if focused else -1
        print(f"focused at the start: {names[at] if focused else None}")
        tabs = len(names) + 2
        expected = [names[(at + 1 + i) % len(names)] for i in range(2 * tabs)]
        del events[:]
        for _ in range(tabs):
            # Pressed as a finger does: a key held past ImGui's repeat delay would move twice.
            # What is checked here is that every move is told, in order.
            subprocess.run(["xdotool", "keydown", "Tab"], env=env, check=True)
            time.sleep(0.1)
            subprocess.run(["xdotool", "keyup", "Tab"], env=env, check=True)
            count = len([e for e in events if e[0] == "object:state-changed:focused" and e[2]])
            wait_for(lambda: len([e for e in events if e[0] == "object:state-changed:focused"
                                  and e[2]]) > count, 3)
        moves = [e for e in events if e[0] == "object:state-changed:focused" and e[2] == 1]
        seen = [e[1] for e in moves]
        spoken = [f"{e[1]} ({e[4]})" for e in moves]
        check(len(seen) >= tabs - 3 and seen == expected[:len(seen)],
              f"focus events follow Tab: {seen} (expected {expected[:tabs]})")
        print("Tab from the start meets: " + " | ".join(spoken))
        # Favourite through the Action interface: saved to the settings file.
        settle()
        del events[:]
        favorite = find(card, pyatspi.ROLE_PUSH_BUTTON, f"Favorit: {headline}")
        check(favorite.queryAction().doAction(0), "the favourite button can be pressed")
        check(wait_for(lambda: len(settings(config).get("favorites", [])) == 1),
              "pressing it saves one favourite in settings.json")
        check(wait_for(lambda: find(card, pyatspi.ROLE_PUSH_BUTTON,
                                    f"Ta bort favorit: {headline}")) is not None,
              'the button then reads "Ta bort favorit: {headline}"')
        check(wait_for(lambda: any(e[0] == "object:property-change:accessible-name" and
                                   e[3] == f"Ta bort favorit: {headline}" for e in events), 5),
              "and tells its new name")

        # The screen rectangle is where the button is: a mouse click at its middle presses it.
        remove = find(card, pyatspi.ROLE_PUSH_BUTTON, f"Ta bort favorit: {headline}")
        box = remove.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        outer = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(box.width > 0 and box.height > 0 and outer.x <= box.x and
              box.x + box.width <= outer.x + outer.width and outer.y <= box.y and
              box.y + box.height <= outer.y + outer.height,
              f"the button's rectangle {box.x},{box.y} {box.width}x{box.height} lies in the window")
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                        str(box.y + box.height // 2), "click", "1"], env=env, check=True)
        check(wait_for(lambda: settings(config).get("favorites") == []),
              "a click at the middle of that rectangle removes the favourite again")

        # Ticking Stockholm, out of view, through the Action interface starts a fetch.
        settle()
        del events[:]
        check(stockholm.queryAction().doAction(0), "the Stockholm check box can be toggled")
        check(wait_for(lambda: stockholm.getState().contains(pyatspi.STATE_CHECKED)),
              "Stockholm is then checked")
        check(wait_for(lambda: len(settings(config).get("selected", [])) == 2),
              "the tick is saved with Enköping's")
        # The status is spoken through the window's notification: it takes each new text as its
        # name and shows itself anew, which Orca speaks.
        def told():
            return [e[3] for e in events if e[0] == "object:property-change:accessible-name"
                    and e[4].startswith("notification")]
        announced = wait_for(lambda: [t for t in told() if "annonser hämtade" in str(t)])
        check("Hämtar annonser ..." in told(),
              f'the fetch is announced: "Hämtar annonser ...": {told()}')
        check(len([e for e in events if e[0] == "object:state-changed:showing" and e[2] == 1
                   and e[4].startswith("notification")]) >= 2,
              "the notification shows itself for each text")
        check(bool(announced), f"and its result: {announced}")
        check(any(e[0] == "object:state-changed:checked" and e[1] == "Stockholm" and e[2] == 1
                  for e in events), "a checked state-change event came from Stockholm")
        check(any(e[0] == "object:state-changed:showing" and e[1] == "Stockholm" and e[2] == 1
                  for e in events), "and a showing event, as its row scrolled into view")

        # "Visa bara favoriter" with no favourite: the cards go, told as removed children, and
        # the box reads as checked (its own state, not the notices switch beside it).
        settle()
        del events[:]
        only = find(frame, pyatspi.ROLE_CHECK_BOX, "Visa bara favoriter")
        switch = find(frame, pyatspi.ROLE_CHECK_BOX, "Kontrollera nya jobb var 30:e minut")
        check(only is not None and only.queryAction().doAction(0),
              '"Visa bara favoriter" can be toggled')
        check(wait_for(lambda: only.getState().contains(pyatspi.STATE_CHECKED), 5),
              '"Visa bara favoriter" is then checked')
        check(not switch.getState().contains(pyatspi.STATE_CHECKED),
              '"Kontrollera nya jobb var 30:e minut" stays unchecked')
        check(wait_for(lambda: any(e[0].startswith("object:children-changed:remove")
                                   for e in events), 5),
              "the cards that went are told as removed children")

        # Focusing "Rensa val" through the Component interface, as Orca's "move focus" does,
        # focuses it and presses nothing.
        clear = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Rensa val")
        check(clear.queryComponent().grabFocus(), '"Rensa val" takes the focus when asked')
        check(wait_for(lambda: clear.getState().contains(pyatspi.STATE_FOCUSED), 5),
              '"Rensa val" then has the focus')
        pump(1)
        check(stockholm.getState().contains(pyatspi.STATE_CHECKED) and
              len(settings(config).get("selected", [])) == 2,
              "and the ticked municipalities stay ticked")
        # Pressed, it leaves nothing to refresh: "Uppdatera" reads as dimmed.
        check(clear.queryAction().doAction(0), '"Rensa val" can be pressed')
        refresh = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Uppdatera")
        check(wait_for(lambda: not stockholm.getState().contains(pyatspi.STATE_CHECKED), 5),
              "pressed, it unticks Stockholm")
        check(wait_for(lambda: not refresh.getState().contains(pyatspi.STATE_ENABLED), 5) and
              not refresh.getState().contains(pyatspi.STATE_SENSITIVE),
              '"Uppdatera" is then neither enabled nor sensitive')

        # Starting at log-on, through the Action interface: the box follows the desktop file.
        logon = find(frame, pyatspi.ROLE_CHECK_BOX, "Starta när jag loggar in")
        entry = os.path.join(config, "autostart", "se.kvarnlo.Kvarnlo.desktop")
        check(logon is not None and not logon.getState().contains(pyatspi.STATE_CHECKED),
              'toolbar: check box "Starta när jag loggar in", unchecked with no entry')
        if logon is not None:
            check(logon.queryAction().doAction(0), "the log-on check box can be toggled")
            # Greyed out while the file is being written; sensitive again once it is.
            check(wait_for(lambda: os.path.exists(entry) and
                           logon.getState().contains(pyatspi.STATE_CHECKED) and
                           logon.getState().contains(pyatspi.STATE_SENSITIVE)),
                  "it is then checked, and the autostart file is there")
            check(logon.queryAction().doAction(0) and
                  wait_for(lambda: not os.path.exists(entry) and
                           not logon.getState().contains(pyatspi.STATE_CHECKED)),
                  "toggled again, it is unchecked and the file is gone")

        # A settings file that cannot be read: the next start says so in a status line.
        app_process.terminate()
        app_process.wait(10)
        flag = os.path.join(config, "reads-fail")
        open(flag, "w").close()
        app_process = subprocess.Popen([program], env=dict(
            env, LD_PRELOAD=eio_shim, KVARNLO_EIO_WHILE=flag))
        processes.append(app_process)
        notice = ("Inställningarna kunde inte läsas och lämnas orörda. Ändringar du gör nu sparas "
                  "inte. Starta om Kvarnlo för att försöka igen.")

        def status_lines():
            lines = []
            for a in desktop:
                try:  # the ended copy may still be listed a while
                    if a and a.name == "Kvarnlo":
                        lines += [n.name for n in walk(a) if n.getRole() == pyatspi.ROLE_STATUS_BAR]
                except Exception:
                    pass
            return lines
        check(wait_for(lambda: notice in status_lines(), 60),
              f"after a start with unreadable settings, the notice is a status line: "
              f"{status_lines()}")

    finally:
        for p in reversed(processes):
            p.terminate()
        for p in processes:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(config, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
