#!/usr/bin/env python3
"""The real Windows program under Wine, read and driven through MSAA by a client in another process.

The fake service and the program run under Wine on a virtual display; once the first ads are in,
kvarnlo_access_dump (a screen reader's side: oleacc's AccessibleObjectFromWindow, as NVDA and
JAWS use it) reads the window's tree and presses a card's favourite button. Wine registers no
IUIAutomation, its flat UI Automation client cannot call patterns, and it takes about five times as
long as MSAA over a tree this size: through it only the top two levels are read here. The UI
Automation provider's patterns are tested in kvarnlo_accessibility_tests.

Arguments: the dump tool, the program (built against the fake service), the fake service, its
port and an output folder. Run by own_world.sh --wine --display: WINEPREFIX names the prefix,
cleaned of Kvarnlo's files, and DISPLAY a virtual display of the test's own.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

from checks import check, failures, wait_for

dump_tool, program, fake_service, port, out = sys.argv[1:6]
prefix = os.environ["WINEPREFIX"]

# MSAA roles and states (oleacc.h).
ROLE_CLIENT, ROLE_STATUSBAR, ROLE_GROUPING = 10, 23, 20
ROLE_LIST, ROLE_LISTITEM, ROLE_STATICTEXT = 33, 34, 41
ROLE_PUSHBUTTON, ROLE_CHECKBUTTON = 43, 44
STATE_UNAVAILABLE, STATE_FOCUSED, STATE_CHECKED = 0x1, 0x4, 0x10
# UI Automation control types (UIAutomationClient.h).
UIA_BUTTON, UIA_CHECKBOX, UIA_LIST, UIA_WINDOW = 50000, 50002, 50008, 50032

NOTIFY = "Kontrollera nya jobb var 30:e minut"


def roaming_folders():
    return [f for f in glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))
            if os.path.basename(os.path.dirname(os.path.dirname(f))) != "Public"]


def settings():
    for folder in roaming_folders():
        try:
            with open(os.path.join(folder, "Kvarnlo", "settings.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            pass
    return {}


# One line of the dump per node: `msaa <two blanks per level> role=N (text) "name" state=0xS`.
LINE = re.compile(r'^msaa (\s*)role=(\d+) \(.*?\) "(.*)" state=0x([0-9a-f]+)$')


def parse_tree(output):
    """The dump's MSAA lines as nodes with their children, in reading order."""
    nodes, stack = [], []
    for line in output.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        node = {"depth": len(m.group(1)) // 2, "role": int(m.group(2)), "name": m.group(3),
                "state": int(m.group(4), 16), "children": []}
        while stack and stack[-1]["depth"] >= node["depth"]:
            stack.pop()
        if stack:
            stack[-1]["children"].append(node)
        nodes.append(node)
        stack.append(node)
    return nodes


def find(nodes, role, name=None, starts=None):
    for node in nodes:
        if node["role"] == role and (name is None or node["name"] == name) and (
                starts is None or node["name"].startswith(starts)):
            return node
    return None


def ad_with_id(ad_id, municipality):
    """The fake service's ad with that id, read page by page as the program fetched it."""
    for offset in range(0, 1000, 100):
        url = (f"http://127.0.0.1:{port}/search?municipality={municipality}"
               f"&offset={offset}&limit=100")
        with urllib.request.urlopen(url, timeout=10) as answer:
            hits = json.load(answer)["hits"]
        for hit in hits:
            if hit["id"] == ad_id:
                return hit
        if not hits:
            break
    return None


def check_tree(nodes, saved):
    root = nodes[0] if nodes else {}
    check(root.get("role") == ROLE_CLIENT and root.get("name") == "Kvarnlo",
          'the window\'s client area is named "Kvarnlo"')
    panels = [(c["role"], c["name"]) for c in root.get("children", [])]
    check(panels == [(ROLE_GROUPING, "Verktygsrad"), (ROLE_GROUPING, "Kommuner och filter"),
                     (ROLE_GROUPING, "Annonser")],
          "it holds the three panels as named groupings")

    refresh = find(nodes, ROLE_PUSHBUTTON, "Uppdatera")
    check(refresh is not None and not refresh["state"] & STATE_UNAVAILABLE,
          'toolbar: push button "Uppdatera", not greyed out')
    notify = find(nodes, ROLE_CHECKBUTTON, NOTIFY)
    check(notify is not None and bool(notify["state"] & STATE_CHECKED) == saved.get("notify"),
          f'toolbar: check box "{NOTIFY}", checked as the settings say ({saved.get("notify")})')
    logon = find(nodes, ROLE_CHECKBUTTON, "Starta när jag loggar in")
    check(logon is not None and not logon["state"] & STATE_CHECKED,
          'toolbar: check box "Starta när jag loggar in", unchecked with no Run value')
    status = find(nodes, ROLE_STATUSBAR)
    check(status is not None and "annonser hämtade" in status["name"],
          f'the status bar reads the fetch\'s result: "{status and status["name"]}"')

    municipalities = find(nodes, ROLE_LIST, "Kommuner")
    rows = municipalities["children"] if municipalities else []
    check(len(rows) == 290 and all(r["role"] == ROLE_CHECKBUTTON for r in rows),
          f"the municipality list holds 290 check boxes ({len(rows)})")
    checked = [r["name"] for r in rows if r["state"] & STATE_CHECKED]
    check(checked == ["Enköping"], f"Enköping, and only it, is checked: {checked}")

    ads = find(nodes, ROLE_LIST, starts="Visar ")
    cards = ads["children"] if ads else []
    if not check(bool(cards) and all(c["role"] == ROLE_LISTITEM for c in cards),
                 f'the ad list, named by its count line ("{ads and ads["name"]}"), holds cards'):
        return None
    card = cards[0]
    texts = [c["name"] for c in card["children"] if c["role"] == ROLE_STATICTEXT]
    buttons = [c["name"] for c in card["children"] if c["role"] == ROLE_PUSHBUTTON]
    # The headline is the card's first button (it opens the ad in the reading view).
    headline = buttons[0] if buttons else ""
    buttons = buttons[1:]
    check(len(texts) in (2, 3) and " \u2022 " in texts[0] and texts[1].startswith("Publicerad: ")
          and (len(texts) == 2 or texts[2] in card["name"]),
          f"a card's texts are its place line, publication line and terms: {texts}")
    check(bool(headline) and card["name"].startswith(headline + ", ") and texts[1] in card["name"],
          f'the card reads as headline, employer, place and date: "{card["name"]}"')
    # Hiding is offered only when the ad names an employer.
    hide = buttons[2:-1]
    check(buttons[:2] == [f"Öppna annons: {headline}", f"Favorit: {headline}"] and
          buttons[-1] == f"Jag har sökt: {headline}" and len(hide) <= 1 and
          all(b.startswith("Dölj arbetsgivare: ") for b in hide),
          f"its buttons name their ad and its employer: {buttons}")
    return card


def run_dump(env):
    command = ["wine", dump_tool, "--title", "Kvarnlo", "--wait", "60", "--until", "Favorit: ",
               "--uia-depth", "2", "--press-prefix", "Favorit: ", "--ask-again-after", "500"]
    started = time.monotonic()
    done = subprocess.run(command, env=env, capture_output=True, timeout=240)
    output = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    with open(os.path.join(out, "access-dump.txt"), "w", encoding="utf-8") as f:
        f.write(output)
    print(f"dump: exit {done.returncode} after {time.monotonic() - started:.1f} s; "
          f"{os.path.join(out, 'access-dump.txt')}", flush=True)
    return done.returncode, output


def main():
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, WINEDEBUG="-all")
    # A Wine session that started without a display cannot open windows: end it first.
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
    # A first start, with the periodic check switched on: the toolbar's check box must say so.
    for folder in roaming_folders():
        os.makedirs(os.path.join(folder, "Kvarnlo"), exist_ok=True)
        with open(os.path.join(folder, "Kvarnlo", "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"notify": True}, f)
    processes = []
    try:
        processes.append(subprocess.Popen(["wine", fake_service, port], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        app = subprocess.Popen(["wine", program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        processes.append(app)
        if not check(wait_for(lambda: settings().get("initialized") or app.poll() is not None,
                              120) and app.poll() is None,
                     "the program runs and has its first ads"):
            return

        # The pointer off the window: over it, Wine's tracking of the mouse wakes the program's
        # loop several times a second, which would hide a loop that sleeps through a request.
        subprocess.run(["xdotool", "mousemove", "1279", "899"], env=env, check=False)
        code, output = run_dump(env)
        check(code == 0, "the dump read the tree and pressed")
        for line in output.splitlines():
            if line.startswith(("msaa:", "uia:", "client area:", "press ", "after press:",
                                "event ", "asked after")):
                print("  " + line)
        # UI Automation's view of the same window, as Wine's flat client API reads it.
        uia = re.findall(r'^uia  (\s*)controltype=(\d+) "(.*)"$', output, re.M)
        uia = [(len(indent) // 2, int(kind), name) for indent, kind, name in uia]
        for line in ((0, UIA_WINDOW, "Kvarnlo"), (2, UIA_BUTTON, "Uppdatera"),
                     (2, UIA_CHECKBOX, NOTIFY), (2, UIA_LIST, "Kommuner")):
            check(line in uia, f"UI Automation shows {line}")
        saved = settings()
        card = check_tree(parse_tree(output), saved)
        if card is None:
            return
        headline = card["children"][0]["name"]

        # The press through MSAA: the favourite saved, the button renamed and focused.
        pressed = re.search(r'^press "(.*)" in "(.*)": 0x([0-9a-f]{8})$', output, re.M)
        check(pressed is not None and pressed.groups() == (f"Favorit: {headline}", card["name"],
                                                            "00000000"),
              "the first card's favourite button took the default action")
        favorites = wait_for(lambda: settings().get("favorites"), 15) or []
        ad = ad_with_id(favorites[0], saved["selected"][0]) if len(favorites) == 1 else None
        check(ad is not None and ad["headline"] == headline and
              card["name"].startswith(f'{headline}, {ad["employer"]["name"]}'),
              f"settings.json holds that ad's id among its favourites: {favorites}")
        after = re.search(r'^after press: "(.*)" state=0x([0-9a-f]+) at (-?\d+) (-?\d+) (\d+) (\d+)$',
                          output, re.M)
        check(after is not None and after.group(1) == f"Ta bort favorit: {headline}" and
              int(after.group(2), 16) & STATE_FOCUSED,
              f'the button then reads "Ta bort favorit: {headline}" and has the focus')

        # What a screen reader's WinEvent hook hears: the focus moved to the button, which
        # renamed itself; each looked up through AccessibleObjectFromEvent.
        events = re.findall(r'^event (\w+) child=(-?\d+) "(.*)"$', output, re.M)
        button = f"Ta bort favorit: {headline}"
        check(any(kind == "focus" and name == button for kind, _, name in events),
              f"a focus event names the button: {events}")
        check(any(kind == "name" and name == button for kind, _, name in events),
              "a name-change event comes from it")

        # Asked again when the program has been idle: it answers while its loop waits (for up
        # to 5 s), not when the wait ends. The bound leaves seconds of room either way.
        again = re.search(r"^asked after \d+ ms of quiet: 0x00000000 after (\d+) ms$", output, re.M)
        check(again is not None and int(again.group(1)) < 2000,
              f"the idle window answers a screen reader's request at once: {again and again.group(0)}")

        # Its screen rectangle is where it is drawn: a click at its middle presses it.
        if after is not None:
            x, y, width, height = (int(v) for v in after.groups()[2:])
            subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                            "click", "1"], env=env, check=False)
            check(wait_for(lambda: settings().get("favorites") == [], 15),
                  f"a click at the middle of its rectangle {x},{y} {width}x{height} "
                  "removes the favourite again")
        if shutil.which("import"):  # ImageMagick: a picture to look at when a check fails
            subprocess.run(["import", "-window", "root",
                            os.path.join(out, "screen-reader-wine.png")], env=env, check=False)
    finally:
        for p in processes:
            p.terminate()
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        for p in processes:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    if failures:
        print(f"{len(failures)} checks failed")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
