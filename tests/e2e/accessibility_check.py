"""What a screen reader finds of the running program over AT-SPI: the application named NAME,
its top-level window WINDOW with the roles and names expected of it, and every control in it
named. Prints what is wrong and exits 1; exits 0 when all is as expected.

Usage: accessibility_check.py NAME WINDOW [ROLE:NAME ...]
Each ROLE:NAME must be found among the window's descendants (an AT-SPI role name such as
"push button", then the accessible name).
"""
import sys
import time

import pyatspi

# Roles a person acts on or reads, which must never be announced without a name.
NAMED_ROLES = {"push button", "text", "progress bar", "label", "check box", "toggle button"}


def find_window(application, window):
    """The application's top-level window with this name, waiting for it to show."""
    deadline = time.time() + 20
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != application:
                continue
            for child in app:
                if child is not None and child.name == window:
                    return child
        time.sleep(0.2)
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def main():
    application, window_name, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
    window = find_window(application, window_name)
    if window is None:
        print(f"no window '{window_name}' of '{application}' over AT-SPI")
        return 1
    problems = []
    role = window.getRoleName()
    if role not in ("frame", "dialog", "alert"):
        problems.append(f"the window '{window_name}' is a '{role}', not a top-level window")
    found = {(child.getRoleName(), child.name) for child in descendants(window)}
    for entry in expected:
        role_name, _, name = entry.partition(":")
        if (role_name, name) not in found:
            problems.append(f"no {role_name} named '{name}'")
    for role_name, name in sorted(found):
        if role_name in NAMED_ROLES and not name:
            problems.append(f"a {role_name} without a name")
    for problem in problems:
        print(problem)
    if problems:
        print("found: " + ", ".join(f"{r}:{n}" for r, n in sorted(found)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
