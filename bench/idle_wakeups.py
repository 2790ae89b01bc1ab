#!/usr/bin/env python3
"""Wake-ups of the idle program: context switches of its threads over 30 idle seconds, under Xvfb
on a private session bus (run inside dbus-run-session), with no screen reader and with one that
has read the whole tree and listens for events, as Orca does.

Arguments: PROGRAM FAKE_SERVICE PORT [OTHER_PROGRAM...]; each program must be built against the
fake service on PORT. KVARNLO_FIRST_DISPLAY picks the first X display number to try (150).
"""
import os
import subprocess
import sys
import tempfile
import time

programs = [sys.argv[1]] + sys.argv[4:]
fake_service, port = sys.argv[2], sys.argv[3]
SETTLE, MEASURE = 12, int(os.environ.get("KVARNLO_IDLE_SECONDS", "30"))


def start_display():
    first = int(os.environ.get("KVARNLO_FIRST_DISPLAY", "150"))
    for number in range(first, first + 10):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x900x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return xvfb, f":{number}"
            time.sleep(0.1)
        xvfb.kill()
    sys.exit("no free X display")


def switches(pid):
    """Context switches per thread: {tid: (name, voluntary + involuntary)}."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            result[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]) +
                           int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError):
            pass
    return result


def read_tree(app_name="Kvarnlo"):
    """A client that walks the whole tree once and stays registered for events."""
    code = f"""
import pyatspi, time, sys
def walk(n):
    yield n
    for i in range(n.childCount):
        c = n.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)
pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed", "focus:",
    "object:children-changed", "object:property-change", "object:announcement")
d = pyatspi.Registry.getDesktop(0)
app = next(a for a in d if a and a.name == "{app_name}")
print(sum(1 for _ in walk(app)), flush=True)
time.sleep(3600)
"""
    return subprocess.Popen(["/usr/bin/python3", "-c", code], stdout=subprocess.PIPE, text=True)


def measure(program, listen):
    xvfb, display = start_display()
    config = tempfile.mkdtemp(prefix="kvarnlo-idle-")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config)
    app = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    client = None
    try:
        time.sleep(SETTLE)
        nodes = ""
        if listen:
            client = read_tree()
            nodes = client.stdout.readline().strip() + " objects read; "
            time.sleep(3)
        before = switches(app.pid)
        time.sleep(MEASURE)
        after = switches(app.pid)
        gui = after[str(app.pid)][1] - before[str(app.pid)][1]
        total = sum(v[1] - before.get(t, (None, 0))[1] for t, v in after.items())
        threads = len(after)
        return f"{nodes}GUI thread {gui / MEASURE:.2f}/s, all {threads} threads {total / MEASURE:.2f}/s"
    finally:
        for p in (client, app, xvfb):
            if p:
                p.terminate()
                p.wait()


def main():
    service = subprocess.Popen([fake_service, port], stdout=subprocess.DEVNULL)
    try:
        for program in programs:
            print(f"{program}, no screen reader: {measure(program, False)}", flush=True)
            print(f"{program}, a screen reader listening: {measure(program, True)}", flush=True)
    finally:
        service.terminate()


main()
