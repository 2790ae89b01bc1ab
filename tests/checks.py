"""Named checks and waiting, shared by the desktop tests written in Python."""
import time

failures = []  # what failed, in order


def check(condition, what):
    """Prints the check's outcome; a failed one is remembered in `failures`."""
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def pump(seconds):
    """Lets GLib's default main context run for a while: D-Bus calls and AT-SPI events."""
    from gi.repository import GLib
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def wait_for(condition, seconds=20, step=lambda: time.sleep(0.2), retry_on=()):
    """The condition's first true value within `seconds`, else None. Between tries `step` runs;
    an exception of a type in `retry_on` counts as not yet."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except retry_on:
            pass
        step()
    return None
